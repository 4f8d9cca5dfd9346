#pragma once
// A rectangle of tiles: (x, y) is its top-left tile, and it covers x .. x + width - 1 by
// y .. y + height - 1. Zones, farm plots and the placement search of the faction planner speak in
// these. Every sum of a coordinate and a side is taken in 64 bits, so that no rectangle a client or
// a data file can describe wraps around.

#include <algorithm>
#include <cstdint>
#include <tuple>

#include <fmt/format.h>

#include "components.hpp"

struct TileRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // The rectangle of a zone: its Position with its Zone's sides.
    static TileRect of_zone(const Position& position, const Zone& zone) {
        return TileRect{position.x, position.y, zone.width, zone.height};
    }
    // The stored form of a farm plot's rectangle, and back.
    static TileRect from_tuple(const std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>& t) {
        return TileRect{std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t)};
    }
    std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t> to_tuple() const {
        return {x, y, width, height};
    }

    std::int64_t x_end() const { return std::int64_t{x} + width; }
    std::int64_t y_end() const { return std::int64_t{y} + height; }
    bool contains(std::int64_t tx, std::int64_t ty) const {
        return x <= tx && tx < x_end() && y <= ty && ty < y_end();
    }

    friend bool operator==(const TileRect&, const TileRect&) = default;
};

// Log lines print a rectangle as "(x, y, width, height)".
template <>
struct fmt::formatter<TileRect> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const TileRect& r, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "({}, {}, {}, {})", r.x, r.y, r.width, r.height);
    }
};

// Sowing pattern: in a rectangle, the cells whose row offset and column offset from the corner both
// leave a remainder other than 2 when divided by 3 (2 x 2 blocks of cells, one empty row and one empty
// column between them).
inline bool is_plot_cell(std::int64_t row_offset, std::int64_t column_offset) {
    return row_offset % 3 != 2 && column_offset % 3 != 2;
}

// Number of plot cells of a width x height rectangle, held at the largest 32-bit value.
inline std::uint32_t plot_cell_count(std::uint32_t width, std::uint32_t height) {
    const auto cells = [](std::uint64_t side) { return side - side / 3; };
    const std::uint64_t n = cells(width) * cells(height);  // below 2^64: each factor is below 2^32
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

// Calls f(x, y) for every plot cell of `rect` that lies on a map of map_width x map_height tiles, row by
// row from the top and each row from the left. Cells off the map are skipped without being visited (no
// tile there can take anything), so a rectangle far larger than the map costs no more than the map;
// the pattern keeps its phase from the rectangle's own corner. f returns false to stop the walk.
template <class F>
void for_each_plot_cell_on_map(const TileRect& rect, std::uint32_t map_width, std::uint32_t map_height, F&& f) {
    const std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t y1 = std::min<std::int64_t>(rect.y_end(), map_height);
    const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t x1 = std::min<std::int64_t>(rect.x_end(), map_width);
    for (std::int64_t ty = y0; ty < y1; ++ty) {
        if ((ty - rect.y) % 3 == 2) continue;
        for (std::int64_t tx = x0; tx < x1; ++tx) {
            if (!is_plot_cell(ty - rect.y, tx - rect.x)) continue;
            if (!f(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty))) return;
        }
    }
}

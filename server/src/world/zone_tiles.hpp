#pragma once
// Rectangles of tiles (zones, plots, placements) and the one walk over the tiles of a rectangle.
//
// A rectangle (x, y, width, height) holds the tiles (tx, ty) with x <= tx < x + width and
// y <= ty < y + height, worked out in 64-bit integers, so that no size a client can send overflows.
// A walk over a rectangle's tiles visits only the tiles that lie inside the area's map: every other
// tile blocks, so nothing can stand or be dropped there, and a rectangle 4,000,000,000 tiles wide costs
// no more than one the size of the map.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "components/place.hpp"
#include "components/zone.hpp"
#include "world/cartographer.hpp"

struct TileRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const TileRect&, const TileRect&) = default;
};

// The rectangle of a zone: its Position's tile and its Zone's size.
inline TileRect zone_rect(const Position& pos, const Zone& zone) { return TileRect{pos.x, pos.y, zone.width, zone.height}; }

inline bool rect_contains(const TileRect& r, std::int32_t tx, std::int32_t ty) {
    const std::int64_t x = tx, y = ty;
    return r.x <= x && x < std::int64_t{r.x} + r.width && r.y <= y && y < std::int64_t{r.y} + r.height;
}

// The tiles of a rectangle that lie on a map of cols x rows tiles: x0 <= x < x1, y0 <= y < y1 (none
// when x0 >= x1 or y0 >= y1). `width` and `height` are the rectangle's sides as 64-bit counts.
struct MapSpan {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

inline MapSpan clip_to_map(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, std::int64_t cols,
                           std::int64_t rows) {
    return MapSpan{std::max<std::int64_t>(x, 0), std::max<std::int64_t>(y, 0), std::min<std::int64_t>(x + width, cols),
                   std::min<std::int64_t>(y + height, rows)};
}

inline MapSpan clip_to_map(const TileRect& rect, std::int64_t cols, std::int64_t rows) {
    return clip_to_map(rect.x, rect.y, rect.width, rect.height, cols, rows);
}

// Calls f(x, y) for each tile of `rect` that lies inside the map of `area` (the tiles a map can hold:
// Cartographer::map_view's rectangle), row by row from the top and left to right within a row. An area
// without a map has no such tile. When f returns bool, true stops the walk; the walk then returns
// true, and false when it ran to the end.
template <class F>
bool for_each_tile_in_map(const Cartographer& cartographer, std::string_view area, const TileRect& rect, F&& f) {
    const auto view = cartographer.map_view(area);
    if (!view) return false;
    const MapSpan span = clip_to_map(rect, view->cols, view->rows);
    for (std::int64_t ty = span.y0; ty < span.y1; ++ty) {
        for (std::int64_t tx = span.x0; tx < span.x1; ++tx) {
            const auto ix = static_cast<std::int32_t>(tx), iy = static_cast<std::int32_t>(ty);
            if constexpr (std::is_same_v<std::invoke_result_t<F&, std::int32_t, std::int32_t>, bool>) {
                if (f(ix, iy)) return true;
            } else {
                f(ix, iy);
            }
        }
    }
    return false;
}

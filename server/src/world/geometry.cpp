#include "world/geometry.hpp"

#include <algorithm>
#include <cstdint>

#include "components/place.hpp"
#include "components/things.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/walk_tables.hpp"

namespace world::geometry {

namespace {

// A side of a footprint for adjacency and approach: below 1 (read as signed 32-bit) counts as 1.
std::int64_t side_at_least_one(std::uint32_t v) {
    return std::max<std::int64_t>(static_cast<std::int32_t>(v), 1);
}

// Distance from v to the closed range [lo, hi] (0 inside).
std::int64_t range_distance(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    return 0;
}

}  // namespace

void remove_blocking(GameWorld& world, EntityHandle entity) {
    if (!world.store.has<Blocking>(entity)) return;
    // Sent with the entity's next update: its callers mark it.
    world.remove_quietly<Blocking>(entity);
    world::walk_tables::refresh_footprint(world, entity);
}

std::pair<std::uint32_t, std::uint32_t> entity_footprint(const GameWorld& world, EntityHandle entity) {
    if (const Size* size = world.store.get<Size>(entity)) return {size->width, size->height};
    return {1, 1};
}

bool is_melee_adjacent(const GameWorld& world, EntityHandle attacker, EntityHandle target) {
    const Position* a = world.store.get<Position>(attacker);
    const Position* t = world.store.get<Position>(target);
    if (!a || !t || a->area != t->area) return false;
    const Size* size = world.store.get<Size>(target);
    const std::int64_t w = size ? side_at_least_one(size->width) : 1;
    const std::int64_t h = size ? side_at_least_one(size->height) : 1;
    // Chebyshev distance from the attacker's tile to the nearest footprint tile.
    const std::int64_t dx = range_distance(a->x, t->x, std::int64_t{t->x} + w - 1);
    const std::int64_t dy = range_distance(a->y, t->y, std::int64_t{t->y} + h - 1);
    return std::max(dx, dy) <= 1;
}

std::optional<TilePos> find_adjacent_walkable_footprint(const GameWorld& world, std::string_view area, std::int32_t x,
                                                        std::int32_t y, std::uint32_t width, std::uint32_t height,
                                                        std::int32_t from_x, std::int32_t from_y) {
    // The map is found once and its view answers for every ring tile (as is_blocking would).
    const auto view = world.cartographer().map_view(area);
    if (!view) return std::nullopt;  // every tile of an area without a map blocks
    const std::int64_t w = side_at_least_one(width), h = side_at_least_one(height);
    const std::int64_t x0 = x, y0 = y, x1 = x0 + w - 1, y1 = y0 + h - 1;
    // The candidates are the ring of tiles around the rectangle. Tiles outside the map's view always
    // block, so the walk is clipped to it: the answer is the same, and a huge rectangle costs no time.
    const std::int64_t map_w = view->cols;
    const std::int64_t map_h = view->rows;
    const std::int64_t ry0 = std::max<std::int64_t>(y0 - 1, 0), ry1 = std::min<std::int64_t>(y1 + 1, map_h - 1);
    const std::int64_t rx0 = std::max<std::int64_t>(x0 - 1, 0), rx1 = std::min<std::int64_t>(x1 + 1, map_w - 1);

    // Squared distances of 32-bit coordinates need up to 66 bits.
    using Wide = unsigned __int128;
    std::optional<TilePos> best;
    Wide best_d = 0;
    auto consider = [&](std::int64_t cx, std::int64_t cy) {
        const auto ix = static_cast<std::int32_t>(cx), iy = static_cast<std::int32_t>(cy);
        if (view->blocks(cx, cy)) return;
        const std::int64_t ddx = cx - from_x, ddy = cy - from_y;
        const auto adx = static_cast<Wide>(ddx < 0 ? -ddx : ddx), ady = static_cast<Wide>(ddy < 0 ? -ddy : ddy);
        const Wide d = adx * adx + ady * ady;
        // Rows are walked top to bottom and left to right, so keeping the first of equal distances
        // gives the smaller y, then the smaller x.
        if (!best || d < best_d) {
            best_d = d;
            best = TilePos{ix, iy};
        }
    };
    for (std::int64_t cy = ry0; cy <= ry1; ++cy) {
        if (cy == y0 - 1 || cy == y1 + 1) {
            for (std::int64_t cx = rx0; cx <= rx1; ++cx) consider(cx, cy);
        } else {
            if (x0 - 1 >= rx0 && x0 - 1 <= rx1) consider(x0 - 1, cy);
            if (x1 + 1 >= rx0 && x1 + 1 <= rx1) consider(x1 + 1, cy);
        }
    }
    return best;
}

}  // namespace world::geometry

#include "jobs/kinds/nearby_tile.hpp"

#include <limits>

#include "world/game_world.hpp"

namespace jobs::kinds {

namespace {

std::optional<std::int32_t> shifted(std::int32_t v, std::int32_t d) {
    const std::int64_t s = std::int64_t{v} + d;
    if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(s);
}

}  // namespace

std::optional<TilePos> draw_open_tile_near(GameWorld& world, const Position& from, std::int32_t reach) {
    const std::int32_t dx = world.rng.gen_range_i32(-reach, reach);
    const std::int32_t dy = world.rng.gen_range_i32(-reach, reach);
    if (dx == 0 && dy == 0) return std::nullopt;
    const auto x = shifted(from.x, dx);
    const auto y = shifted(from.y, dy);
    if (!x || !y || world.cartographer.is_blocking(from.area, *x, *y)) return std::nullopt;
    return TilePos{*x, *y};
}

}  // namespace jobs::kinds

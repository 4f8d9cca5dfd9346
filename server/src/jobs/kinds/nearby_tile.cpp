/*
 * Makes a single random try at an open tile and leaves any repeats to the caller.
 */
#include "jobs/kinds/nearby_tile.hpp"

#include "components/place.hpp"
#include "jobs/tasks/item_tasks.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"

namespace jobs::kinds {

std::optional<TilePos> draw_open_tile_near(GameWorld& world, const Position& from, std::int32_t reach) {
    const std::int32_t dx = world.rng.gen_range_i32(-reach, reach);
    const std::int32_t dy = world.rng.gen_range_i32(-reach, reach);
    // Tested only after both draws, so every call takes the same two draws from the generator,
    // whatever the outcome.
    if (dx == 0 && dy == 0) return std::nullopt;
    const auto tile = tasks::offset_tile(from.x, from.y, dx, dy);
    if (!tile || world.cartographer().is_blocking(from.area, tile->first, tile->second)) return std::nullopt;
    return tile;
}

}  // namespace jobs::kinds

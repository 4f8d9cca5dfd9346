/*
 * Both directions of each mark share one walk over the entity's footprint, which hands every tile
 * to the cartographer. The walk reads the components as they are at the time of the call, so a
 * mark is taken back on the right tiles only while the entity still has the Position, Size and
 * marker component it was marked with.
 */
#include "world/footprint_marks.hpp"

#include <string>

#include "world/game_world.hpp"

namespace footprint_marks {

namespace {

// Calls f(area, x, y) for every footprint tile of an entity with C and a Position.
template <class C, class F>
void each_tile_of(GameWorld& world, EntityHandle entity, F&& f) {
    if (!world.has<C>(entity)) return;
    const Position* pos = world.get<Position>(entity);
    if (!pos) return;
    // A copy, so the callbacks do not lean on the Position while they write to the map.
    const std::string area = pos->area;
    for_each_footprint_tile(pos->x, pos->y, world.get<Size>(entity),
                            [&](std::int32_t x, std::int32_t y) { f(area, x, y); });
}

}  // namespace

void block(GameWorld& world, EntityHandle entity) {
    each_tile_of<Blocking>(world, entity, [&](const std::string& area, std::int32_t x, std::int32_t y) {
        world.cartographer.insert_blocked(area, x, y);
    });
}

void unblock(GameWorld& world, EntityHandle entity) {
    each_tile_of<Blocking>(world, entity, [&](const std::string& area, std::int32_t x, std::int32_t y) {
        world.cartographer.set_blocking(area, x, y);
    });
}

void raise_cost(GameWorld& world, EntityHandle entity) {
    const MovementCost* mc = world.get<MovementCost>(entity);
    if (!mc) return;
    // Read once before the walk: all tiles of the footprint are offered the same cost.
    const std::uint32_t cost = mc->cost;
    each_tile_of<MovementCost>(world, entity, [&](const std::string& area, std::int32_t x, std::int32_t y) {
        world.cartographer.raise_movement_cost(area, x, y, cost);
    });
}

void clear_cost(GameWorld& world, EntityHandle entity) {
    each_tile_of<MovementCost>(world, entity, [&](const std::string& area, std::int32_t x, std::int32_t y) {
        world.cartographer.clear_movement_cost(area, x, y);
    });
}

}  // namespace footprint_marks

#include "events/movement_cost.hpp"

#include <string>

#include "world/game_world.hpp"

namespace events::movement_cost {

// Overlapping cost entities leave the largest cost whatever their order, so a reloaded world walks
// like the one that was saved.
void on_create(GameWorld& world, EntityHandle entity, Payload) {
    const MovementCost* mc = world.get<MovementCost>(entity);
    const Position* pos = world.get<Position>(entity);
    if (!mc || !pos) return;
    const std::uint32_t cost = mc->cost;
    const std::string area = pos->area;
    for_each_footprint_tile(pos->x, pos->y, world.get<Size>(entity), [&](std::int32_t x, std::int32_t y) {
        world.cartographer.raise_movement_cost(area, x, y, cost);
    });
}

void on_destroy(GameWorld& world, EntityHandle entity, Payload) {
    if (!world.has<MovementCost>(entity)) return;
    const Position* pos = world.get<Position>(entity);
    if (!pos) return;
    const std::string area = pos->area;
    for_each_footprint_tile(pos->x, pos->y, world.get<Size>(entity),
                            [&](std::int32_t x, std::int32_t y) { world.cartographer.clear_movement_cost(area, x, y); });
}

void register_handlers(Events& events) {
    events.add_handler(Event::OnCreate, "MovementCost", &on_create);
    events.add_handler(Event::OnDestroy, "MovementCost", &on_destroy);
}

}  // namespace events::movement_cost

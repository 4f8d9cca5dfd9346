/*
 * Keeps the walking costs of the map in step with entities being created and destroyed, leaving
 * the arithmetic to walk_tables.
 */
#include "events/movement_cost.hpp"

#include "world/core/game_world.hpp"
#include "world/walk_tables.hpp"

namespace events::movement_cost {

void on_create(GameWorld& world, EntityHandle entity, Payload) { world::walk_tables::add_movement_cost(world, entity); }

void on_destroy(GameWorld& world, EntityHandle entity, Payload) {
    // Reads the component of the dying entity, so OnDestroy has to arrive while its components are
    // still stored.
    if (!world.store.has<MovementCost>(entity)) return;
    world::walk_tables::refresh_under(world, entity);
}

void register_handlers(Events& events) {
    events.add_handler(Event::OnCreate, "MovementCost", &on_create);
    events.add_handler(Event::OnDestroy, "MovementCost", &on_destroy);
}

}  // namespace events::movement_cost

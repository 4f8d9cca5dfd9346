/*
 * Keeps blocked tiles in step with entity lifetime by passing creation and destruction events on
 * to the walk tables.
 */
#include "events/blocking.hpp"

#include "world/core/game_world.hpp"
#include "world/walk_tables.hpp"

namespace events::blocking {

void on_create(GameWorld& world, EntityHandle entity, Payload) { world::walk_tables::add_blocking(world, entity); }

void on_destroy(GameWorld& world, EntityHandle entity, Payload) {
    // Blocking must still be attached when this runs; an entity without it leaves the tables
    // unchanged.
    if (!world.store.has<Blocking>(entity)) return;
    world::walk_tables::refresh_under(world, entity);
}

void register_handlers(Events& events) {
    events.add_handler(Event::OnCreate, "Blocking", &on_create);
    events.add_handler(Event::OnDestroy, "Blocking", &on_destroy);
}

}  // namespace events::blocking

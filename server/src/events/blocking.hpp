#pragma once
// Blocked tiles follow the entities that have `Blocking`: created, their footprint tiles of the map enter
// the map store's blocked set; destroyed, only the tiles no other blocking entity still covers leave it.
// A teleporter's tile is never blocked (world/walk_tables.hpp has the whole rule, which the rebuild
// after a load applies too).

#include "events/events.hpp"

namespace events::blocking {

void on_create(GameWorld& world, EntityHandle entity, Payload payload);
void on_destroy(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_create ("on_create") and on_destroy ("on_destroy"), labelled "Blocking".
void register_handlers(Events& events);

}  // namespace events::blocking

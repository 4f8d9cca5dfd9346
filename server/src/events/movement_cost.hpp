#pragma once
// Movement costs follow the entities that have `MovementCost`: created, each footprint tile of the map
// keeps the larger of its cost and the entity's; destroyed, each footprint tile keeps the largest cost
// of the entities still covering it, and loses its entry when none does. A teleporter's tile keeps no
// cost (world/walk_tables.hpp has the whole rule, which the rebuild after a load applies too).

#include "events/events.hpp"

namespace events::movement_cost {

void on_create(GameWorld& world, EntityHandle entity, Payload payload);
void on_destroy(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_create ("on_create") and on_destroy ("on_destroy"), labelled "MovementCost".
void register_handlers(Events& events);

}  // namespace events::movement_cost

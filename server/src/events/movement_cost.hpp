#pragma once
// Movement costs follow the entities that have `MovementCost`: created, each footprint tile keeps the
// larger of its cost and the entity's (the rule the rebuild after a load applies too); destroyed, the
// entries of its footprint tiles are removed whatever cost they hold.

#include "events/events.hpp"

namespace events::movement_cost {

void on_create(GameWorld& world, EntityHandle entity, Payload payload);
void on_destroy(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_create ("on_create") and on_destroy ("on_destroy"), labelled "MovementCost".
void register_handlers(Events& events);

}  // namespace events::movement_cost

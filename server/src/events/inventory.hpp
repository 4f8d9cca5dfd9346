#pragma once
// What a dying entity carries falls to the ground around it, before its job is cancelled and it is
// destroyed.

#include "events/events.hpp"

namespace events::inventory {

// For a dying entity with `Position` and `Inventory`, each carried item in list order: an item without
// `EntityType` goes onto the entity's own tile; any other first merges into stacks of its kind on the
// entity's tile and then its eight neighbours ((0,0), (0,-1), (0,+1), (-1,0), (+1,0), (-1,-1), (+1,-1),
// (-1,+1), (+1,+1)), and what is left goes onto the first of those tiles that is neither blocking nor
// occupied, or onto the entity's own tile when none is free. One "[death] Spilled inventory item
// {first 8 characters of its id}" line per item. The inventory is emptied, so that a repeated death
// (the entity already queued for removal is left alone anyway) cannot place an item twice.
void on_death(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_death ("death"), labelled "Inventory".
void register_handlers(Events& events);

}  // namespace events::inventory

#pragma once
// Hauling: carry the nearest item designated for hauling to a stockpile tile that takes it.
//
// State 0 finds the item and walks beside it (as gathering does, with a 1 x 1 footprint); state 1
// picks up the whole stack; state 2 walks onto the first stockpile tile that accepts the item, or,
// with none in reach, drops it where the pawn stands; state 3, on arrival, drops it when the tile
// still accepts it, and otherwise re-routes to another accepting tile (staying in state 3) or drops it
// where the pawn stands when there is none; state 4 ends the job.

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

NextAction haul(GameWorld& world, EntityHandle pawn, Job& job);

}  // namespace jobs::kinds

#pragma once
// Fleeing: one run to the tile nearby that lies farthest from the threat.
//
// State 0 takes the threat from the job's data, or asks the threat handlers when the job names none,
// draws 40 tiles at most 12 away on each axis from the world's generator and walks to the free one
// that lies farthest (Manhattan distance) from the threat, when it is farther than the pawn stands
// now. A threat in another area is no reason to run. State 1 ends the job.

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

NextAction flee(GameWorld& world, EntityHandle pawn, Job& job);

}  // namespace jobs::kinds

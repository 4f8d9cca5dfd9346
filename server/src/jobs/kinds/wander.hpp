#pragma once
// Wandering: an idle pawn steps to a free tile close by, then stands there for a while.
//
// State 0 walks to a random free tile at most 2 tiles away on each axis (15 tries drawn from the
// world's generator; none free ends the job), state 1 waits 20 to 59 ticks, state 2 ends the job.

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

NextAction wander(GameWorld& world, EntityHandle pawn, Job& job);

}  // namespace jobs::kinds

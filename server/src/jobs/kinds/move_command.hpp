#pragma once
// Walking where the player commanded: one walk to the tile of the job's MoveCommand data, then the
// job ends.

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

NextAction move_command(GameWorld& world, EntityHandle pawn, Job& job);

}  // namespace jobs::kinds

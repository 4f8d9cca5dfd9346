#pragma once
// Leisure: relax with the best leisure item the pawn may know of.
//
// State 0 chooses the item, reserves it for the pawn at once (the one step that reserves by itself,
// so that no other pawn heads for the same item while this one walks) and walks to the tile beside
// it; state 1 relaxes for 200 ticks; state 2 ends the job.

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

NextAction leisure(GameWorld& world, EntityHandle pawn, Job& job);

}  // namespace jobs::kinds

#pragma once
// Attacking: close in on the nearest enemy the threat handler names and strike it once.
//
// State 0 asks for the enemy and writes it into the job; next to it the pawn strikes (state 2),
// otherwise it takes one step toward it (state 1). State 1 strikes once adjacent, or takes another
// step, staying in state 1, so the chase follows an enemy that moves. State 2 ends the job: a pawn
// that goes on fighting takes a new Attack job.

#include <optional>

#include "jobs/job.hpp"
#include "jobs/searches.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

NextAction attack(GameWorld& world, EntityHandle pawn, Job& job);

// The enemy the threat handlers choose for the pawn: emits "get_nearest_attackable_pawn" with no
// target and a copy of `exclude`, and returns what they filled in.
std::optional<EntityHandle> nearest_attackable(GameWorld& world, EntityHandle pawn, const ExcludeSet& exclude);

}  // namespace jobs::kinds

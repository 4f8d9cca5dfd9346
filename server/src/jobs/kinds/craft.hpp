#pragma once
// Crafting jobs: one recipe at one workshop. The job brings every input the workshop still lacks, one
// trip at a time, from the tiles the workshop may draw from (its pickup whitelist), and once every
// input is in works the recipe there. Delivered inputs are credited to the workshop, not to the job,
// so a later job at the same workshop counts them too. When some input is missing and none of it can
// be reached, the job is blocked with "Missing crafting inputs" and the workshop set aside.
//
//   state 0  decide: walk to an input item (-> 1), or to the workshop when every input is in (-> 10)
//   state 1  pick up the nearest input item found now (-> 2)
//   state 2  walk to the workshop (-> 3)
//   state 3  deliver (-> 4)
//   state 4  decide again, as state 0, in the same call
//   state 10 work the recipe (-> 11, after which the job is done)

#include <optional>

#include "jobs/job.hpp"
#include "jobs/tasks/carried.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"
#include "world/core/tile_key.hpp"

namespace jobs {

namespace craft {

// The units of an input type already delivered to the workshop (jobs/tasks/carried.hpp).
using tasks::delivered_count;

// The tiles from which a craft job of the pawn at the workshop may pick up inputs. A workshop with a
// pickup radius r above 0 draws from the tiles within r steps of its footprint (the footprint itself
// included): steps go to the eight neighbours over tiles that do not block, and crossing a portal
// link costs no step. A workshop without radius (or without Workshop) draws from the Stockpile zones
// of its owner and of the pawn's owner (the empty owner id for either without Owner). A workshop
// with a radius that stands nowhere draws from nothing.
TileSet craft_pickup_whitelist(const GameWorld& world, EntityHandle workshop, EntityHandle pawn);

// The input item a craft job is on its way to pick up (its state is 1, set by the step that planned
// the walk): what the input search finds now. None for a job in another state or with other data.
std::optional<EntityHandle> input_walked_to(const GameWorld& world, EntityHandle pawn, const Job& job);

}  // namespace craft

namespace kinds {
// The step function of Craft jobs.
NextAction craft(GameWorld& world, EntityHandle pawn, Job& job);
}  // namespace kinds

}  // namespace jobs

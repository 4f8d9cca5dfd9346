#pragma once
// Harvesting, chopping and mining: walk to the nearest thing designated for that work and work on it
// once. Also the first step that every job serving a designation shares (hauling uses it too).
//
// State 0 looks (a pawn without eyes ends the job), finds the nearest designated thing of the job's
// kind, writes it into the job and walks to the tile beside it; state 1 works on it for its
// component's work_required ticks (40 without the component, 60 for mining) times the pawn's skill
// modifier; state 2 ends the job.

#include <cstdint>
#include <optional>

#include "components/designation.hpp"
#include "components/jobs.hpp"
#include "jobs/job.hpp"
#include "world/cartographer.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

NextAction harvest(GameWorld& world, EntityHandle pawn, Job& job);
NextAction chop(GameWorld& world, EntityHandle pawn, Job& job);
NextAction mine(GameWorld& world, EntityHandle pawn, Job& job);

// The state choose_designated_target leaves a job in once it has chosen a target.
inline constexpr std::uint32_t kDesignatedTargetChosenState = 1;

// A designated thing a job has chosen, and the tile the pawn walks to.
struct DesignatedTarget {
    NearestTarget target;
    TilePos goal;
};

// State 0 of a job serving designations of `kind`: asks for the pawn's sight, searches the nearest
// thing designated with `kind` for the pawn's owner (skipping `job.exclude`), and on success sets
// `job.data` to it and `job.state` to kDesignatedTargetChosenState (1). The goal is the tile beside
// the target's footprint (its Size, or 1 x 1 when `whole_footprint` is false) nearest to the pawn.
// None, the job unchanged, when the pawn has no eyes or no Position or nothing is found.
std::optional<DesignatedTarget> choose_designated_target(GameWorld& world, EntityHandle pawn, Job& job,
                                                         DesignationKind kind, bool whole_footprint);

}  // namespace jobs::kinds

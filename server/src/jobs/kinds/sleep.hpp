#pragma once
// Sleeping: in the nearest free bed of the pawn's owner, in any area, or on the ground.
//
// State 0 finds the bed and walks onto its tile (state 1 then sleeps in it), or, with no bed, no owner
// or no Position, sleeps on the ground at once with the pawn itself as the target; state 2 ends the
// job. Both sleeps last 500 ticks.

#include <optional>
#include <string_view>

#include "components/jobs.hpp"
#include "components/place.hpp"
#include "jobs/job.hpp"
#include "jobs/searches.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

NextAction sleep(GameWorld& world, EntityHandle pawn, Job& job);

// The nearest bed (Position, Sleepable and Owner) whose owner id is exactly `owner`, over the whole
// store and every area (a bed in another area scores 10000 more), skipping the pawn, `exclude` and
// reserved beds; the first met in the store's query order wins a tie.
std::optional<NearestTarget> find_nearest_bed(const GameWorld& world, EntityHandle pawn, const Position& pos,
                                              std::string_view owner, const ExcludeSet& exclude);

}  // namespace jobs::kinds

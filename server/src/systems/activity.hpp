#pragma once
// The step "pawn_act": the activity label clients show for each pawn follows its current job.

#include <optional>
#include <string_view>

#include "components/jobs.hpp"
#include "world/core/fwd.hpp"

namespace systems {

// "Wandering", "Moving", "Eating", ... for a job of that kind; "Idle" without a job.
std::string_view activity_label(std::optional<JobType> kind);

// Every pawn whose label differs from its job's gets the new one and is marked changed; an unchanged
// label marks nothing.
void pawn_activity_system(GameWorld& world);

}  // namespace systems

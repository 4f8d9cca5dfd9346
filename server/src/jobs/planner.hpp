#pragma once
// The step planner: the next task of a pawn's job, chosen by the step function of the job's kind.
//
// Each job kind has one step function (jobs/kinds/, one file per kind) and one entry in the table of
// jobs/planner.cpp, indexed by JobType; the table is checked at compile time to hold one entry per
// JobType, in JobType order. A step function reads `job.state`, does that step's work, sets
// `job.state` to the step that runs once the returned task has finished, and returns the task; a
// state its kind does not use, or data of another variant than the step needs, ends the job with
// NextAction::Done and no log line. The rules all steps share are in jobs/step_rules.hpp.

#include <optional>

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs {

// A step function: the world, the pawn and (a copy of) its job, which the step may change.
using StepFunction = NextAction (*)(GameWorld& world, EntityHandle pawn, Job& job);

// The next action of the pawn's job: what the step function of `job.kind` returns; nothing runs
// before or after it. May change `job.state` and `job.data`; the caller writes the job back. Raises no
// error; a kind outside JobType ends the job.
NextAction get_next_action(GameWorld& world, EntityHandle pawn, Job& job);

// The item the pawn's job is on its way to fetch, when the task the planner just returned is the walk
// to it: a material of a construction or planting job, an input of a craft job. None for every other
// job and step. It lets a walk that cannot start be blamed on the item rather than on the job's site.
std::optional<EntityHandle> fetched_item(GameWorld& world, EntityHandle pawn, const Job& job);

// The step function of a kind, as the table holds it.
StepFunction step_function_of(JobType kind);

namespace kinds {
// The step of a kind outside JobType (a value no table entry names): the job ends at once with
// NextAction::Done and no log line.
NextAction unknown_kind(GameWorld& world, EntityHandle pawn, Job& job);
}  // namespace kinds

}  // namespace jobs

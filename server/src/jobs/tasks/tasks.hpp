#pragma once
// Task completion: the effect of a task that has run its course, applied once by the job system for
// every task that finished this tick, in the order they finished. The job system itself then releases
// the job target, announces the completion ("work_task_completed", "active_task_ended") and removes
// the ActiveTask; none of that happens here, and experience for the work is the skills handler's.
//
// Each task kind has one completion function, in the file of its family (item_tasks, need_tasks,
// deliver, work_tasks), and one entry in the table of tasks.cpp, indexed by the Task variant and
// checked at compile time to hold one entry per kind. A completion reads the components it needs at
// the moment it runs and leaves out the effects whose components are missing; none raises an error.

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::tasks {

// Applies the effect of the finished `task` of `pawn`.
void complete_task(GameWorld& world, EntityHandle pawn, const Task& task);

}  // namespace jobs::tasks

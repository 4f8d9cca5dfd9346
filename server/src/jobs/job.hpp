#pragma once
// What the job system adds to the job components (components/jobs.hpp): the entity a job works on,
// the planner's answer for a pawn's job, and the operations on jobs shared by the modules.

#include <optional>
#include <string>
#include <variant>

#include "components.hpp"
#include "entity_handle.hpp"

struct GameWorld;

// The entity a job works on: named by TargetEntity, Construction, Planting (`entity`) and CraftJob
// (`workshop`); None and MoveCommand name none.
inline std::optional<EntityHandle> job_target(const JobData& data) {
    if (auto* t = std::get_if<job_data::TargetEntity>(&data)) return t->entity;
    if (auto* c = std::get_if<job_data::Construction>(&data)) return c->entity;
    if (auto* p = std::get_if<job_data::Planting>(&data)) return p->entity;
    if (auto* w = std::get_if<job_data::CraftJob>(&data)) return w->workshop;
    return std::nullopt;
}

// The planner's answer for a pawn's job.
namespace next_action {
struct Task {
    ::Task task;
};
struct Done {};
struct Blocked {
    std::string reason;
    EntityHandle target;
};
}  // namespace next_action
using NextAction = std::variant<next_action::Task, next_action::Done, next_action::Blocked>;

namespace jobs {
// A copy of the entity's Owner id; none when it has no Owner or does not exist.
std::optional<std::string> owner_id_of(const GameWorld& world, EntityHandle entity);

// Ends the entity's job at once (jobs/clear_job.cpp): releases the job target's reservation, removes
// Job, announces a running task with "active_task_ended", removes ActiveTask and MovePath. Marks
// nothing changed; an entity without a job is left as it is.
void clear_job(GameWorld& world, EntityHandle entity);
}  // namespace jobs

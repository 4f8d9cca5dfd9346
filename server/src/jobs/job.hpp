#pragma once
// What the job system adds to the job components (components/jobs.hpp): the entity a job works on and
// the planner's answer for a pawn's job. Ending a job is in jobs/clear_job.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/describe.hpp>

#include "components/jobs.hpp"
#include "entity_handle.hpp"
#include "world/nearest_target.hpp"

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
// Run this task next; the job's state already names the step that follows it.
struct Task {
    static constexpr std::string_view variant_name = "Task";
    static constexpr bool newtype = true;
    ::Task task;
    friend bool operator==(const Task&, const Task&) = default;
};
BOOST_DESCRIBE_STRUCT(Task, (), (task))
// The job is over, finished or impossible; the caller removes the Job.
struct Done {
    static constexpr std::string_view variant_name = "Done";
    friend bool operator==(const Done&, const Done&) = default;
};
BOOST_DESCRIBE_STRUCT(Done, (), ())
// Something is missing at the target; the caller removes the Job and suspends the target.
struct Blocked {
    static constexpr std::string_view variant_name = "Blocked";
    std::string reason;
    EntityHandle target;
    friend bool operator==(const Blocked&, const Blocked&) = default;
};
BOOST_DESCRIBE_STRUCT(Blocked, (), (reason, target))
}  // namespace next_action
using NextAction = std::variant<next_action::Task, next_action::Done, next_action::Blocked>;

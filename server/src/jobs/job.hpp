#pragma once
// What the job system adds to the job components (components/jobs.hpp): the entity a job works on,
// the planner's answer for a pawn's job, and the operations on jobs shared by the modules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/describe.hpp>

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

// The result of a nearest-entity search: the entity, its tile and area, and its score (squared tile
// distance from the searcher, plus 10000 in another area; lower is nearer).
struct NearestTarget {
    std::string area;
    std::int32_t x = 0;
    std::int32_t y = 0;
    EntityHandle entity;
    std::int32_t score = 0;

    friend bool operator==(const NearestTarget&, const NearestTarget&) = default;
};
BOOST_DESCRIBE_STRUCT(NearestTarget, (), (area, x, y, entity, score))

namespace jobs {
// A copy of the entity's Owner id; none when it has no Owner or does not exist.
std::optional<std::string> owner_id_of(const GameWorld& world, EntityHandle entity);

// Ends the entity's job at once (jobs/clear_job.cpp): releases the job target's reservation (when this
// entity holds it), removes Job, announces a running task with "active_task_ended", removes
// ActiveTask and MovePath. Marks nothing changed; an entity without a job is left as it is.
void clear_job(GameWorld& world, EntityHandle entity);

// The one way to release a reservation (jobs/clear_job.cpp): removes the target's Reserved only when
// `holder` holds it (its `by` is the holder's id, or "" for a holder without one, as
// GameWorld::reserve writes it). Another pawn's reservation stays: releasing it would let two pawns
// work one target at once. Returns whether a reservation was removed.
bool release_reservation(GameWorld& world, EntityHandle target, EntityHandle holder);
// Releases the target named by the entity's Job, if any, with release_reservation.
bool release_job_target(GameWorld& world, EntityHandle entity);
}  // namespace jobs

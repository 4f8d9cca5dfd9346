#pragma once
// A pawn's job, the steps it is carried out in, and the faction an entity belongs to.
// Entity handles name entities in memory; saves name them by their string id in mirror records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "components.hpp"
#include "world/entity_store.hpp"

struct GameWorld;

// Stored as u8; the value is the index in this order.
enum class JobType : std::uint8_t {
    Wander,
    MoveCommand,
    Eat,
    Sleep,
    Leisure,
    Harvest,
    Chop,
    Mine,
    Haul,
    Construct,
    Plant,
    Craft,
    Attack,
    Flee,
};
BOOST_DESCRIBE_ENUM(JobType, Wander, MoveCommand, Eat, Sleep, Leisure, Harvest, Chop, Mine, Haul, Construct, Plant,
                    Craft, Attack, Flee)

namespace job_data {
struct None {
    static constexpr std::string_view variant_name = "None";
    friend bool operator==(const None&, const None&) = default;
};
BOOST_DESCRIBE_STRUCT(None, (), ())
struct MoveCommand {
    static constexpr std::string_view variant_name = "MoveCommand";
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string area_id;
    friend bool operator==(const MoveCommand&, const MoveCommand&) = default;
};
BOOST_DESCRIBE_STRUCT(MoveCommand, (), (x, y, area_id))
struct TargetEntity {
    static constexpr std::string_view variant_name = "TargetEntity";
    EntityHandle entity;
    friend bool operator==(const TargetEntity&, const TargetEntity&) = default;
};
BOOST_DESCRIBE_STRUCT(TargetEntity, (), (entity))
// `entity` is the blueprint; `needs` the items still to deliver, in requirement order.
struct Construction {
    static constexpr std::string_view variant_name = "Construction";
    EntityHandle entity;
    std::vector<ItemCountPair> needs;
    friend bool operator==(const Construction&, const Construction&) = default;
};
BOOST_DESCRIBE_STRUCT(Construction, (), (entity, needs))
// `entity` is the planting site.
struct Planting {
    static constexpr std::string_view variant_name = "Planting";
    EntityHandle entity;
    std::vector<ItemCountPair> needs;
    friend bool operator==(const Planting&, const Planting&) = default;
};
BOOST_DESCRIBE_STRUCT(Planting, (), (entity, needs))
struct CraftJob {
    static constexpr std::string_view variant_name = "CraftJob";
    EntityHandle workshop;
    std::string recipe_id;
    friend bool operator==(const CraftJob&, const CraftJob&) = default;
};
BOOST_DESCRIBE_STRUCT(CraftJob, (), (workshop, recipe_id))
}  // namespace job_data

using JobData = std::variant<job_data::None, job_data::MoveCommand, job_data::TargetEntity,
                             job_data::Construction, job_data::Planting, job_data::CraftJob>;

// The entity a job works on: named by TargetEntity, Construction, Planting (`entity`) and CraftJob
// (`workshop`); None and MoveCommand name none.
inline std::optional<EntityHandle> job_target(const JobData& data) {
    if (auto* t = std::get_if<job_data::TargetEntity>(&data)) return t->entity;
    if (auto* c = std::get_if<job_data::Construction>(&data)) return c->entity;
    if (auto* p = std::get_if<job_data::Planting>(&data)) return p->entity;
    if (auto* w = std::get_if<job_data::CraftJob>(&data)) return w->workshop;
    return std::nullopt;
}

namespace task {
// Walk to the tile (x, y) in area.
struct MoveTo {
    static constexpr std::string_view variant_name = "MoveTo";
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string area;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
BOOST_DESCRIBE_STRUCT(MoveTo, (), (x, y, area))
// One step along a path toward a target that may move.
struct MoveToward {
    static constexpr std::string_view variant_name = "MoveToward";
    std::int32_t goal_x = 0;
    std::int32_t goal_y = 0;
    std::string area;
    friend bool operator==(const MoveToward&, const MoveToward&) = default;
};
BOOST_DESCRIBE_STRUCT(MoveToward, (), (goal_x, goal_y, area))
struct Wait {
    static constexpr std::string_view variant_name = "Wait";
    std::uint32_t ticks = 0;
    friend bool operator==(const Wait&, const Wait&) = default;
};
BOOST_DESCRIBE_STRUCT(Wait, (), (ticks))
// After work_ticks, take the target item, at most max_take units of its stack when set.
struct PickUp {
    static constexpr std::string_view variant_name = "PickUp";
    EntityHandle target;
    std::uint32_t work_ticks = 0;
    std::optional<std::uint32_t> max_take;
    friend bool operator==(const PickUp&, const PickUp&) = default;
};
BOOST_DESCRIBE_STRUCT(PickUp, (), (target, work_ticks, max_take))
struct Consume {
    static constexpr std::string_view variant_name = "Consume";
    EntityHandle target;
    std::uint32_t units = 0;
    friend bool operator==(const Consume&, const Consume&) = default;
};
BOOST_DESCRIBE_STRUCT(Consume, (), (target, units))
// Sleep on the target bed, or on the ground when the target is the pawn itself.
struct SleepAt {
    static constexpr std::string_view variant_name = "SleepAt";
    EntityHandle target;
    std::uint32_t ticks = 0;
    friend bool operator==(const SleepAt&, const SleepAt&) = default;
};
BOOST_DESCRIBE_STRUCT(SleepAt, (), (target, ticks))
struct Relax {
    static constexpr std::string_view variant_name = "Relax";
    EntityHandle target;
    std::uint32_t ticks = 0;
    friend bool operator==(const Relax&, const Relax&) = default;
};
BOOST_DESCRIBE_STRUCT(Relax, (), (target, ticks))
struct Harvest {
    static constexpr std::string_view variant_name = "Harvest";
    EntityHandle target;
    std::uint32_t ticks = 0;
    friend bool operator==(const Harvest&, const Harvest&) = default;
};
BOOST_DESCRIBE_STRUCT(Harvest, (), (target, ticks))
struct Chop {
    static constexpr std::string_view variant_name = "Chop";
    EntityHandle target;
    std::uint32_t ticks = 0;
    friend bool operator==(const Chop&, const Chop&) = default;
};
BOOST_DESCRIBE_STRUCT(Chop, (), (target, ticks))
struct Mine {
    static constexpr std::string_view variant_name = "Mine";
    EntityHandle target;
    std::uint32_t ticks = 0;
    friend bool operator==(const Mine&, const Mine&) = default;
};
BOOST_DESCRIBE_STRUCT(Mine, (), (target, ticks))
// After work_ticks, drop the carried item where the pawn stands.
struct Drop {
    static constexpr std::string_view variant_name = "Drop";
    std::uint32_t work_ticks = 0;
    friend bool operator==(const Drop&, const Drop&) = default;
};
BOOST_DESCRIBE_STRUCT(Drop, (), (work_ticks))
// After work_ticks, hand carried material to the target blueprint, planting site or workshop.
struct Deliver {
    static constexpr std::string_view variant_name = "Deliver";
    EntityHandle target;
    std::uint32_t work_ticks = 0;
    friend bool operator==(const Deliver&, const Deliver&) = default;
};
BOOST_DESCRIBE_STRUCT(Deliver, (), (target, work_ticks))
struct Build {
    static constexpr std::string_view variant_name = "Build";
    EntityHandle target;
    std::uint32_t ticks = 0;
    friend bool operator==(const Build&, const Build&) = default;
};
BOOST_DESCRIBE_STRUCT(Build, (), (target, ticks))
struct Plant {
    static constexpr std::string_view variant_name = "Plant";
    EntityHandle target;
    std::uint32_t ticks = 0;
    friend bool operator==(const Plant&, const Plant&) = default;
};
BOOST_DESCRIBE_STRUCT(Plant, (), (target, ticks))
struct CraftWork {
    static constexpr std::string_view variant_name = "CraftWork";
    EntityHandle target;
    std::uint32_t ticks = 0;
    friend bool operator==(const CraftWork&, const CraftWork&) = default;
};
BOOST_DESCRIBE_STRUCT(CraftWork, (), (target, ticks))
// Strike the target after `ticks` ticks.
struct Melee {
    static constexpr std::string_view variant_name = "Melee";
    EntityHandle target;
    std::uint32_t ticks = 0;
    friend bool operator==(const Melee&, const Melee&) = default;
};
BOOST_DESCRIBE_STRUCT(Melee, (), (target, ticks))
}  // namespace task

// One step of a job; the variant's index is its number.
using Task = std::variant<task::MoveTo, task::MoveToward, task::Wait, task::PickUp, task::Consume, task::SleepAt,
                          task::Relax, task::Harvest, task::Chop, task::Mine, task::Drop, task::Deliver,
                          task::Build, task::Plant, task::CraftWork, task::Melee>;

// Component on a pawn: what it is doing, the step it has reached, and the entities its searches skip.
struct Job {
    JobType kind = JobType::Wander;
    std::uint32_t state = 0;
    JobData data;
    std::unordered_set<EntityHandle> exclude;

    friend bool operator==(const Job&, const Job&) = default;
};
BOOST_DESCRIBE_STRUCT(Job, (), (kind, state, data, exclude))

// Component on a pawn while a task runs: the task and the ticks spent on it.
struct ActiveTask {
    Task task;
    std::uint32_t ticks = 0;

    friend bool operator==(const ActiveTask&, const ActiveTask&) = default;
};
BOOST_DESCRIBE_STRUCT(ActiveTask, (), (task, ticks))

// Component on a pawn: ticks left before an Eat job is offered again.
struct EatNeedCooldown {
    std::uint32_t ticks = 0;

    friend bool operator==(const EatNeedCooldown&, const EatNeedCooldown&) = default;
};
BOOST_DESCRIBE_STRUCT(EatNeedCooldown, (), (ticks))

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

// Component: the faction entity (the one carrying Faction) an entity belongs to.
struct FactionMember {
    EntityHandle faction;

    friend bool operator==(const FactionMember&, const FactionMember&) = default;
};
BOOST_DESCRIBE_STRUCT(FactionMember, (), (faction))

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

#pragma once
// Components of a pawn's work: its job, the step it has reached and the pause before it eats again,
// with the records inside them. Entity handles name entities in memory; saves name them by their
// string ids in mirror records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "entity_handle.hpp"
#include "entity_types.hpp"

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

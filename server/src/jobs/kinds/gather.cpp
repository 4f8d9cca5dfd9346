/*
 * One template step function serves all three gathering jobs; the exported functions only pass it
 * their own constants, which also fix the work component and task type. Each call returns the next
 * action with job.state already moved on, so the following call picks up at the step after it. The
 * target passes between calls in job.data, written by choose_designated_target and read back by
 * the work step. That function stands outside the template so that other jobs can open with the
 * same step.
 */
#include "jobs/kinds/gather.hpp"

#include <string_view>
#include <variant>

#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "jobs/pawn_lines.hpp"
#include "jobs/searches.hpp"
#include "jobs/step_rules.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"

namespace jobs::kinds {

namespace {

// The job's steps, as saved in Job::state.
enum State : std::uint32_t {
    kFindTarget = 0,
    // Must equal the value choose_designated_target writes into job.state, since that call, not
    // the switch below, moves the job on to its work step.
    kWork = kDesignatedTargetChosenState,
    kWorked = 2,
};

// What sets the three gathering kinds apart: the designation they serve, the skill and the work
// component that time the work, and the task that does it.
template <class WorkComponent, class WorkTask>
struct Gathering {
    DesignationKind designation;
    std::string_view name;  // as the log line names the job
    std::string_view skill;
    // Ticks of work before the skill is applied, for a target that lacks the work component.
    std::uint32_t base_without_component;
};

constexpr Gathering<Harvestable, task::Harvest> kHarvest{DesignationKind::Harvest, "Harvest", "Harvest", 40};
constexpr Gathering<Choppable, task::Chop> kChop{DesignationKind::Chop, "Chop", "Chop", 40};
constexpr Gathering<Mineable, task::Mine> kMine{DesignationKind::Mine, "Mine", "Mine", 60};

template <class WorkComponent, class WorkTask>
NextAction gather(GameWorld& world, EntityHandle pawn, Job& job, const Gathering<WorkComponent, WorkTask>& kind) {
    switch (job.state) {
        case kFindTarget: {
            // On success this has already set job.data and job.state, so the case only has to
            // return the walk. The whole footprint counts, so the pawn stops beside a large target
            // and not next to its origin tile alone.
            const auto chosen = choose_designated_target(world, pawn, job, kind.designation, true);
            if (!chosen) return next_action::Done{};
            log_line(world, pawn, "[jobs] {}: target at ({},{}) moving to ({},{})", kind.name, chosen->target.x,
                     chosen->target.y, chosen->goal.first, chosen->goal.second);
            return next_action::Task{task::MoveTo{chosen->goal.first, chosen->goal.second, chosen->target.area}};
        }
        case kWork: {
            const auto* target = std::get_if<job_data::TargetEntity>(&job.data);
            if (!target) return next_action::Done{};
            const WorkComponent* work = world.store.get<WorkComponent>(target->entity);
            // A missing component does not end the job: mining a target without Mineable starts
            // from 60, while one whose work_required is 25 starts from 25.
            const std::uint32_t base = work ? work->work_required : kind.base_without_component;
            const std::uint32_t ticks = work_duration(world, pawn, kind.skill, base);
            job.state = kWorked;
            return next_action::Task{WorkTask{target->entity, ticks}};
        }
        default:
            return next_action::Done{};
    }
}

}  // namespace

std::optional<DesignatedTarget> choose_designated_target(GameWorld& world, EntityHandle pawn, Job& job,
                                                         DesignationKind kind, bool whole_footprint) {
    const SenseCaps caps = sense_caps(world, pawn);
    if (!caps.has_eyes || !world.store.has<Position>(pawn)) return std::nullopt;
    auto found = find_nearest_designated(world, pawn, kind, caps.radius_tiles, job.exclude);
    if (!found) return std::nullopt;
    // Written only after every check has passed, because callers count on an untouched job when
    // nothing is returned.
    job.data = job_data::TargetEntity{found->entity};
    job.state = kDesignatedTargetChosenState;
    const auto footprint = whole_footprint ? world::geometry::entity_footprint(world, found->entity) : std::pair{1u, 1u};
    const TilePos goal = approach_tile(world, pawn, Position{found->x, found->y, found->area}, footprint);
    // The goal is worked out first, as found must not be read once it has been moved into the
    // result.
    return DesignatedTarget{std::move(*found), goal};
}

NextAction harvest(GameWorld& world, EntityHandle pawn, Job& job) { return gather(world, pawn, job, kHarvest); }
NextAction chop(GameWorld& world, EntityHandle pawn, Job& job) { return gather(world, pawn, job, kChop); }
NextAction mine(GameWorld& world, EntityHandle pawn, Job& job) { return gather(world, pawn, job, kMine); }

}  // namespace jobs::kinds

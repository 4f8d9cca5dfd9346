/*
 * Plans one melee strike per job. The first call picks an enemy and stores it in the job, later
 * calls read it back, and both end in the same choice between striking and stepping closer. The
 * state is set before the task is returned, so it names the step the next call takes.
 */
#include "jobs/kinds/attack.hpp"

#include <variant>

#include "components/place.hpp"
#include "jobs/step_rules.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"

namespace jobs::kinds {

namespace {

// The job's steps, as saved in Job::state.
enum State : std::uint32_t {
    kFindEnemy = 0,
    kCloseIn = 1,
    kStruck = 2,
};

constexpr std::uint32_t kMeleeBaseTicks = 12;
constexpr std::string_view kAttackSkill = "Attack";

// Strikes an adjacent enemy, or takes one step toward the tile beside it (an enemy without Position
// counts as standing at (0, 0) of no area).
NextAction strike_or_close_in(GameWorld& world, EntityHandle pawn, Job& job, EntityHandle enemy) {
    if (world::geometry::is_melee_adjacent(world, pawn, enemy)) {
        job.state = kStruck;
        return next_action::Task{task::Melee{enemy, work_duration(world, pawn, kAttackSkill, kMeleeBaseTicks)}};
    }
    const Position* ep = world.store.get<Position>(enemy);
    const Position at = ep ? *ep : Position{};
    // Worked out again on each call from the enemy's current position and footprint, so no goal is
    // carried over between steps.
    const TilePos goal = approach_tile(world, pawn, at, world::geometry::entity_footprint(world, enemy));
    job.state = kCloseIn;
    return next_action::Task{task::MoveToward{goal.first, goal.second, at.area}};
}

}  // namespace

std::optional<EntityHandle> nearest_attackable(GameWorld& world, EntityHandle pawn, const ExcludeSet& exclude) {
    FindAttackableResult result;
    result.exclude = exclude;
    world.emit(Event::GetNearestAttackablePawn, pawn, result);
    if (!result.target) return std::nullopt;
    return result.target->entity;
}

NextAction attack(GameWorld& world, EntityHandle pawn, Job& job) {
    switch (job.state) {
        case kFindEnemy: {
            const auto enemy = nearest_attackable(world, pawn, job.exclude);
            if (!enemy) return next_action::Done{};
            // From here job_target names the enemy, and kCloseIn reads it back instead of
            // searching again.
            job.data = job_data::TargetEntity{*enemy};
            if (!world.store.alive(*enemy)) return next_action::Done{};
            return strike_or_close_in(world, pawn, job, *enemy);
        }
        case kCloseIn: {
            const auto* target = std::get_if<job_data::TargetEntity>(&job.data);
            // The enemy may have gone since the last step, so the stored handle is checked before
            // its components are read.
            if (!target || !world.store.alive(target->entity)) return next_action::Done{};
            return strike_or_close_in(world, pawn, job, target->entity);
        }
        default:
            // kStruck ends here, whether or not the enemy survived the strike.
            return next_action::Done{};
    }
}

}  // namespace jobs::kinds

#include "jobs/kinds/haul.hpp"

#include <optional>
#include <string_view>
#include <variant>

#include "components/designation.hpp"
#include "components/place.hpp"
#include "jobs/kinds/gather.hpp"
#include "jobs/pawn_lines.hpp"
#include "jobs/searches.hpp"
#include "jobs/step_rules.hpp"
#include "text_escape.hpp"
#include "world/core/game_world.hpp"

namespace jobs::kinds {

namespace {

// The job's steps, as saved in Job::state.
enum State : std::uint32_t {
    kFindItem = 0,
    kPickUp = kDesignatedTargetChosenState,
    kFindSpot = 2,
    kDropOnArrival = 3,
    kDropped = 4,
};

// Picking up and dropping each take this many ticks of hauling work.
constexpr std::uint32_t kHandlingBaseTicks = 6;

// Drops what the pawn carries where it stands; the skill is asked each time.
NextAction drop_here(GameWorld& world, EntityHandle pawn, Job& job, State next_state) {
    job.state = next_state;
    return next_action::Task{task::Drop{work_duration(world, pawn, kHaulSkill, kHandlingBaseTicks)}};
}

NextAction walk_to(const DropSpot& spot) { return next_action::Task{task::MoveTo{spot.x, spot.y, spot.area}}; }

}  // namespace

NextAction haul(GameWorld& world, EntityHandle pawn, Job& job) {
    switch (job.state) {
        case kFindItem: {
            const auto chosen = choose_designated_target(world, pawn, job, DesignationKind::Haul, false);
            if (!chosen) return next_action::Done{};
            log_line(world, pawn, "[jobs] Haul: found designated item at ({},{}) -> move to ({},{})",
                     chosen->target.x, chosen->target.y, chosen->goal.first, chosen->goal.second);
            return next_action::Task{task::MoveTo{chosen->goal.first, chosen->goal.second, chosen->target.area}};
        }
        case kPickUp: {
            const auto* item = std::get_if<job_data::TargetEntity>(&job.data);
            if (!item) return next_action::Done{};
            job.state = kFindSpot;
            return next_action::Task{
                task::PickUp{item->entity, work_duration(world, pawn, kHaulSkill, kHandlingBaseTicks), std::nullopt}};
        }
        case kFindSpot: {
            const Position* area = world.store.get<Position>(pawn);
            const auto spot = area ? find_zone_drop_spot(world, pawn, area->area) : std::nullopt;
            // With no stockpile that takes the item, it goes down where the pawn stands.
            if (!spot) return drop_here(world, pawn, job, kDropOnArrival);
            job.state = kDropOnArrival;
            return walk_to(*spot);
        }
        case kDropOnArrival: {
            const Position* pos = world.store.get<Position>(pawn);
            if (!pos || tile_accepts_pawn_drop(world, pawn, pos->area, pos->x, pos->y)) {
                return drop_here(world, pawn, job, kDropped);
            }
            // The tile was taken while the pawn walked: another accepting tile, if there is one, goes
            // through the same test on arrival.
            const auto spot = find_zone_drop_spot(world, pawn, pos->area);
            if (!spot || (spot->x == pos->x && spot->y == pos->y && spot->area == pos->area)) {
                return drop_here(world, pawn, job, kDropped);
            }
            log_line(
                world, pawn,
                "[jobs] Haul: planned drop tile ({},{}) in '{}' no longer valid, re-routing to ({},{}) in '{}'", pos->x,
                pos->y, escape_control(pos->area), spot->x, spot->y, escape_control(spot->area));
            return walk_to(*spot);
        }
        default:
            return next_action::Done{};
    }
}

}  // namespace jobs::kinds

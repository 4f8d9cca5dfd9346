/*
 * Runs a leisure job as a small state machine: choose and reserve an item, walk beside it, relax,
 * finish. The chosen entity is kept in job.data between calls, so the relaxing step uses the item
 * reserved earlier and does not search again. Each step sets the next state before returning its
 * task.
 */
#include "jobs/kinds/leisure.hpp"

#include <variant>

#include "components/place.hpp"
#include "jobs/pawn_lines.hpp"
#include "jobs/searches.hpp"
#include "jobs/step_rules.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"
#include "jobs/clear_job.hpp"

namespace jobs::kinds {

namespace {

// The job's steps, as saved in Job::state.
enum State : std::uint32_t {
    kFindItem = 0,
    kRelax = 1,
    kRelaxed = 2,
};

// Handed to the task as it is; no skill or work component changes it.
constexpr std::uint32_t kRelaxTicks = 200;

}  // namespace

NextAction leisure(GameWorld& world, EntityHandle pawn, Job& job) {
    switch (job.state) {
        case kFindItem: {
            const auto item = leisure::find_best_leisure(world, pawn, job.exclude);
            if (!item) {
                log_line(world, pawn, "[jobs] Leisure: no leisure item found");
                return next_action::Done{};
            }
            // The item's whole footprint is used, so the spot lies beside a large item too.
            const TilePos spot = approach_tile(world, pawn, Position{item->x, item->y, item->area},
                                               world::geometry::entity_footprint(world, item->entity));
            jobs::reserve(world, item->entity, pawn);
            job.data = job_data::TargetEntity{item->entity};
            job.state = kRelax;
            log_line(world, pawn, "[jobs] Leisure: heading to spot ({},{}) for target ({},{})", spot.first,
                     spot.second, item->x, item->y);
            return next_action::Task{task::MoveTo{spot.first, spot.second, item->area}};
        }
        case kRelax: {
            const auto* item = std::get_if<job_data::TargetEntity>(&job.data);
            // Data of another kind names no item to relax with, so the job ends.
            if (!item) return next_action::Done{};
            job.state = kRelaxed;
            return next_action::Task{task::Relax{item->entity, kRelaxTicks}};
        }
        default:
            return next_action::Done{};
    }
}

}  // namespace jobs::kinds

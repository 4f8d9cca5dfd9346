#include "jobs/kinds/leisure.hpp"

#include <variant>

#include "jobs/pawn_lines.hpp"
#include "jobs/searches.hpp"
#include "jobs/step_rules.hpp"
#include "world/game_world.hpp"

namespace jobs::kinds {

namespace {

constexpr std::uint32_t kRelaxTicks = 200;

}  // namespace

NextAction leisure(GameWorld& world, EntityHandle pawn, Job& job) {
    switch (job.state) {
        case 0: {
            const auto item = leisure::find_best_leisure(world, pawn, job.exclude);
            if (!item) {
                log_line(world, pawn, "[jobs] Leisure: no leisure item found");
                return next_action::Done{};
            }
            const TilePos spot = approach_tile(world, pawn, Position{item->x, item->y, item->area},
                                               world.entity_footprint(item->entity));
            world.reserve(item->entity, pawn);
            job.data = job_data::TargetEntity{item->entity};
            job.state = 1;
            log_line(world, pawn, "[jobs] Leisure: heading to spot ({},{}) for target ({},{})", spot.first,
                     spot.second, item->x, item->y);
            return next_action::Task{task::MoveTo{spot.first, spot.second, item->area}};
        }
        case 1: {
            const auto* item = std::get_if<job_data::TargetEntity>(&job.data);
            if (!item) return next_action::Done{};
            job.state = 2;
            return next_action::Task{task::Relax{item->entity, kRelaxTicks}};
        }
        default:
            return next_action::Done{};
    }
}

}  // namespace jobs::kinds

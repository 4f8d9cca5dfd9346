#include "jobs/kinds/flee.hpp"

#include <cstdlib>
#include <optional>
#include <variant>

#include "components/place.hpp"
#include "jobs/kinds/attack.hpp"
#include "jobs/kinds/nearby_tile.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"

namespace jobs::kinds {

namespace {

// The job's steps, as saved in Job::state.
enum State : std::uint32_t {
    kRun = 0,
    kRan = 1,
};

constexpr int kTries = 40;
// Each offset is drawn from -kReach to kReach, both ends included.
constexpr std::int32_t kReach = 12;

std::int64_t manhattan(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    return std::llabs(std::int64_t{ax} - bx) + std::llabs(std::int64_t{ay} - by);
}

// The threat the job runs from: the one its data names, or, before it knows one, the enemy the
// threat handlers choose.
std::optional<EntityHandle> threat_of(GameWorld& world, EntityHandle pawn, const Job& job) {
    if (const auto* t = std::get_if<job_data::TargetEntity>(&job.data)) return t->entity;
    if (std::holds_alternative<job_data::None>(job.data)) return nearest_attackable(world, pawn, job.exclude);
    return std::nullopt;
}

}  // namespace

NextAction flee(GameWorld& world, EntityHandle pawn, Job& job) {
    if (job.state != kRun) return next_action::Done{};
    const auto threat = threat_of(world, pawn, job);
    if (!threat || !world.store.alive(*threat)) return next_action::Done{};
    const Position* tp = world.store.get<Position>(*threat);
    const Position at = tp ? *tp : Position{};
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos || pos->area != at.area) return next_action::Done{};

    // Only a tile farther from the threat than the pawn stands now is worth the run; every try is
    // drawn, and a later tile wins only when it is strictly farther.
    std::int64_t farthest = manhattan(pos->x, pos->y, at.x, at.y);
    std::optional<TilePos> best;
    for (int i = 0; i < kTries; ++i) {
        const auto tile = draw_open_tile_near(world, *pos, kReach);
        if (!tile) continue;
        const std::int64_t d = manhattan(tile->first, tile->second, at.x, at.y);
        if (d <= farthest) continue;
        farthest = d;
        best = tile;
    }
    if (!best) return next_action::Done{};
    job.state = kRan;
    return next_action::Task{task::MoveTo{best->first, best->second, pos->area}};
}

}  // namespace jobs::kinds

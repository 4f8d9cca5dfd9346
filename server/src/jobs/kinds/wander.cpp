#include "jobs/kinds/wander.hpp"

#include "components/place.hpp"
#include "jobs/kinds/nearby_tile.hpp"
#include "world/core/game_world.hpp"

namespace jobs::kinds {

namespace {

// The job's steps, as saved in Job::state.
enum State : std::uint32_t {
    kPickTile = 0,
    kWait = 1,
    kWaited = 2,
};

constexpr int kTries = 15;
// Each offset is drawn from -kReach to kReach, both ends included.
constexpr std::int32_t kReach = 2;
// The wait lasts kWaitMin plus a draw from 0 to kWaitSpread ticks.
constexpr std::uint32_t kWaitMin = 20;
constexpr std::uint32_t kWaitSpread = 39;

}  // namespace

NextAction wander(GameWorld& world, EntityHandle pawn, Job& job) {
    switch (job.state) {
        case kPickTile: {
            const Position* pos = world.store.get<Position>(pawn);
            if (!pos) return next_action::Done{};
            // A try that draws no offset, or a blocking tile, is used up all the same. Other entities
            // standing on the tile do not matter.
            for (int i = 0; i < kTries; ++i) {
                const auto tile = draw_open_tile_near(world, *pos, kReach);
                if (!tile) continue;
                job.state = kWait;
                return next_action::Task{task::MoveTo{tile->first, tile->second, pos->area}};
            }
            return next_action::Done{};
        }
        case kWait:
            job.state = kWaited;
            return next_action::Task{task::Wait{kWaitMin + world.rng.gen_range_u32(0, kWaitSpread)}};
        default:
            return next_action::Done{};
    }
}

}  // namespace jobs::kinds

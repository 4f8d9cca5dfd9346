#include "jobs/spare_paths.hpp"

#include "world/game_world.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace jobs::spare_paths {

namespace {

// More than the walks that end in one tick of a large world take again; what lies here is only room.
constexpr std::size_t kMaxKept = 256;

thread_local std::vector<MovePath> kept;

}  // namespace

MovePath take_single(std::string_view area) {
    MovePath path;
    if (!kept.empty()) {
        path = std::move(kept.back());
        kept.pop_back();
    }
    path.segments.resize(1);
    AreaStep& segment = path.segments.front();
    segment.area.assign(area);
    segment.steps.clear();
    path.seg_idx = 0;
    path.step_idx = 0;
    return path;
}

void give(MovePath&& path) {
    if (kept.size() >= kMaxKept) return;
    kept.push_back(std::move(path));
}

void take_off(GameWorld& world, EntityHandle pawn) {
    if (auto path = world.remove_quietly<MovePath>(pawn)) give(std::move(*path));
}

}  // namespace jobs::spare_paths

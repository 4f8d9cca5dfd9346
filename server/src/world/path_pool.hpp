#pragma once
// MovePaths taken off pawns whose walk ended, kept with their storage so that the next walk planned is
// written into them instead of allocated: a pawn plans a walk every few ticks, and each fresh path is
// several allocations (its segments, its steps grown one by one) freed when the walk ends. Scratch
// room of the world (GameWorld::path_pool), neither shown nor saved: what lies here is only capacity.
//
//   MovePath path = world.path_pool().take_single("map_a");   // one empty segment, its room kept
//   world::pathfinding::find_path_into(path.segments[0].steps, from, goal, "map_a", carto);
//   jobs::spare_paths::take_off(world, pawn);                   // the walk ended: its path kept for the next

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "components/pawn.hpp"

class PathPool {
public:
    // More than the walks that end in one tick of a large world take again.
    static constexpr std::size_t kMaxKept = 256;

    // A path of one segment in `area` without steps, both indices 0, in a kept path's storage when
    // there is one.
    MovePath take_single(std::string_view area) {
        MovePath path;
        if (!kept_.empty()) {
            path = std::move(kept_.back());
            kept_.pop_back();
        }
        path.segments.resize(1);
        AreaStep& segment = path.segments.front();
        segment.area.assign(area);
        segment.steps.clear();
        path.seg_idx = 0;
        path.step_idx = 0;
        return path;
    }
    // Keeps the path's storage for a later take; past kMaxKept kept paths it is freed instead.
    void give(MovePath&& path) {
        if (kept_.size() >= kMaxKept) return;
        kept_.push_back(std::move(path));
    }
    // The number of paths kept.
    std::size_t size() const { return kept_.size(); }

private:
    std::vector<MovePath> kept_;
};

#pragma once
// MovePaths taken off pawns whose walk ended, kept with their storage so that the next walk planned on
// this thread is written into them instead of allocated: a pawn plans a walk every few ticks, and each
// fresh path is several allocations (its segments, its steps grown one by one) freed when the walk ends.
//
//   MovePath path = spare_paths::take_single("map_a");   // one empty segment, its room kept
//   world::pathfinding::find_path_into(path.segments[0].steps, from, goal, "map_a", carto);
//   spare_paths::take_off(world, pawn);                  // the walk ended: its path kept for the next

#include <string_view>

#include "components/pawn.hpp"
#include "entity_handle.hpp"
#include "world/fwd.hpp"

namespace jobs::spare_paths {

// A path of one segment in `area` without steps, both indices 0, in a kept path's storage when there
// is one.
MovePath take_single(std::string_view area);
// Keeps the path's storage for a later take; past a few hundred kept paths it is freed instead.
void give(MovePath&& path);
// Removes the pawn's MovePath quietly, if it has one, and keeps its storage (give).
void take_off(GameWorld& world, EntityHandle pawn);

}  // namespace jobs::spare_paths

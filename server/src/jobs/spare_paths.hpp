#pragma once
// The end of a pawn's walk: its MovePath handed to the world's pool of paths (world/path_pool.hpp), so
// that the next walk planned is written into its storage instead of allocated.
//
//   MovePath path = world.path_pool().take_single("map_a");
//   ...
//   jobs::spare_paths::take_off(world, pawn);   // the walk ended: its path kept for the next

#include "entity_handle.hpp"
#include "world/core/fwd.hpp"

namespace jobs::spare_paths {

// Removes the pawn's MovePath quietly, if it has one, and keeps its storage (PathPool::give).
void take_off(GameWorld& world, EntityHandle pawn);

}  // namespace jobs::spare_paths

/*
 * Ends a pawn's walk by moving its path into the pool; a pawn without one is left alone.
 */
#include "jobs/spare_paths.hpp"

#include <utility>

#include "components/pawn.hpp"
#include "world/core/game_world.hpp"
#include "world/path_pool.hpp"

namespace jobs::spare_paths {

void take_off(GameWorld& world, EntityHandle pawn) {
    if (auto path = world.remove_quietly<MovePath>(pawn)) world.path_pool().give(std::move(*path));
}

}  // namespace jobs::spare_paths

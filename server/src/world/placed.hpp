#pragma once
// The world's placed things: what players and camps lay out or plant (zones, blueprints, planting
// sites and the plants grown from them), counted against one bound for the whole world.
//
// The count is the store's own: every zone has Zone, every blueprint UnderConstruction, and every
// planting site Plantable, which it keeps once it has grown into its plant. Nothing else carries
// Plantable (the island's own plants are of definitions that cannot be planted), so the sum is the
// placed things, kept by the store's writes, found in constant time and right after a load without
// being saved.

#include <cstddef>

#include "base/limits.hpp"
#include "components/buildings.hpp"
#include "components/zone.hpp"
#include "world/core/game_world.hpp"

namespace world::placed {

inline std::size_t placed_things(const GameWorld& world) {
    return world.store.count<Zone>() + world.store.count<UnderConstruction>() + world.store.count<Plantable>();
}

// True when nothing more may be placed: the world holds base::limits::kMaxPlacedThings placed things.
inline bool budget_spent(const GameWorld& world) { return placed_things(world) >= base::limits::kMaxPlacedThings; }

}  // namespace world::placed

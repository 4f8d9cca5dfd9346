#pragma once
// The tables the world derives from its components, worked out again after a load.

#include "world/core/fwd.hpp"

namespace world::persistence {

// After a load: the blocked tiles, movement costs, tile occupancy, area index, player-portal
// edges and teleporter labels worked out again from the components, and every entity marked
// changed. Expects empty blocked tiles, costs and occupancy (it only adds to them).
void rebuild_derived_state(GameWorld& world);

}  // namespace world::persistence

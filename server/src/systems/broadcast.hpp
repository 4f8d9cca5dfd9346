#pragma once
// The last step of every tick: everything that changed in the world since the previous tick becomes
// one StateUpdate per area, encoded once and queued, as the same immutable bytes, to every
// connection subscribed to that area. Deferred destruction completes here too: despawned entities
// are announced as destroyed and only then removed from the store.
//
// Order inside an area's update: Full snapshots of the changed entities, then the entities that left
// the area without being destroyed, then the despawned ones (so a changed and destroyed entity
// arrives as Full followed by Destroy).

#include "systems/broadcast_stats.hpp"
#include "world/fwd.hpp"

#include <cstdint>

struct ConnectionManager;

namespace systems::broadcast {

// Takes the world's change marks, area exits and despawns (GameWorld::clear_changes); counts its work
// into BCAST. A tick without changes does nothing at all.
void broadcast_system(GameWorld& world, ConnectionManager& connections);

}  // namespace systems::broadcast

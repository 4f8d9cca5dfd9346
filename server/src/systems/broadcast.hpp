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
#include "world/core/fwd.hpp"

#include <memory>

struct ConnectionManager;

namespace systems {

// What the broadcast keeps from one call to the next, held by whoever runs the ticks: the counters of
// the statistics window, and the last call's scratch (the areas' buffers and lists), kept so that
// their room serves again. One broadcast at a time uses it, on the thread that runs the ticks.
class BroadcastState {
public:
    BroadcastState();
    ~BroadcastState();
    BroadcastState(const BroadcastState&) = delete;
    BroadcastState& operator=(const BroadcastState&) = delete;
    // Moved with the game loop that owns it (its scratch stays where it was made).
    BroadcastState(BroadcastState&&) noexcept;
    BroadcastState& operator=(BroadcastState&&) noexcept;

    broadcast::BroadcastStats stats;  // the window's totals so far (broadcast::take_window)

    struct Scratch;
    Scratch& scratch() { return *scratch_; }

private:
    std::unique_ptr<Scratch> scratch_;
};

namespace broadcast {

// Takes the world's change marks, area exits and despawns (GameWorld::clear_changes); counts its work
// into the state's counters. A tick without changes does nothing at all.
void broadcast_system(GameWorld& world, ConnectionManager& connections, BroadcastState& state);

}  // namespace broadcast

}  // namespace systems

#include "systems/systems.hpp"

#include "server_messages.hpp"

namespace systems {

void run_systems(GameWorld& world, ConnectionManager& connections, std::uint64_t tick) {
    (void)world;
    // The timed steps of the simulation (need cooldowns, factions, jobs, pawn activity, needs,
    // blueprints, decay, growth, zones, and the per-area broadcast) belong here, in that order,
    // before the cadences below.

    if (tick % 200 == 0) {
        const ServerMessage clock = ServerMessage::WorldClock{tick};
        for (const auto& entry : connections.connections) connections.send_to(entry.first, clock);
    }
}

}  // namespace systems

#include "systems/systems.hpp"

#include "faction/planner.hpp"
#include "log.hpp"
#include "metrics.hpp"
#include "server_messages.hpp"
#include "systems/broadcast.hpp"
#include "systems/timings.hpp"
#include "world/game_world.hpp"

#include <string>
#include <unordered_map>

namespace systems {

void run_systems(GameWorld& world, ConnectionManager& connections, std::uint64_t tick) {
    const StepGates gates = gates_for_tick(tick);

    // Steps whose systems arrive with the needs, jobs, construction, decay, growth and zone work are
    // timed here already, so that the published step table always holds all fourteen.
    timed_step(&SystemTimings::eat_cd, [] {});
    timed_step(&SystemTimings::ambient, [] {});
    if (gates.faction) {
        timed_step(&SystemTimings::faction, [&] { faction::planner::faction_planner_system(world, tick); });
    }
    timed_step(&SystemTimings::job, [] {});
    timed_step(&SystemTimings::pawn_act, [] {});
    timed_step(&SystemTimings::needs, [] {});
    timed_step(&SystemTimings::blue, [] {});
    timed_step(&SystemTimings::craft, [] {});
    // Decay is timed on every tick; its work tests the tick itself.
    timed_step(&SystemTimings::decay, [] {});
    if (gates.growth) timed_step(&SystemTimings::growth, [] {});
    if (gates.zones) {
        timed_step(&SystemTimings::harvest_z, [] {});
        timed_step(&SystemTimings::haul_z, [] {});
        timed_step(&SystemTimings::forestry_z, [] {});
    }
    timed_step(&SystemTimings::bcast, [&] { broadcast::broadcast_system(world, connections); });

    // The state updates are queued already, so every connection receives them before the clock.
    if (gates.world_clock) {
        const ServerMessage clock = ServerMessage::WorldClock{tick};
        for (const auto& entry : connections.connections) connections.send_to(entry.first, clock);
    }

    if (auto window = count_call()) close_window(tick, *window);
}

void close_window(std::uint64_t tick, const SystemTimings& window) {
    std::unordered_map<std::string, double> averages;
    for (auto& [label, ms] : step_averages_ms(window)) averages.emplace(std::move(label), ms);
    {
        auto& m = metrics::METRICS();
        std::lock_guard lock(m.mutex);
        metrics::publish_window(m.state, std::move(averages), window.ticks);
    }
    logging::write_line(systems_window_line(tick, window));
    broadcast::close_window(tick);
}

}  // namespace systems

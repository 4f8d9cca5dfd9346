/*
 * Runs the simulation steps of one tick in a fixed order, each through timed_step so that its
 * duration lands in its own total. The broadcast comes last and so sends what the earlier steps
 * changed in the same tick. The world clock and the call count follow, outside the timed steps.
 * When the count completes a window, its totals become averages for the metrics and a log line,
 * and the broadcast's window is closed with it.
 */
#include "systems/systems.hpp"

#include "faction/planner.hpp"
#include "jobs/execution.hpp"
#include "log.hpp"
#include "base/metrics.hpp"
#include "server_messages.hpp"
#include "systems/activity.hpp"
#include "systems/blueprints.hpp"
#include "systems/broadcast.hpp"
#include "systems/decay.hpp"
#include "systems/eat_cooldown.hpp"
#include "systems/growth.hpp"
#include "systems/needs.hpp"
#include "systems/state.hpp"
#include "systems/timings.hpp"
#include "systems/zones.hpp"
#include "world/core/game_world.hpp"

#include <string>
#include <unordered_map>

namespace systems {

void run_systems(GameWorld& world, ConnectionManager& connections, State& state, std::uint64_t tick) {
    const StepGates gates = gates_for_tick(tick);
    TimingsState& timings = state.timings;

    timed_step(timings, &SystemTimings::eat_cd, [&] { eat_cooldown::tick_need_cooldowns(world); });
    // Ambient and craft have nothing to do each tick; their timings stay in the table all the same.
    timed_step(timings, &SystemTimings::ambient, [] {});
    if (gates.faction) {
        timed_step(timings, &SystemTimings::faction, [&] { faction::planner::faction_planner_system(world, tick); });
    }
    timed_step(timings, &SystemTimings::job, [&] { jobs::job_system(world); });
    timed_step(timings, &SystemTimings::pawn_act, [&] { pawn_activity_system(world); });
    timed_step(timings, &SystemTimings::needs, [&] { needs::needs_system(world); });
    timed_step(timings, &SystemTimings::blue, [&] { blueprint_system(world); });
    timed_step(timings, &SystemTimings::craft, [] {});
    // Decay is timed on every tick; its work tests the tick itself.
    timed_step(timings, &SystemTimings::decay, [&] { decay_system(world, tick); });
    // Must stay ahead of the zones: on tick 100 both gates are open, and a plant that ripens in
    // this step is already Harvestable when the harvest zones look for it.
    if (gates.growth) timed_step(timings, &SystemTimings::growth, [&] { growth::growth_system(world); });
    if (gates.zones) {
        timed_step(timings, &SystemTimings::harvest_z, [&] { zones::harvest_zone_system(world); });
        timed_step(timings, &SystemTimings::haul_z, [&] { zones::haul_zone_system(world, state.zone_walks); });
        timed_step(timings, &SystemTimings::forestry_z, [&] { zones::forestry_zone_system(world, state.zone_walks); });
    }
    timed_step(timings, &SystemTimings::bcast, [&] { broadcast::broadcast_system(world, connections, state.broadcast); });

    // The state updates are queued already, so every connection receives them before the clock.
    if (gates.world_clock) {
        const ServerMessage clock = ServerMessage::WorldClock{tick};
        for (const auto& entry : connections.connections) connections.send_to(entry.first, clock);
    }

    // Counts calls, not tick numbers: if the first call is tick 1234, the clock goes out at tick
    // 1400 but the window closes on tick 1433.
    if (auto window = count_call(timings)) close_window(tick, *window, state);
}

void close_window(std::uint64_t tick, const SystemTimings& window, State& state) {
    std::unordered_map<std::string, double> averages;
    for (auto& [label, ms] : step_averages_ms(window)) averages.emplace(std::move(label), ms);
    // Published before broadcast::close_window stages its figures, so the broadcast averages of
    // this window wait for the next publication.
    base::metrics::publish_window(state.metrics, std::move(averages), window.ticks);
    logging::write_line(systems_window_line(tick, window));
    broadcast::close_window(tick, state.broadcast.stats, state.metrics);
}

}  // namespace systems

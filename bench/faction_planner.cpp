// One pass of the faction planner (every faction's goals, sensors and directives) in worlds of 1 to
// 500 camps, each spawned as DebugSpawnFaction spawns it (its own island, three colonists, the
// required goals). The pass runs on every 20th tick, for all factions in the same tick, so its cost
// is what that tick takes on top of the others.
//
// A few passes run before the timed ones, so that the directives' first placements (zones,
// blueprints, plantings) are done and the timed passes are the steady state.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bundled_world.hpp"
#include "client_messages.hpp"
#include "commands/commands.hpp"
#include "connection_manager.hpp"
#include "events/events.hpp"
#include "faction/planner.hpp"
#include "log.hpp"
#include "world/game_world.hpp"

namespace {

void BM_FactionPlannerPass(benchmark::State& state) {
    logging::Capture quiet;
    Events events;
    events::register_all(events);
    GameWorld world(bundled_registry(), std::move(events), ChaCha12::from_seed_u64(11));
    ConnectionManager conns;
    auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    conns.register_connection(0, std::move(tx));
    OutboundItem item;
    for (int i = 0; i < state.range(0); ++i) {
        const ClientMessage spawn{ClientMessage::DebugSpawnFaction{fmt::format("npc:camp{}", i), 3}};
        commands::process_message(0, spawn, world, conns);
        while (rx.try_receive(item) == RecvStatus::Item) {
        }
    }
    std::uint64_t tick = 0;
    for (int warm = 0; warm < state.range(1); ++warm) faction::planner::faction_planner_system(world, tick += 20);
    for (auto _ : state) {
        faction::planner::faction_planner_system(world, tick += 20);
        state.PauseTiming();
        quiet.clear();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(world.world.size());
}
BENCHMARK(BM_FactionPlannerPass)->ArgsProduct({{1, 10, 100, 500}, {0, 1, 2, 3, 6}})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

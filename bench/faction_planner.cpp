// One pass of the faction planner (every faction's goals, sensors and directives) in worlds of 1 to
// 64 camps (the most a world holds), each spawned by DebugSpawnFaction (its own island, three
// colonists, the camp's goals). The pass runs on every 20th tick, for all factions in the same tick, so its cost
// is what that tick takes on top of the others.
//
//   BM_FactionPlannerFirstPass/<camps>: the pass right after spawning, which places every camp's
//                                       zones, blueprints and plantings.
//   BM_FactionPlannerPass/<camps>:      later passes (three run untimed first).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bundled_world.hpp"
#include "client_messages.hpp"
#include "commands/commands.hpp"
#include "connection_manager.hpp"
#include "faction/planner.hpp"
#include "log.hpp"
#include "world/game_world.hpp"

namespace {

// A world of `camps` spawned camps, and the tick of its last planner pass.
struct Camps {
    logging::Capture quiet;
    GameWorld world{bundled_registry(), all_events(), ChaCha12::from_seed_u64(11)};
    std::uint64_t tick = 0;

    // False when a camp was refused.
    bool founded = true;

    explicit Camps(std::int64_t camps) {
        ConnectionManager conns;
        auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        conns.register_connection(0, std::move(tx));
        OutboundItem item;
        for (std::int64_t i = 0; i < camps; ++i) {
            const ClientMessage spawn{ClientMessage::DebugSpawnFaction{fmt::format("npc:camp{}", i), 3}};
            commands::process_message(0, spawn, world, conns);
            while (rx.try_receive(item) == RecvStatus::Item) {
                const auto* reply = std::get_if<ServerMessage>(&item);
                founded = founded && reply && reply->get_if<ServerMessage::AreaState>();
            }
        }
    }

    void pass() {
        faction::planner::faction_planner_system(world, tick += 20);
        quiet.clear();
    }
};

// The first pass after the camps were spawned: every directive places what it lays out.
void BM_FactionPlannerFirstPass(benchmark::State& state) {
    std::unique_ptr<Camps> camps;
    for (auto _ : state) {
        state.PauseTiming();  // the worlds are built and torn down outside the timed part
        camps.reset();
        camps = std::make_unique<Camps>(state.range(0));
        if (!camps->founded) {
            state.SkipWithError("a camp was refused");
            break;
        }
        state.ResumeTiming();
        camps->pass();
    }
}
BENCHMARK(BM_FactionPlannerFirstPass)->Arg(1)->Arg(10)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond);

// Later passes, once the first placements are done.
void BM_FactionPlannerPass(benchmark::State& state) {
    Camps camps(state.range(0));
    if (!camps.founded) {
        state.SkipWithError("a camp was refused");
        return;
    }
    for (int warm = 0; warm < 3; ++warm) camps.pass();
    for (auto _ : state) camps.pass();
    state.counters["entities"] = static_cast<double>(camps.world.store.size());
}
BENCHMARK(BM_FactionPlannerPass)->Arg(1)->Arg(10)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

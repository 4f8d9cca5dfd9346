// One pass of the faction planner (every faction's goals, sensors and directives) in worlds of 1 to
// 500 camps, each spawned by DebugSpawnFaction (its own island, three colonists, the camp's goals).
// A world holds at most 64 camps; the 500-camp worlds show how the pass grows past that: their camps
// are spawned 64 at a time, the goals of those already there set aside meanwhile, so that the
// command's cap does not refuse them. The pass runs on every 20th tick, for all factions in the same
// tick, so its cost is what that tick takes on top of the others.
//
//   BM_FactionPlannerFirstPass/<camps>: the pass right after spawning, which places every camp's
//                                       zones, blueprints and plantings.
//   BM_FactionPlannerPass/<camps>:      later passes (three run untimed first). Counter slowest_ms:
//                                       the slowest of the measured passes.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/metrics.hpp"
#include "bundled_world.hpp"
#include "commands/save.hpp"
#include "client_messages.hpp"
#include "commands/commands.hpp"
#include "components/buildings.hpp"
#include "connections/connection_manager.hpp"
#include "faction/planner.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "world/core/game_world.hpp"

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
        base::metrics::MetricsState metrics;
        commands::SaveService saves{commands::no_save_folder()};
        auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        conns.register_connection(0, std::move(tx));
        OutboundItem item;
        // The goals of the camps spawned so far, set aside while more are spawned.
        std::vector<std::pair<EntityHandle, std::vector<FactionGoal>>> aside;
        const auto set_aside = [&] {
            world.store.each<FactionGoals>([&](EntityHandle e, FactionGoals& g) {
                if (!g.goals.empty()) aside.emplace_back(e, std::move(g.goals));
                g.goals.clear();
            });
        };
        for (std::int64_t i = 0; i < camps; ++i) {
            if (i % static_cast<std::int64_t>(base::limits::kMaxCamps) == 0) set_aside();
            // A connection holds a bounded number of rooms: one connection per batch of camps.
            const auto conn = static_cast<std::uint64_t>(i / static_cast<std::int64_t>(base::limits::kMaxCamps));
            if (i % static_cast<std::int64_t>(base::limits::kMaxCamps) == 0 && conn != 0) {
                auto [more_tx, more_rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
                conns.register_connection(conn, std::move(more_tx));
                extra_rx.push_back(std::move(more_rx));
            }
            auto& replies = conn == 0 ? rx : extra_rx.back();
            const ClientMessage spawn{ClientMessage::DebugSpawnFaction{fmt::format("npc:camp{}", i), 3}};
            commands::process_message(conn, spawn, world, conns, saves, metrics);
            bool answered = false;
            while (replies.try_receive(item) == RecvStatus::Item) {
                const auto* reply = std::get_if<ServerMessage>(&item);
                answered = answered || (reply && reply->get_if<ServerMessage::AreaState>());
            }
            founded = founded && answered;
        }
        set_aside();
        for (auto& [faction, goals] : aside) {
            if (auto* g = world.store.get<FactionGoals>(faction)) g->goals = std::move(goals);
        }
        quiet.clear();
    }
    std::vector<Receiver<OutboundItem>> extra_rx;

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
BENCHMARK(BM_FactionPlannerFirstPass)->Arg(1)->Arg(10)->Arg(64)->Arg(500)->Iterations(3)->Unit(benchmark::kMillisecond);

// Later passes, once the first placements are done.
void BM_FactionPlannerPass(benchmark::State& state) {
    Camps camps(state.range(0));
    if (!camps.founded) {
        state.SkipWithError("a camp was refused");
        return;
    }
    for (int warm = 0; warm < 3; ++warm) camps.pass();
    double slowest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        camps.pass();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        slowest = std::max(slowest, took.count());
    }
    state.counters["entities"] = static_cast<double>(camps.world.store.size());
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_FactionPlannerPass)->Arg(1)->Arg(10)->Arg(64)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

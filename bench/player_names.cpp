// What a Connect under a name never seen before costs the game loop as the world's factions grow:
// each new name founds a faction, and finding out that a name has none must not walk the others.
//
//   BM_ConnectNewNames/<factions>: 1,000 Connects of new names through commands::process_message,
//   in a world that ends with <factions> factions; the time is per name (items per second).
//
// The factions already in the world are made as Connect makes them (the five faction components,
// registered under the owner id), directly, so that building a world of 100,000 costs what it
// costs and not what 100,000 Connects cost. One untimed Connect before the timed ones lets the world
// settle whatever it derives from its factions.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/metrics.hpp"
#include "bundled_world.hpp"
#include "commands/save.hpp"
#include "client_messages.hpp"
#include "commands/commands.hpp"
#include "components/buildings.hpp"
#include "components/things.hpp"
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "world/core/game_world.hpp"

namespace {

constexpr int kTimedNames = 1000;

void BM_ConnectNewNames(benchmark::State& state) {
    const int factions = static_cast<int>(state.range(0));
    logging::Capture quiet;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<GameWorld>(bundled_registry(), all_events(), ChaCha12::from_seed_u64(7));
        ConnectionManager conns;
        base::metrics::MetricsState metrics;
        commands::SaveService saves{commands::no_save_folder()};
        auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        conns.register_connection(0, std::move(tx));
        for (int i = 0; i < factions - kTimedNames - 1; ++i) {
            const std::string owner = fmt::format("old{}", i);
            const EntityHandle e = world->store.spawn(Faction{owner, owner}, Owner{owner}, FactionGoals{},
                                                      FactionWorkOrders{}, PlannerState{0, {}});
            world->register_id(e, owner);
        }
        const auto drain = [&] {
            OutboundItem item;
            while (rx.try_receive(item) == RecvStatus::Item) {
            }
        };
        commands::process_message(0, ClientMessage{ClientMessage::Connect{"settle"}}, *world, conns, saves, metrics);
        drain();
        state.ResumeTiming();
        for (int i = 0; i < kTimedNames; ++i) {
            commands::process_message(0, ClientMessage{ClientMessage::Connect{fmt::format("new{}", i)}}, *world,
                                      conns, saves, metrics);
            if (i % 64 == 63) drain();  // the queue holds 256; the writer empties it in the server
        }
        state.PauseTiming();
        drain();
        quiet.clear();
        if (world->store.count<Faction>() != static_cast<std::size_t>(factions)) state.SkipWithError("name refused");
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTimedNames);
}

BENCHMARK(BM_ConnectNewNames)->Arg(25'000)->Arg(50'000)->Arg(75'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

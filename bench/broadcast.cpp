// The per-area broadcast step and the whole tick pipeline around it, for worlds of 1 to 1000
// islands with one subscriber each.
//
//   BM_BroadcastMovingPawns/<areas>: three pawns per area changed each tick (the usual tick).
//   BM_BroadcastEverything/<areas>:  every entity of every area changed (a tick after a big edit).
//   BM_RunSystemsIdle/<areas>:       the whole pipeline on a tick without changes.
//
// The subscriber queues are emptied inside the timed loop (one pop per update), which is cheap next
// to the snapshots and the encoding.

#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "connections/connection_manager.hpp"
#include "entity_types.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "systems/broadcast.hpp"
#include "systems/state.hpp"
#include "systems/systems.hpp"
#include "world/core/game_world.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPawnsPerArea = 3;
constexpr int kThingsPerArea = 60;  // trees, rocks, items standing on the island

struct BenchWorld {
    GameWorld world{Registry{}, Events{}, ChaCha12::from_seed_u64(3)};
    ConnectionManager conns;
    systems::State pipeline;
    std::vector<OutboundReceiver> receivers;
    std::vector<EntityHandle> pawns;
    std::vector<EntityHandle> all;

    explicit BenchWorld(int areas) {
        for (int a = 0; a < areas; ++a) {
            const std::string area = fmt::format("map_player{}", a);
            for (int i = 0; i < kPawnsPerArea; ++i) {
                auto e = world.spawn_raw(Position{i, i, area}, Render{1, 2, 1, 1, 3},
                                         Name{fmt::format("First{} Last{}", i, a), "First", "Last"},
                                         Pawn{100.0, "Idle"}, Owner{fmt::format("player{}", a)})
                             .first;
                pawns.push_back(e);
                all.push_back(e);
            }
            for (int i = 0; i < kThingsPerArea; ++i) {
                all.push_back(world.spawn_raw(Position{i % 48, i / 48 + 10, area}, Render{4, 5, 1, 1, 1},
                                              EntityType{"tree"}, Blocking{})
                                  .first);
            }
            auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
            const auto conn_id = static_cast<std::uint64_t>(a);
            conns.register_connection(conn_id, std::move(tx));
            conns.join_room(conn_id, area);
            receivers.push_back(std::move(rx));
        }
        systems::broadcast::broadcast_system(world, conns, pipeline.broadcast);
        drain();
    }

    void drain() {
        OutboundItem item;
        for (auto& rx : receivers) {
            while (rx.try_receive(item) == RecvStatus::Item) benchmark::DoNotOptimize(item);
        }
    }
};

void BM_BroadcastMovingPawns(benchmark::State& state) {
    logging::Capture quiet;  // registration lines
    BenchWorld w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (EntityHandle p : w.pawns) {
            w.world.patch<Position>(p, [](Position& pos) { pos.x ^= 1; });
        }
        systems::broadcast::broadcast_system(w.world, w.conns, w.pipeline.broadcast);
        w.drain();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.pawns.size()));
}
BENCHMARK(BM_BroadcastMovingPawns)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BroadcastEverything(benchmark::State& state) {
    logging::Capture quiet;
    BenchWorld w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (EntityHandle e : w.all) w.world.mark_view_changed(e, ComponentMask::all());
        systems::broadcast::broadcast_system(w.world, w.conns, w.pipeline.broadcast);
        w.drain();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.all.size()));
}
BENCHMARK(BM_BroadcastEverything)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_RunSystemsIdle(benchmark::State& state) {
    logging::Capture quiet;  // window lines every 200 calls
    BenchWorld w(static_cast<int>(state.range(0)));
    std::uint64_t tick = 1;
    for (auto _ : state) {
        systems::run_systems(w.world, w.conns, w.pipeline, tick++);
        w.drain();
    }
}
BENCHMARK(BM_RunSystemsIdle)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

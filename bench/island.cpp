// Island generation and the client view: a whole new island (terrain, forests, objects, three
// colonists) added to a world that already holds 0, 10 or 100 islands, and the snapshot of one
// colonist and of one tree. Uses the bundled data directory (the "data" link beside the binary).

#include <cstdint>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bundled_world.hpp"
#include "client_messages.hpp"
#include "events/blocking.hpp"
#include "events/movement_cost.hpp"
#include "registry/registry.hpp"
#include "server_messages.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/init.hpp"
#include "world/serialize.hpp"

namespace {

// The blocking and movement cost handlers are registered before the events are moved into the
// world, so they are in place for every island added later. The fixed seed gives each benchmark
// the same starting state.
GameWorld make_world(std::uint64_t seed) {
    Events events;
    events::blocking::register_handlers(events);
    events::movement_cost::register_handlers(events);
    return GameWorld(bundled_registry(), std::move(events), ChaCha12::from_seed_u64(seed));
}

void add_island(GameWorld& w, const std::string& owner) {
    const EntityHandle f = world::faction::find_or_create_faction(w, owner, owner);
    benchmark::DoNotOptimize(world::init::init_island(w, f, owner, owner, three_colonists()));
}

void BM_InitIsland(benchmark::State& state) {
    GameWorld w = make_world(1);
    const auto existing = static_cast<int>(state.range(0));
    // The "pre" names cannot clash with the "p0", "p1" of the timed loop, so each timed call gets
    // an owner of its own.
    for (int i = 0; i < existing; ++i) add_island(w, fmt::format("pre{}", i));
    std::uint64_t n = 0;
    // The world is not reset between iterations, so the argument is only the starting number: from
    // 10 islands, 50 iterations end at 60.
    for (auto _ : state) add_island(w, fmt::format("p{}", n++));
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_InitIsland)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_SerializeEntity(benchmark::State& state, bool colonist) {
    GameWorld w = make_world(2);
    add_island(w, "viewer");
    EntityHandle target{};
    if (colonist) {
        // front() needs at least one Pawn; the island just added brings three colonists.
        target = w.store.query<Pawn>().front();
    } else {
        // There is no early exit, so the last tree visited becomes the target.
        w.store.each<EntityType>([&](EntityHandle e, const EntityType& t) {
            if (t.id == "Tree") target = e;
        });
    }
    for (auto _ : state) {
        SerializedEntity s = world::serialize::serialize_entity(w, target);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK_CAPTURE(BM_SerializeEntity, colonist, true);
BENCHMARK_CAPTURE(BM_SerializeEntity, tree, false);

void BM_SerializeArea(benchmark::State& state) {
    GameWorld w = make_world(3);
    const auto islands = static_cast<int>(state.range(0));
    for (int i = 0; i < islands; ++i) add_island(w, fmt::format("p{}", i));
    std::size_t count = 0;
    for (auto _ : state) {
        // Asks only for the first island's area; the others just make the world around it larger.
        auto list = world::serialize::serialize_entities_in_area(w, "map_p0");
        // Overwritten, not summed: the world does not change in the loop, so the last size holds
        // for every call.
        count = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["entities"] = static_cast<double>(count);
}
BENCHMARK(BM_SerializeArea)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

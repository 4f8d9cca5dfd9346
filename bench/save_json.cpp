// The save document of a 500-island world (one island per player, three colonists each): building the
// snapshot, writing it, reading it back; beside them, on the same text, Boost.JSON's parse and
// serialize, for scale. Uses the bundled data directory (the "data" link beside the binary).

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/json/src.hpp>
#include <fmt/format.h>

#include "bundled_world.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/init.hpp"
#include "world/persistence/snapshot.hpp"

namespace {

// Both the player names and the island count follow from this number: i runs from 0 to 499, giving
// owners player0 to player499.
constexpr int kIslands = 500;

// The static local is built on the first call and then shared, read-only, by the benchmarks. The
// fixed seed makes each run measure the same generated world.
const GameWorld& islands_world() {
    static const GameWorld world = [] {
        GameWorld w(bundled_registry(), Events{}, ChaCha12::from_seed_u64(500));
        for (int i = 0; i < kIslands; ++i) {
            const std::string owner = fmt::format("player{}", i);
            world::init::init_island(w, world::faction::find_or_create_faction(w, owner, owner), owner, owner, three_colonists());
        }
        return w;
    }();
    return world;
}

// Taken once from the shared world; the first call also builds that world if nothing has asked for
// it yet.
const world::persistence::WorldSnapshot& snapshot() {
    static const world::persistence::WorldSnapshot s = world::persistence::snapshot_of(islands_world());
    return s;
}

// The first call may build world, snapshot and text in turn, so timed code must fetch it before
// its loop.
const std::string& document() {
    static const std::string text = world::persistence::write_document(snapshot());
    return text;
}

// Call this after the loop, when the clock has stopped, since it may build the document. Rates use
// the document's size even where no text is handled, so they compare directly: 10 iterations over
// 2,000,000 bytes report 20,000,000 bytes and a doc_MB of 2.
void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
    state.counters["doc_MB"] = static_cast<double>(document().size()) / 1e6;
    state.counters["entities"] = static_cast<double>(snapshot().entities.size());
}

void BM_SnapshotOfWorld(benchmark::State& state) {
    const GameWorld& world = islands_world();
    for (auto _ : state) benchmark::DoNotOptimize(world::persistence::snapshot_of(world));
    report(state);
}
BENCHMARK(BM_SnapshotOfWorld)->Unit(benchmark::kMillisecond);

void BM_WriteDocument(benchmark::State& state) {
    const world::persistence::WorldSnapshot& s = snapshot();
    for (auto _ : state) benchmark::DoNotOptimize(world::persistence::write_document(s));
    report(state);
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_BoostJsonSerialize(benchmark::State& state) {
    // Parsed ahead of the loop, so only serializing is timed.
    const boost::json::value tree = boost::json::parse(document());
    for (auto _ : state) benchmark::DoNotOptimize(boost::json::serialize(tree));
    report(state);
}
BENCHMARK(BM_BoostJsonSerialize)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto read = world::persistence::read_document(text);
        if (!read.ok()) state.SkipWithError(read.error().c_str());
        // The result is destroyed at the end of each pass, so freeing it is timed too, as with the
        // temporary tree in BM_BoostJsonParse.
        benchmark::DoNotOptimize(read);
    }
    report(state);
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

void BM_BoostJsonParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(text));
    report(state);
}
BENCHMARK(BM_BoostJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace

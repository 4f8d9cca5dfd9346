// Saving and loading a 500-island world (one island per player, three colonists each, the bundled
// data): how long a SaveGame stalls its tick (the document built, the folder and name found), the
// document alone, the file's write off the game loop (written, flushed, renamed), and the load of
// that document at start-up (reading it, restoring every entity, re-linking and the rebuild of the
// derived tables).

#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bundled_world.hpp"
#include "commands/save.hpp"
#include "world/faction.hpp"
#include "world/game_world.hpp"
#include "world/init.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/paths.hpp"
#include "world/persistence/save.hpp"

namespace {

constexpr int kIslands = 500;

GameWorld fresh_world(std::uint64_t seed) { return GameWorld(bundled_registry(), Events{}, ChaCha12::from_seed_u64(seed)); }

const GameWorld& islands_world() {
    static const GameWorld world = [] {
        GameWorld w = fresh_world(500);
        for (int i = 0; i < kIslands; ++i) {
            const std::string owner = fmt::format("player{}", i);
            init::init_island(w, faction::find_or_create_faction(w, owner, owner), owner, owner, three_colonists());
        }
        return w;
    }();
    return world;
}

const std::string& document() {
    static const std::string text = persistence::save_to_json(islands_world());
    return text;
}

void report(benchmark::State& state) {
    state.counters["doc_MB"] = static_cast<double>(document().size()) / 1e6;
    state.counters["entities"] = static_cast<double>(islands_world().size());
}

// What the SaveGame command costs the tick it runs in: the document, the folder and the name. The
// file is written afterwards, off the game loop (BM_WriteSaveFile).
void BM_SaveGameStall(benchmark::State& state) {
    const GameWorld& world = islands_world();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("voskel_bench_save_{}", ::getpid());
    for (auto _ : state) {
        auto save = persistence::prepare_save(world, dir);
        if (!save.ok()) state.SkipWithError(commands::save_failure_text(save.error()).c_str());
        benchmark::DoNotOptimize(save);
        // The copy is dropped by the writing thread, not in the tick.
        state.PauseTiming();
        { auto gone = std::move(save); }
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
    report(state);
}
BENCHMARK(BM_SaveGameStall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveToJson(benchmark::State& state) {
    const GameWorld& world = islands_world();
    for (auto _ : state) benchmark::DoNotOptimize(persistence::save_to_json(world));
    report(state);
}
BENCHMARK(BM_SaveToJson)->Unit(benchmark::kMillisecond);

// The file alone: the document written into a new file, flushed to disk, renamed over the save's name.
void BM_WriteSaveFile(benchmark::State& state) {
    const std::string& text = document();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("voskel_bench_file_{}", ::getpid());
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        auto written = persistence::write_file_atomically(dir, "world-bench.json", text);
        if (!written.ok()) state.SkipWithError(commands::save_failure_text(written.error()).c_str());
    }
    std::filesystem::remove_all(dir);
    report(state);
}
BENCHMARK(BM_WriteSaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load at start-up, into a world just built around the registry.
void BM_LoadFromJson(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        state.PauseTiming();
        GameWorld world = fresh_world(7);
        state.ResumeTiming();
        auto loaded = persistence::load_from_json(world, text);
        if (!loaded.ok()) state.SkipWithError(loaded.error().c_str());
        benchmark::DoNotOptimize(world);
        state.PauseTiming();
        // Dropping the world is not part of the load.
        { GameWorld gone = std::move(world); }
        state.ResumeTiming();
    }
    report(state);
}
BENCHMARK(BM_LoadFromJson)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

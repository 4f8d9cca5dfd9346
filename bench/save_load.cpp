// Saving and loading a 500-island world (one island per player, three colonists each, the bundled
// data): the document alone, the file's write off the game loop (written, flushed, renamed), and the
// load of that document at start-up (reading it, restoring every entity, re-linking and the rebuild
// of the derived tables).
//
// And how long a SaveGame stalls its tick (the world copied, the folder and name found), in worlds
// of growing size built as a crowd of clients builds them: islands of two colonists each, and one
// island in fifty filled by a name of its own to every bound of its area (zones of every kind,
// planting sites, blueprints), through the commands a client sends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/metrics.hpp"
#include "bundled_world.hpp"
#include "client_messages.hpp"
#include "commands/save.hpp"
#include "commands/commands.hpp"
#include "components/zone.hpp"
#include "connections/connection_manager.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "world/actions.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/init.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/paths.hpp"
#include "world/persistence/save.hpp"
#include "world/persistence/snapshot.hpp"

namespace {

constexpr int kIslands = 500;

GameWorld fresh_world(std::uint64_t seed) { return GameWorld(bundled_registry(), Events{}, ChaCha12::from_seed_u64(seed)); }

const GameWorld& islands_world() {
    static const GameWorld world = [] {
        GameWorld w = fresh_world(500);
        for (int i = 0; i < kIslands; ++i) {
            const std::string owner = fmt::format("player{}", i);
            world::init::init_island(w, world::faction::find_or_create_faction(w, owner, owner), owner, owner, three_colonists());
        }
        return w;
    }();
    return world;
}

const std::string& document() {
    static const std::string text = world::persistence::save_to_json(islands_world());
    return text;
}

void report(benchmark::State& state) {
    state.counters["doc_MB"] = static_cast<double>(document().size()) / 1e6;
    state.counters["entities"] = static_cast<double>(islands_world().store.size());
}

// A world as a crowd of clients builds it, through the commands: `islands` players embarked with two
// colonists each, then every fiftieth island filled by a name of its own, subscribed to it, to every
// bound of its area, as far as the world's bound of placed things allows.
class CrowdedWorld {
public:
    explicit CrowdedWorld(int islands)
        : world_(std::make_unique<GameWorld>(bundled_registry(), all_events(), ChaCha12::from_seed_u64(50))) {
        const std::vector<ColonistSetup> two{{"Ada", "One", 10, 2}, {"Bo", "Two", 10, 2}};
        for (int i = 0; i < islands; ++i) {
            const std::uint64_t conn = open();
            run(conn, ClientMessage::Connect{fmt::format("p{}", i)});
            run(conn, ClientMessage::InitializeNewPlayer{"", two});
        }
        for (int i = 0; i < islands; i += kFilledEvery) fill(i);
    }

    const GameWorld& world() const { return *world_; }

private:
    static constexpr int kFilledEvery = 50;
    static constexpr std::int32_t kWidth = 48, kHeight = 36;  // an island's size

    std::uint64_t open() {
        const auto conn = static_cast<std::uint64_t>(receivers_.size());
        auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        connections_.register_connection(conn, std::move(tx));
        receivers_.push_back(std::move(rx));
        return conn;
    }

    void run(std::uint64_t conn, ClientMessage::Value message) {
        commands::process_message(conn, ClientMessage{std::move(message)}, *world_, connections_, saves_, metrics_);
        OutboundItem item;
        while (receivers_[conn].try_receive(item) == RecvStatus::Item) {
        }
        quiet_.clear();
    }

    void fill(int island) {
        const std::uint64_t conn = open();
        const std::string area = world::actions::find_player_area(*world_, fmt::format("p{}", island)).value_or("");
        run(conn, ClientMessage::Connect{fmt::format("filler{}", island)});
        run(conn, ClientMessage::SubscribeToArea{area});
        constexpr ZoneType kTypes[] = {ZoneType::Forestry, ZoneType::Harvest, ZoneType::Haul, ZoneType::Stockpile};
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(base::limits::kMaxZonesPerArea); ++i) {
            const std::int32_t x = (i * 7 + island) % kWidth, y = (i * 5 + island) % kHeight;
            run(conn, ClientMessage::CreateZone{area, x, y, static_cast<std::uint32_t>(kWidth - x),
                                                static_cast<std::uint32_t>(kHeight - y), kTypes[i % 4], true});
        }
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(base::limits::kMaxPlantingSitesPerArea); ++i) {
            run(conn, ClientMessage::CreatePlanting{area, "PlantedTree", i % kWidth, (i / kWidth + island) % kHeight});
        }
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(base::limits::kMaxBlueprintsPerArea); ++i) {
            run(conn, ClientMessage::CreateConstruction{area, "Workbench", i % (kWidth - 1),
                                                        (i / (kWidth - 1) + island) % kHeight, std::nullopt});
        }
    }

    logging::Capture quiet_;  // the commands' own lines
    std::unique_ptr<GameWorld> world_;
    ConnectionManager connections_;
    base::metrics::MetricsState metrics_;
    commands::SaveService saves_{commands::no_save_folder()};
    std::vector<OutboundReceiver> receivers_;
};

const GameWorld& crowded_world(int islands) { return kept_world<CrowdedWorld>(islands).world(); }

// What the SaveGame command costs the tick it runs in: the world's copy, the folder and the name.
// The document and the file are written afterwards, off the game loop (BM_SaveToJson,
// BM_WriteSaveFile).
void BM_SaveGameStall(benchmark::State& state) {
    const GameWorld& world = crowded_world(static_cast<int>(state.range(0)));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("voskel_bench_save_{}", ::getpid());
    for (auto _ : state) {
        auto save = world::persistence::prepare_save(world, dir);
        if (!save.ok()) state.SkipWithError(commands::save_failure_text(save.error()).c_str());
        benchmark::DoNotOptimize(save);
        // The copy is dropped by the writing thread, not in the tick.
        state.PauseTiming();
        { auto gone = std::move(save); }
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
    state.counters["entities"] = static_cast<double>(world.store.size());
}
BENCHMARK(BM_SaveGameStall)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveToJson(benchmark::State& state) {
    const GameWorld& world = islands_world();
    for (auto _ : state) benchmark::DoNotOptimize(world::persistence::save_to_json(world));
    report(state);
}
BENCHMARK(BM_SaveToJson)->Unit(benchmark::kMillisecond);

// The file alone: the document written into a new file, flushed to disk, renamed over the save's name.
void BM_WriteSaveFile(benchmark::State& state) {
    const std::string& text = document();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("voskel_bench_file_{}", ::getpid());
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        auto written = world::persistence::write_file_atomically(dir, "world-bench.json", text);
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
        auto loaded = world::persistence::load_from_json(world, text);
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

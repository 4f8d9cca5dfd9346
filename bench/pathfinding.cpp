// Path search on an island-sized map (48 x 36): a long path across the island, a short hop, and an
// unreachable goal (a one-tile islet), which makes the search close every tile of the island first.
// The same on an island made by the game's own generator from the bundled data (run from the build
// directory, which links data/ beside the binaries, or name the data directory in VOSKEL_DATA_DIR).
// And a short path on each of many islands in turn.

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "components/place.hpp"
#include "events/blocking.hpp"
#include "events/movement_cost.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/init.hpp"
#include "world/pathfinding.hpp"

namespace {

constexpr std::uint32_t kW = 48, kH = 36;

// An island of `scale` times the usual size: land is an ellipse inside a water border, with a scattering
// of blocked tiles (trees, rocks) and a few movement-cost tiles; the corner tile (w - 3, h - 3) is a
// one-tile islet that no walker can reach.
void add_island(Cartographer& c, const std::string& id, std::uint32_t scale) {
    const std::uint32_t w = kW * scale, h = kH * scale;
    Carte& m = c.create_map(id, w, h);
    std::uint32_t seed = 7;
    auto next = [&] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, rx = w / 2.0 - 3.0, ry = h / 2.0 - 3.0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const double dx = (static_cast<double>(x) - cx) / rx, dy = (static_cast<double>(y) - cy) / ry;
            const bool land = dx * dx + dy * dy <= 1.0;
            m.grid[y][x] = land ? TileKind::Grass : TileKind::Water;
            if (!land) continue;
            const auto r = next() % 100;
            if (r < 10) c.insert_blocked(id, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            else if (r < 15) c.set_movement_cost(id, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 10);
        }
    }
    m.grid[h - 3][w - 3] = TileKind::Grass;
}

void clear_tile(Cartographer& c, const std::string& id, TilePos t) {
    c.set_blocking(id, t.first, t.second);
    c.clear_movement_cost(id, t.first, t.second);
}

Cartographer make_island() {
    Cartographer c;
    add_island(c, "map_bench", 1);
    for (TilePos t : {TilePos{4, 17}, TilePos{43, 18}, TilePos{24, 4}, TilePos{23, 31}, TilePos{24, 17}})
        clear_tile(c, "map_bench", t);
    return c;
}

const Cartographer& island() {
    static const Cartographer c = make_island();
    return c;
}

void BM_FindPathLong(benchmark::State& state) {
    const Cartographer& c = island();
    if (world::pathfinding::find_path({4, 17}, {43, 18}, "map_bench", c).empty()) std::abort();
    for (auto _ : state) {
        auto p = world::pathfinding::find_path({4, 17}, {43, 18}, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_FindPathLong);

void BM_FindPathAcross(benchmark::State& state) {
    const Cartographer& c = island();
    if (world::pathfinding::find_path({24, 4}, {23, 31}, "map_bench", c).empty()) std::abort();
    for (auto _ : state) {
        auto p = world::pathfinding::find_path({24, 4}, {23, 31}, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_FindPathAcross);

void BM_FindPathShortHop(benchmark::State& state) {
    const Cartographer& c = island();
    for (auto _ : state) {
        auto p = world::pathfinding::find_path({24, 17}, {27, 18}, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_FindPathShortHop);

void BM_FindPathUnreachable(benchmark::State& state) {
    const Cartographer& c = island();
    if (!world::pathfinding::find_path({24, 17}, {45, 33}, "map_bench", c).empty()) std::abort();
    for (auto _ : state) {
        auto p = world::pathfinding::find_path({24, 17}, {45, 33}, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_FindPathUnreachable);

// The same unreachable goal from 35 start tiles taken in turn around the centre. Repeating one search
// lets the processor learn its branches (about half the time of a fresh search); a walker in the game
// rarely repeats the search just made, so this is the figure to read.
void BM_FindPathUnreachableVariedStart(benchmark::State& state) {
    const Cartographer& c = island();
    std::uint32_t i = 0;
    for (auto _ : state) {
        const TilePos start{static_cast<std::int32_t>(21 + i % 7), static_cast<std::int32_t>(15 + (i / 7) % 5)};
        auto p = world::pathfinding::find_path(start, {45, 33}, "map_bench", c);
        if (!p.empty()) std::abort();
        ++i;
    }
}
BENCHMARK(BM_FindPathUnreachableVariedStart);

// The unreachable goal right after a blocked tile has changed, so the map's walking groups are worked
// out again first: the cost of a search on a map that changes between every two searches.
void BM_FindPathUnreachableAfterTileChange(benchmark::State& state) {
    Cartographer c = make_island();
    bool blocked = false;
    for (auto _ : state) {
        blocked = !blocked;
        if (blocked) c.insert_blocked("map_bench", 10, 10);
        else c.set_blocking("map_bench", 10, 10);
        auto p = world::pathfinding::find_path({24, 17}, {45, 33}, "map_bench", c);
        if (!p.empty()) std::abort();
    }
}
BENCHMARK(BM_FindPathUnreachableAfterTileChange);

// The unreachable goal on islands of 1, 2 and 4 times the usual size (every reachable tile closed), and
// among 1000 other islands in the same store (the area look-up is one hash probe whatever their number).
void BM_FindPathUnreachableScaled(benchmark::State& state) {
    const auto scale = static_cast<std::uint32_t>(state.range(0));
    const auto others = static_cast<int>(state.range(1));
    Cartographer c;
    for (int i = 0; i < others; ++i) add_island(c, "map_other" + std::to_string(i), 1);
    add_island(c, "map_bench", scale);
    const TilePos start{static_cast<std::int32_t>(kW * scale / 2), static_cast<std::int32_t>(kH * scale / 2)};
    const TilePos goal{static_cast<std::int32_t>(kW * scale - 3), static_cast<std::int32_t>(kH * scale - 3)};
    clear_tile(c, "map_bench", start);
    if (!world::pathfinding::find_path(start, goal, "map_bench", c).empty()) std::abort();
    for (auto _ : state) {
        auto p = world::pathfinding::find_path(start, goal, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["tiles"] = static_cast<double>(kW * kH * scale * scale);
}
BENCHMARK(BM_FindPathUnreachableScaled)->Args({1, 0})->Args({2, 0})->Args({4, 0})->Args({1, 1000});

// A short path (six tiles across the middle) on each of 1, 100 or 1000 islands of one store in turn, the
// way a tick of many islands searches: each search finds its island's map away from the processor.
void BM_FindPathEachIsland(benchmark::State& state) {
    const auto islands = static_cast<int>(state.range(0));
    Cartographer c;
    std::vector<std::string> ids;
    for (int i = 0; i < islands; ++i) {
        ids.push_back("map_island" + std::to_string(i));
        add_island(c, ids.back(), 1);
    }
    const TilePos start{kW / 2 - 3, kH / 2}, goal{kW / 2 + 3, kH / 2};
    for (const std::string& id : ids) {
        clear_tile(c, id, start);
        clear_tile(c, id, goal);
        if (world::pathfinding::find_path(start, goal, id, c).empty()) std::abort();
    }
    std::size_t next = 0;
    for (auto _ : state) {
        auto p = world::pathfinding::find_path(start, goal, ids[next], c);
        next = next + 1 == ids.size() ? 0 : next + 1;
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_FindPathEachIsland)->Arg(1)->Arg(100)->Arg(1000);

// A generated island: the start is the first colonist's tile; the long path goes to the reachable
// tile farthest from it; the unreachable goal is a land tile far away whose eight neighbours are blocked.
struct GeneratedIsland {
    std::optional<GameWorld> world;
    std::string area;
    TilePos start{12, 15};
    TilePos far_goal{0, 0};
    TilePos walled_goal{0, 0};
    std::string error;
};

const GeneratedIsland& generated_island() {
    static const GeneratedIsland island = [] {
        GeneratedIsland g;
        const char* dir = std::getenv("VOSKEL_DATA_DIR");
        auto registry = Registry::try_load(dir != nullptr && *dir != '\0' ? dir : "data");
        if (!registry) {
            g.error = registry.error();
            return g;
        }
        Events events;
        events::blocking::register_handlers(events);
        events::movement_cost::register_handlers(events);
        g.world.emplace(std::move(registry).value(), std::move(events), ChaCha12::from_seed_u64(2024));
        GameWorld& w = *g.world;
        const EntityHandle faction = world::faction::find_or_create_faction(w, "bench", "bench");
        g.area = world::init::init_island(w, faction, "bench", "bench", IslandColonists{IslandColonists::Chosen{{{"A", "B", 10, 1}}}});
        const Cartographer& c = w.cartographer();
        std::int64_t best = -1;
        for (std::int32_t y = 0; y < 36; ++y)
            for (std::int32_t x = 0; x < 48; ++x) {
                const std::int64_t d = std::max(std::abs(x - g.start.first), std::abs(y - g.start.second));
                if (d > best && !world::pathfinding::find_path(g.start, {x, y}, g.area, c).empty()) {
                    best = d;
                    g.far_goal = {x, y};
                }
            }
        g.walled_goal = g.far_goal;
        for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dx = -1; dx <= 1; ++dx)
                if (dx || dy) w.cartographer().insert_blocked(g.area, g.far_goal.first + dx, g.far_goal.second + dy);
        // The long path then ends next to the wall.
        for (std::int32_t y = 0; y < 36; ++y)
            for (std::int32_t x = 0; x < 48; ++x)
                if (std::max(std::abs(x - g.walled_goal.first), std::abs(y - g.walled_goal.second)) == 2 &&
                    !world::pathfinding::find_path(g.start, {x, y}, g.area, c).empty())
                    g.far_goal = {x, y};
        return g;
    }();
    return island;
}

void BM_GeneratedIslandLongPath(benchmark::State& state) {
    const GeneratedIsland& g = generated_island();
    if (!g.world) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    for (auto _ : state) {
        auto p = world::pathfinding::find_path(g.start, g.far_goal, g.area, g.world->cartographer());
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["steps"] =
        static_cast<double>(world::pathfinding::find_path(g.start, g.far_goal, g.area, g.world->cartographer()).size());
}
BENCHMARK(BM_GeneratedIslandLongPath);

void BM_GeneratedIslandUnreachable(benchmark::State& state) {
    const GeneratedIsland& g = generated_island();
    if (!g.world) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    if (!world::pathfinding::find_path(g.start, g.walled_goal, g.area, g.world->cartographer()).empty()) std::abort();
    for (auto _ : state) {
        auto p = world::pathfinding::find_path(g.start, g.walled_goal, g.area, g.world->cartographer());
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_GeneratedIslandUnreachable);

// The walled goal of the generated island from every land tile near the colonist's, taken in turn.
void BM_GeneratedIslandUnreachableVariedStart(benchmark::State& state) {
    const GeneratedIsland& g = generated_island();
    if (!g.world) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    std::vector<TilePos> starts;
    for (std::int32_t dy = -3; dy <= 3; ++dy)
        for (std::int32_t dx = -3; dx <= 3; ++dx) {
            const TilePos t{g.start.first + dx, g.start.second + dy};
            if (!g.world->cartographer().is_blocking(g.area, t.first, t.second)) starts.push_back(t);
        }
    std::size_t i = 0;
    for (auto _ : state) {
        auto p = world::pathfinding::find_path(starts[i % starts.size()], g.walled_goal, g.area, g.world->cartographer());
        if (!p.empty()) std::abort();
        ++i;
    }
}
BENCHMARK(BM_GeneratedIslandUnreachableVariedStart);

void BM_IsBlocking(benchmark::State& state) {
    const Cartographer& c = island();
    std::int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.is_blocking("map_bench", i % 48, (i / 48) % 36));
        ++i;
    }
}
BENCHMARK(BM_IsBlocking);

}  // namespace

// Path search on an island-sized map (48 x 36): a long path across the island, a short hop, and an
// unreachable goal (a one-tile islet), which makes the search close every tile of the island first.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "utils/pathfinding.hpp"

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
    if (pathfinding::find_path({4, 17}, {43, 18}, "map_bench", c).empty()) std::abort();
    for (auto _ : state) {
        auto p = pathfinding::find_path({4, 17}, {43, 18}, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_FindPathLong);

void BM_FindPathAcross(benchmark::State& state) {
    const Cartographer& c = island();
    if (pathfinding::find_path({24, 4}, {23, 31}, "map_bench", c).empty()) std::abort();
    for (auto _ : state) {
        auto p = pathfinding::find_path({24, 4}, {23, 31}, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_FindPathAcross);

void BM_FindPathShortHop(benchmark::State& state) {
    const Cartographer& c = island();
    for (auto _ : state) {
        auto p = pathfinding::find_path({24, 17}, {27, 18}, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_FindPathShortHop);

void BM_FindPathUnreachable(benchmark::State& state) {
    const Cartographer& c = island();
    if (!pathfinding::find_path({24, 17}, {45, 33}, "map_bench", c).empty()) std::abort();
    for (auto _ : state) {
        auto p = pathfinding::find_path({24, 17}, {45, 33}, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_FindPathUnreachable);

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
    if (!pathfinding::find_path(start, goal, "map_bench", c).empty()) std::abort();
    for (auto _ : state) {
        auto p = pathfinding::find_path(start, goal, "map_bench", c);
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["tiles"] = static_cast<double>(kW * kH * scale * scale);
}
BENCHMARK(BM_FindPathUnreachableScaled)->Args({1, 0})->Args({2, 0})->Args({4, 0})->Args({1, 1000});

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

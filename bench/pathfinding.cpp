// Path search on an island-sized map (48 x 36): a long path across the island, a short hop, and an
// unreachable goal (a one-tile islet), which makes the search close every tile of the island first.

#include <cstdint>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "utils/pathfinding.hpp"

namespace {

constexpr std::uint32_t kW = 48, kH = 36;

// Land is an ellipse inside a water border, with a scattering of blocked tiles (trees, rocks) and a
// few movement-cost tiles; (45, 33) is a one-tile islet that no walker can reach.
Cartographer make_island() {
    Cartographer c;
    Carte& m = c.create_map("map_bench", kW, kH);
    std::uint32_t seed = 7;
    auto next = [&] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
            const double dx = (static_cast<double>(x) - 23.5) / 21.0, dy = (static_cast<double>(y) - 17.5) / 15.0;
            const bool land = dx * dx + dy * dy <= 1.0;
            m.grid[y][x] = land ? TileKind::Grass : TileKind::Water;
            if (!land) continue;
            const auto r = next() % 100;
            if (r < 10) c.insert_blocked("map_bench", static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            else if (r < 15) c.set_movement_cost("map_bench", static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 10);
        }
    }
    m.grid[33][45] = TileKind::Grass;
    for (auto [x, y] : {TilePos{4, 17}, TilePos{43, 18}, TilePos{24, 4}, TilePos{23, 31}}) {
        c.set_blocking("map_bench", x, y);
        c.clear_movement_cost("map_bench", x, y);
    }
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

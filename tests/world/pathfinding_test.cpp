#include "components/place.hpp"
#include "world/pathfinding.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/reference_path.hpp"

namespace {

using Path = std::vector<TilePos>;

struct PathCase {
    const char* name;
    std::uint32_t width, height;
    std::vector<TilePos> blocked;
    std::vector<TilePos> water;
    std::vector<std::pair<TilePos, std::uint32_t>> costs;
    TilePos start, goal;
    Path expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathExamples : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathExamples, ReturnsTheSelectedPath) {
    const PathCase& c = GetParam();
    Cartographer carto;
    Carte& m = carto.create_map("A", c.width, c.height);
    for (auto [x, y] : c.water) m.grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = TileKind::Water;
    for (auto [x, y] : c.blocked) carto.insert_blocked("A", x, y);
    for (auto [t, cost] : c.costs) carto.set_movement_cost("A", t.first, t.second, cost);
    EXPECT_EQ(world::pathfinding::find_path(c.start, c.goal, "A", carto), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PathExamples,
    ::testing::Values(
        PathCase{"Adjacent", 10, 10, {}, {}, {}, {0, 0}, {1, 0}, {{1, 0}}},
        PathCase{"OpenTieBreakRight", 10, 10, {}, {}, {}, {0, 0}, {3, 1}, {{1, 0}, {2, 0}, {3, 1}}},
        PathCase{"OpenTieBreakLeft", 10, 10, {}, {}, {}, {5, 5}, {2, 4}, {{4, 4}, {3, 4}, {2, 4}}},
        PathCase{"AroundBlockedTile", 5, 5, {{1, 0}}, {}, {}, {0, 0}, {2, 0}, {{1, 1}, {2, 0}}},
        PathCase{"DiagonalPastOneCorner", 5, 5, {{1, 0}}, {}, {}, {0, 0}, {1, 1}, {{1, 1}}},
        PathCase{"DiagonalBetweenTwoBlockedCorners", 5, 5, {{1, 0}, {0, 1}}, {}, {}, {0, 0}, {1, 1}, {}},
        PathCase{"AroundCostlyTile", 5, 3, {}, {}, {{{2, 1}, 100}}, {0, 1}, {4, 1}, {{1, 1}, {2, 2}, {3, 1}, {4, 1}}},
        PathCase{"ThroughCostlyTileWhenNoWayAround", 5, 3, {}, {{2, 0}, {2, 2}}, {{{2, 1}, 100}}, {0, 1}, {4, 1},
                 {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        PathCase{"WaterCornersCountAsBlocking", 5, 5, {}, {{1, 0}, {0, 1}}, {}, {0, 0}, {1, 1}, {}},
        PathCase{"StartEqualsGoal", 5, 5, {}, {}, {}, {2, 2}, {2, 2}, {}},
        PathCase{"StartEqualsGoalOnBlockedTile", 5, 5, {{2, 2}}, {}, {}, {2, 2}, {2, 2}, {}},
        PathCase{"GoalBlocked", 5, 5, {{3, 3}}, {}, {}, {0, 0}, {3, 3}, {}},
        PathCase{"GoalWater", 5, 5, {}, {{3, 3}}, {}, {0, 0}, {3, 3}, {}},
        PathCase{"GoalOutsideMap", 5, 5, {}, {}, {}, {0, 0}, {5, 0}, {}},
        PathCase{"GoalNegative", 5, 5, {}, {}, {}, {0, 0}, {0, -1}, {}},
        PathCase{"GoalEnclosedByWater", 7, 7, {}, {{2, 2}, {3, 2}, {4, 2}, {2, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}, {},
                 {0, 0}, {3, 3}, {}},
        PathCase{"StartOnBlockedTileCanLeave", 5, 5, {{0, 0}}, {}, {}, {0, 0}, {2, 0}, {{1, 0}, {2, 0}}},
        PathCase{"StartOutsideMapNextToIt", 5, 5, {}, {}, {}, {-1, 0}, {1, 0}, {{0, 0}, {1, 0}}},
        PathCase{"StartFarOutsideMap", 5, 5, {}, {}, {}, {std::numeric_limits<std::int32_t>::min(), 0}, {1, 0}, {}},
        PathCase{"SaturatedCostIsImpassable", 5, 1, {}, {}, {{{2, 0}, 4294967295u}}, {0, 0}, {4, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindPath, HugeMovementCostsDoNotWrapAround) {
    // 10 + 10 + 4294967290 wraps to 14 in plain u32 arithmetic, which would make the costly column the
    // cheapest way; saturated sums keep it the most expensive one.
    Cartographer carto;
    carto.create_map("A", 5, 3);
    for (std::int32_t y = 0; y < 2; ++y) carto.set_movement_cost("A", 2, y, 4294967290u);
    const Path p = world::pathfinding::find_path({0, 1}, {4, 1}, "A", carto);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[1], (TilePos{2, 2}));
    EXPECT_EQ(p.back(), (TilePos{4, 1}));
}

TEST(FindPath, UnknownAreaGivesEmptyPath) {
    Cartographer carto;
    carto.create_map("A", 5, 5);
    EXPECT_TRUE(world::pathfinding::find_path({0, 0}, {1, 0}, "B", carto).empty());
}

TEST(FindPath, RepeatedSearchesOnDifferentMapsAreIndependent) {
    // The scratch state is shared between calls: a search must not see what an earlier one left behind.
    Cartographer carto;
    carto.create_map("big", 20, 20);
    carto.create_map("small", 3, 1);
    carto.insert_blocked("small", 1, 0);
    const Path big = world::pathfinding::find_path({0, 0}, {19, 19}, "big", carto);
    ASSERT_EQ(big.size(), 19u);
    EXPECT_TRUE(world::pathfinding::find_path({0, 0}, {2, 0}, "small", carto).empty());
    EXPECT_EQ(world::pathfinding::find_path({0, 0}, {19, 19}, "big", carto), big);
}

TEST(FindPath, PathCostMatchesOptimumOnRandomObstacles) {
    // Against an exhaustive Dijkstra over the same rules: the returned path must be one of the cheapest.
    Cartographer carto;
    const std::uint32_t w = 12, h = 9;
    carto.create_map("A", w, h);
    std::uint32_t seed = 12345;
    auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(h); ++y)
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(w); ++x) {
            const auto r = next() % 10;
            if (r < 2 && !(x == 0 && y == 0)) carto.insert_blocked("A", x, y);
            else if (r < 4) carto.set_movement_cost("A", x, y, next() % 30);
        }
    auto cost_of = [&](TilePos from, const Path& p) {
        std::uint64_t total = 0;
        for (TilePos t : p) {
            const bool diag = t.first != from.first && t.second != from.second;
            total += (diag ? 14 : 10) + carto.movement_cost("A", t.first, t.second).value_or(0);
            from = t;
        }
        return total;
    };
    // Dijkstra by repeated relaxation (tiny map).
    std::vector<std::uint64_t> dist(w * h, UINT64_MAX);
    dist[0] = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(h); ++y)
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(w); ++x) {
                const std::uint64_t d = dist[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
                if (d == UINT64_MAX) continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (!dx && !dy) continue;
                        const int nx = x + dx, ny = y + dy;
                        if (carto.is_blocking("A", nx, ny)) continue;
                        if (dx && dy && carto.is_blocking("A", nx, y) && carto.is_blocking("A", x, ny)) continue;
                        const std::uint64_t nd = d + (dx && dy ? 14 : 10) + carto.movement_cost("A", nx, ny).value_or(0);
                        auto& slot = dist[static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx)];
                        if (nd < slot) { slot = nd; changed = true; }
                    }
            }
    }
    int checked = 0;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(h); ++y)
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(w); ++x) {
            if (x == 0 && y == 0) continue;
            const Path p = world::pathfinding::find_path({0, 0}, {x, y}, "A", carto);
            const std::uint64_t best = dist[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
            if (best == UINT64_MAX || carto.is_blocking("A", x, y)) {
                EXPECT_TRUE(p.empty()) << x << "," << y;
                continue;
            }
            ASSERT_FALSE(p.empty()) << x << "," << y;
            EXPECT_EQ(p.back(), (TilePos{x, y}));
            EXPECT_EQ(cost_of({0, 0}, p), best) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 50);
}

TEST(OpenHeap, EqualKeysFollowTheHeapProcedure) {
    // Push f = 5, 5, 5, 5 with distinct tiles: [0, 1, 2, 3]. Popping 0 moves the right child (2) up on
    // the tie and puts the last node (3) into its place: [2, 1, 3]; then 2 leaves and 1 moves up, so the
    // pop order is 0, 2, 1, 3 (not the insertion order).
    world::pathfinding::OpenHeap heap;
    for (int i = 0; i < 4; ++i) heap.push(world::pathfinding::Node{i, 0, 0, 5});
    std::vector<int> order;
    while (!heap.empty()) order.push_back(heap.pop().x);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 3}));
}

TEST(OpenHeap, PopsInAscendingOrder) {
    world::pathfinding::OpenHeap heap;
    const std::uint32_t keys[] = {9, 3, 7, 1, 8, 2, 6, 4, 5, 0};
    for (std::uint32_t k : keys) heap.push(world::pathfinding::Node{0, 0, 0, k});
    std::vector<std::uint32_t> out;
    while (!heap.empty()) out.push_back(heap.pop().f);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Heuristic, OctileDistanceSaturates) {
    EXPECT_EQ(world::pathfinding::heuristic(0, 0, 3, 1), 14u + 20u);
    EXPECT_EQ(world::pathfinding::heuristic(5, 5, 2, 4), 14u + 20u);
    EXPECT_EQ(world::pathfinding::heuristic(-2147483648LL, 0, 2147483647LL, 0), std::numeric_limits<std::uint32_t>::max());
}

}  // namespace

namespace {

using pathfinding_reference::reference_path;

TEST(FindPath, SameTilesAsThePlainSearchOnRandomMaps) {
    // Small costs (many ties), blocked tiles, water and starts on blocked tiles, on maps of several
    // sizes searched one after the other (the scratch state carries over between calls), with tiles
    // changing between searches.
    std::uint32_t seed = 2024;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // Also written into one vector that still holds the answer before: the same tiles and no others.
    std::vector<TilePos> reused;
    for (int round = 0; round < 60; ++round) {
        Cartographer carto;
        const std::uint32_t w = 3 + next() % 14, h = 2 + next() % 11;
        Carte& m = carto.create_map("M", w, h);
        const unsigned density = next() % 4;  // 0: open map, 3: crowded
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const unsigned r = next() % 12;
                const auto xi = static_cast<std::int32_t>(x), yi = static_cast<std::int32_t>(y);
                if (r < density) carto.insert_blocked("M", xi, yi);
                else if (r < 2 * density) m.grid[y][x] = TileKind::Water;
                else if (r < 2 * density + 2) carto.set_movement_cost("M", xi, yi, next() % 3 * 4);
            }
        for (int q = 0; q < 25; ++q) {
            // Now and then a tile changes between two searches: blocked, freed, flooded or drained.
            const auto cx = static_cast<std::int32_t>(next() % w), cy = static_cast<std::int32_t>(next() % h);
            switch (next() % 8) {
                case 0: carto.insert_blocked("M", cx, cy); break;
                case 1: carto.set_blocking("M", cx, cy); break;
                case 2: m.grid[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)] = TileKind::Water; break;
                case 3: m.grid[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)] = TileKind::Stone; break;
                default: break;
            }
            const TilePos s{static_cast<std::int32_t>(next() % w), static_cast<std::int32_t>(next() % h)};
            const TilePos g{static_cast<std::int32_t>(next() % w), static_cast<std::int32_t>(next() % h)};
            const auto expected = reference_path(s, g, "M", carto);
            ASSERT_EQ(world::pathfinding::find_path(s, g, "M", carto), expected)
                << "round " << round << " from " << s.first << "," << s.second << " to " << g.first << "," << g.second;
            world::pathfinding::find_path_into(reused, s, g, "M", carto);
            ASSERT_EQ(reused, expected) << "into a used vector, round " << round << " query " << q;
        }
    }
}

}  // namespace

namespace {

TEST(FindPath, GoalBeyondAWallFollowsEveryChangeOfTheWall) {
    // A wall across the map: column 3 blocked in rows 0-2 and Water in rows 3-4.
    Cartographer carto;
    Carte& m = carto.create_map("A", 7, 5);
    for (std::int32_t y = 0; y < 3; ++y) carto.insert_blocked("A", 3, y);
    for (std::size_t y = 3; y < 5; ++y) m.grid[y][3] = TileKind::Water;
    EXPECT_TRUE(world::pathfinding::find_path({0, 2}, {6, 2}, "A", carto).empty());
    carto.set_blocking("A", 3, 1);  // a gap in the blocked part
    EXPECT_EQ(world::pathfinding::find_path({0, 1}, {6, 1}, "A", carto),
              (Path{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
    carto.insert_blocked("A", 3, 1);
    EXPECT_TRUE(world::pathfinding::find_path({0, 1}, {6, 1}, "A", carto).empty());
    m.grid[4][3] = TileKind::Sand;  // a gap in the water, made through the map itself
    EXPECT_EQ(world::pathfinding::find_path({0, 4}, {6, 4}, "A", carto),
              (Path{{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}));
    m.grid[4][3] = TileKind::Water;
    EXPECT_TRUE(world::pathfinding::find_path({0, 4}, {6, 4}, "A", carto).empty());
    carto.clear_blocked();
    EXPECT_EQ(world::pathfinding::find_path({0, 0}, {6, 0}, "A", carto).size(), 6u);
    carto.create_map("A", 7, 5);  // a fresh map, all Grass, nothing blocked
    EXPECT_EQ(world::pathfinding::find_path({0, 4}, {6, 4}, "A", carto).size(), 6u);
}

TEST(FindPath, StartOnABlockedTileReachesOnlyWhatItsFreeNeighboursReach) {
    // The start (2, 2) is blocked and stands in a blocked column between two halves; the right half
    // lies behind (3, 2), (3, 3) and (3, 4), and the diagonal step to (3, 1) has both side cells blocked.
    Cartographer carto;
    carto.create_map("A", 5, 5);
    for (std::int32_t y = 0; y < 5; ++y) carto.insert_blocked("A", 2, y);
    for (std::int32_t y = 2; y < 5; ++y) carto.insert_blocked("A", 3, y);
    EXPECT_EQ(world::pathfinding::find_path({2, 2}, {0, 2}, "A", carto), (Path{{1, 2}, {0, 2}}));
    EXPECT_TRUE(world::pathfinding::find_path({2, 2}, {3, 1}, "A", carto).empty());
    EXPECT_TRUE(world::pathfinding::find_path({2, 2}, {4, 0}, "A", carto).empty());
    carto.set_blocking("A", 3, 2);  // one free side cell opens the diagonal
    EXPECT_EQ(world::pathfinding::find_path({2, 2}, {3, 1}, "A", carto), (Path{{3, 1}}));
    EXPECT_EQ(world::pathfinding::find_path({2, 2}, {4, 0}, "A", carto), (Path{{3, 1}, {4, 0}}));
    // A start off the map steps onto it.
    EXPECT_EQ(world::pathfinding::find_path({-1, 2}, {0, 0}, "A", carto), (Path{{0, 1}, {0, 0}}));
}

TEST(WalkComponents, GroupsFollowTheCornerRule) {
    // (0, 0) and (1, 1) touch diagonally with both side cells blocked: two groups. Freeing one side
    // cell joins them.
    Cartographer carto;
    Carte& m = carto.create_map("A", 2, 2);
    carto.insert_blocked("A", 1, 0);
    m.grid[1][0] = TileKind::Water;
    const std::uint32_t* g = carto.walk_components("A");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g[1], 0u);
    EXPECT_EQ(g[2], 0u);
    EXPECT_NE(g[0], 0u);
    EXPECT_NE(g[3], 0u);
    EXPECT_NE(g[0], g[3]);
    carto.set_blocking("A", 1, 0);
    g = carto.walk_components("A");
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(g[0], g[3]);
    EXPECT_EQ(carto.walk_components("B"), nullptr);
}

TEST(Route, BreadthFirstOverTheEdgesInStoredOrder) {
    Cartographer c;
    for (const char* a : {"a", "b", "c", "d"}) c.create_map(a, 5, 5);
    c.add_portal("a", {1, 1}, "b", {2, 2});
    c.add_portal("c", {3, 3}, "b", {4, 4});  // stored with b second: walked from b it leaves through (4, 4)
    c.add_portal("a", {0, 0}, "d", {0, 0});
    c.add_portal("d", {1, 1}, "c", {1, 1});  // a-d-c is as short as a-b-c but found later
    const auto route = world::pathfinding::find_route(c, "a", "c");
    ASSERT_TRUE(route);
    const std::vector<world::pathfinding::RouteHop> expected{{"a", {1, 1}, "b", {2, 2}}, {"b", {4, 4}, "c", {3, 3}}};
    EXPECT_EQ(*route, expected);
    EXPECT_FALSE(world::pathfinding::find_route(c, "a", "e"));
}

}  // namespace

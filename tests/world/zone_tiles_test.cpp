/*
 * Checks the half-open rectangle test and the clipped tile walk, the latter against a small 4 by 3
 * map. The walk cases gather visited tiles into a vector, so order is compared as well as
 * membership; the last test counts calls instead, to pin down early stopping.
 */
#include "world/zone_tiles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "world/cartographer.hpp"

namespace {

TEST(RectContains, HalfOpenIn64Bits) {
    struct Case {
        TileRect rect;
        std::int32_t x, y;
        bool inside;
    };
    // Right and bottom edges are excluded: x 2 with width 2 covers 2 and 3, not 4. Zero width
    // contains nothing.
    const Case cases[] = {
        {{2, 3, 2, 2}, 2, 3, true},   {{2, 3, 2, 2}, 3, 4, true},  {{2, 3, 2, 2}, 4, 3, false},
        {{2, 3, 2, 2}, 2, 5, false},  {{2, 3, 2, 2}, 1, 3, false}, {{2, 3, 0, 2}, 2, 3, false},
        {{-10, 0, 4000000000u, 1}, INT32_MAX, 0, true},  // x + width lies beyond the 32-bit range
        {{INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX}, INT32_MAX, INT32_MAX, true},
        {{INT32_MIN, 0, 1, 1}, INT32_MAX, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rect_contains(c.rect, c.x, c.y), c.inside) << c.rect.x << "+" << c.rect.width << " " << c.x;
    }
}

std::vector<TilePos> walk(const Cartographer& c, const char* area, TileRect rect) {
    std::vector<TilePos> out;
    // This visitor returns nothing, so it never asks the walk to stop.
    for_each_tile_in_map(c, area, rect, [&](std::int32_t x, std::int32_t y) { out.emplace_back(x, y); });
    return out;
}

TEST(ForEachTileInMap, RowsFromTheTopLeftToRightClippedToTheMap) {
    Cartographer c;
    c.create_map("A", 4, 3);
    using Tiles = std::vector<TilePos>;
    EXPECT_EQ(walk(c, "A", {1, 1, 2, 2}), (Tiles{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(walk(c, "A", {3, 2, 5, 5}), (Tiles{{3, 2}}));
    // Columns and rows -1 and 0 are covered; only 0 lies on the map.
    EXPECT_EQ(walk(c, "A", {-1, -1, 2, 2}), (Tiles{{0, 0}}));
    // A rectangle billions of tiles wide visits just the map's 12 tiles.
    EXPECT_EQ(walk(c, "A", {INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX}).size(), 12u);
    // Column 4 is the first past the right edge.
    EXPECT_TRUE(walk(c, "A", {4, 0, 3, 3}).empty());
    EXPECT_TRUE(walk(c, "A", {0, 0, 0, 3}).empty());
    EXPECT_TRUE(walk(c, "nowhere", {0, 0, 3, 3}).empty());
}

TEST(ForEachTileInMap, AVisitorReturningTrueStopsTheWalk) {
    Cartographer c;
    c.create_map("A", 4, 3);
    int visited = 0;
    const bool stopped = for_each_tile_in_map(c, "A", {0, 0, 4, 3}, [&](std::int32_t x, std::int32_t y) {
        ++visited;
        return x == 1 && y == 1;
    });
    EXPECT_TRUE(stopped);
    // Four tiles of row 0, then (0,1) and (1,1); the stopping tile counts too.
    EXPECT_EQ(visited, 6);
    EXPECT_FALSE(for_each_tile_in_map(c, "A", {0, 0, 4, 3}, [](std::int32_t, std::int32_t) { return false; }));
}

}  // namespace

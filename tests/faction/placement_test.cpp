// The placement search of the directives: the fit test, the ring search and its fallbacks.

#include "faction/directives.hpp"

#include <gtest/gtest.h>

#include "faction_fixture.hpp"

namespace {

using namespace faction_test;
using faction::directives::find_clear_rect;
using faction::directives::map_bounds;
using faction::directives::rect_fits_placement;

class PlacementTest : public ::testing::Test, protected FactionWorld {
protected:
    bool fits(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, const std::vector<TileRect>& ex = {},
              std::optional<TileRect> bounding = std::nullopt) {
        return rect_fits_placement(world, kArea, x, y, w, h, ex, bounding);
    }
    TileRect search(std::int32_t cx, std::int32_t cy, std::uint32_t w, std::uint32_t h,
                    const std::vector<TileRect>& ex = {}, std::optional<TileRect> bounding = std::nullopt,
                    std::string area = kArea) {
        return find_clear_rect(world, area, cx, cy, w, h, ex, bounding);
    }
};

TEST_F(PlacementTest, MapBounds) {
    EXPECT_EQ(map_bounds(world, kArea), (std::pair<std::uint32_t, std::uint32_t>{48, 36}));
    world.cartographer().create_map("map_b", 7, 3);
    EXPECT_EQ(map_bounds(world, "map_b"), (std::pair<std::uint32_t, std::uint32_t>{7, 3}));
    EXPECT_EQ(map_bounds(world, "map_none"), (std::pair<std::uint32_t, std::uint32_t>{48, 36}));
}

TEST_F(PlacementTest, FitTestAtTheMapsEdges) {
    struct Case {
        std::int32_t x, y;
        std::uint32_t w, h;
        bool fits;
    };
    const Case cases[] = {
        {44, 0, 4, 4, true},   {45, 0, 4, 4, false}, {48, 0, 0, 4, true},  {49, 0, 0, 4, false},
        {0, 32, 4, 4, true},   {0, 33, 4, 4, false}, {-1, 0, 0, 0, false}, {0, -1, 1, 1, false},
        {0, 0, 48, 36, true},  {0, 0, 49, 1, false}, {5, 5, 0, 0, true},   {INT32_MAX, 0, UINT32_MAX, 1, false},
        {0, 0, UINT32_MAX, UINT32_MAX, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fits(c.x, c.y, c.w, c.h), c.fits) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST_F(PlacementTest, FitTestTilesBlockedExcludedOrOutOfBounds) {
    world.cartographer().insert_blocked(kArea, 5, 5);
    EXPECT_FALSE(fits(4, 4, 2, 2));
    EXPECT_TRUE(fits(6, 4, 2, 2));
    // A rectangle without tiles fits even on a blocked tile.
    EXPECT_TRUE(fits(5, 5, 0, 3));

    const std::vector<TileRect> excluded{{10, 10, 2, 2}};
    EXPECT_FALSE(fits(8, 8, 3, 3, excluded));
    EXPECT_TRUE(fits(8, 8, 2, 2, excluded));
    EXPECT_TRUE(fits(12, 10, 2, 2, excluded));

    const TileRect bounding{20, 20, 5, 5};
    EXPECT_TRUE(fits(20, 20, 5, 5, {}, bounding));
    EXPECT_FALSE(fits(21, 20, 5, 5, {}, bounding));
    EXPECT_FALSE(fits(19, 20, 1, 1, {}, bounding));

    // Without a map every tile blocks.
    EXPECT_FALSE(rect_fits_placement(world, "map_none", 0, 0, 1, 1, {}, std::nullopt));
    EXPECT_TRUE(rect_fits_placement(world, "map_none", 48, 36, 0, 0, {}, std::nullopt));
}

TEST_F(PlacementTest, TheCentreFirst) {
    EXPECT_EQ(search(10, 10, 4, 4), (TileRect{10, 10, 4, 4}));
    EXPECT_EQ(search(10, 10, 0, 0), (TileRect{10, 10, 0, 0}));
}

TEST_F(PlacementTest, RingOrderFromTheTopLeftRowByRow) {
    // The centre's 1 x 1 rectangle is taken: ring 1 is tried from (cx - 1, cy - 1), row by row.
    const std::vector<TileRect> centre{{10, 10, 1, 1}};
    EXPECT_EQ(search(10, 10, 1, 1, centre), (TileRect{9, 9, 1, 1}));
    // With the top row of ring 1 taken as well, the left end of the next row comes next, then its
    // right end, then the bottom row from the left.
    const std::vector<TileRect> top = {{9, 9, 3, 2}};
    const std::vector<TileRect> top_row = {{9, 9, 3, 1}, {10, 10, 1, 1}};
    EXPECT_EQ(search(10, 10, 1, 1, top_row), (TileRect{9, 10, 1, 1}));
    world.cartographer().insert_blocked(kArea, 9, 10);
    EXPECT_EQ(search(10, 10, 1, 1, top_row), (TileRect{11, 10, 1, 1}));
    EXPECT_EQ(search(10, 10, 1, 1, top), (TileRect{9, 11, 1, 1}));
    world.cartographer().insert_blocked(kArea, 9, 11);
    EXPECT_EQ(search(10, 10, 1, 1, top), (TileRect{10, 11, 1, 1}));
    // Everything around: ring 2 starts at (8, 8).
    world.cartographer().insert_blocked(kArea, 10, 11);
    world.cartographer().insert_blocked(kArea, 11, 11);
    EXPECT_EQ(search(10, 10, 1, 1, top), (TileRect{8, 8, 1, 1}));
}

TEST_F(PlacementTest, TheRectangleGrowsRightAndDownFromTheRingPosition) {
    // Every 3 x 3 with its corner on ring 0 or 1 covers the excluded tile (11, 11): the corner is the
    // top-left tile, so the first fit is the top-left corner of ring 2.
    const std::vector<TileRect> excluded{{11, 11, 1, 1}};
    EXPECT_EQ(search(10, 10, 3, 3, excluded), (TileRect{8, 8, 3, 3}));
}

TEST_F(PlacementTest, MapScanWhenTheRingsMissTheMap) {
    // A centre so far away that no ring reaches the map: the first fitting corner row by row.
    world.cartographer().insert_blocked(kArea, 0, 0);
    EXPECT_EQ(search(-1000, -1000, 2, 2), (TileRect{1, 0, 2, 2}));
    EXPECT_EQ(search(INT32_MIN, INT32_MAX, 2, 2), (TileRect{1, 0, 2, 2}));
    // Inside a bounding rectangle.
    EXPECT_EQ(search(-1000, -1000, 2, 2, {}, TileRect{30, 20, 3, 3}), (TileRect{30, 20, 2, 2}));
}

TEST_F(PlacementTest, FallbackToTheCentreHeldInsideTheMap) {
    // Nothing fits anywhere: the centre, held so that the rectangle lies on the map.
    const std::vector<TileRect> all{{0, 0, 48, 36}};
    EXPECT_EQ(search(10, 10, 4, 4, all), (TileRect{10, 10, 4, 4}));
    EXPECT_EQ(search(100, -7, 4, 4, all), (TileRect{44, 0, 4, 4}));
    EXPECT_EQ(search(INT32_MAX, INT32_MIN, 4, 4, all), (TileRect{44, 0, 4, 4}));
    // Larger than the map: the corner (0, 0).
    EXPECT_EQ(search(10, 10, 60, 3), (TileRect{0, 10, 60, 3}));
    EXPECT_EQ(search(10, 10, UINT32_MAX, UINT32_MAX), (TileRect{0, 0, UINT32_MAX, UINT32_MAX}));
}

TEST_F(PlacementTest, AsWideAsTheMapIsLeftToTheRingSearch) {
    // A full-width rectangle fits only with its corner at x 0: the rings from (30, 5) reach it at
    // radius 30, on the left side of the ring, in the first row that is free.
    world.cartographer().insert_blocked(kArea, 40, 0);
    EXPECT_EQ(search(30, 5, 48, 1), (TileRect{0, 1, 48, 1}));
    // When the rings (up to the map's larger side, 200) miss it, there is no map scan for it: the
    // held centre, which does not fit.
    world.cartographer().create_map("map_wide", 48, 200);
    world.cartographer().insert_blocked("map_wide", 3, 0);
    EXPECT_EQ(search(300, 0, 48, 1, {}, std::nullopt, "map_wide"), (TileRect{0, 0, 48, 1}));
}

TEST_F(PlacementTest, WithoutAMapTheCentreIsUsed) {
    EXPECT_EQ(search(3, 4, 4, 4, {}, std::nullopt, "map_none"), (TileRect{3, 4, 4, 4}));
    EXPECT_EQ(search(47, 40, 4, 4, {}, std::nullopt, "map_none"), (TileRect{44, 32, 4, 4}));
}

}  // namespace

/*
 * Checks the plan of a building's interior: the default layout without inner walls, and the flood
 * fill that tells whether a walker can get from the door to every inner floor tile. Both tests
 * walk a table of small grids, mostly drawn as text with # for a wall and followed by the door's x
 * and y.
 */
#include "interior_layout.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/layout_plan.hpp"

namespace {

struct DefaultCase {
    std::uint32_t w, h;
    std::uint32_t door_x, door_y;
};

TEST(InteriorLayout, DefaultPlanHasNoWallsAndItsDoorMidBottom) {
    // The door is at w / 2 in the last row, so 8 by 10 gives (4, 9) and 7 by 1 gives (3, 0). A
    // side of 0 puts that coordinate at 0 rather than below it.
    const DefaultCase cases[] = {
        {8, 10, 4, 9}, {1, 1, 0, 0}, {2, 3, 1, 2}, {7, 1, 3, 0}, {5, 0, 2, 0}, {0, 4, 0, 3},
    };
    for (const auto& c : cases) {
        const InteriorLayout layout = interior_layout::default_interior_layout(c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(layout.door_x, c.door_x);
        EXPECT_EQ(layout.door_y, c.door_y);
        ASSERT_EQ(layout.walls.size(), c.h);
        for (const auto& row : layout.walls) EXPECT_EQ(row, std::vector<bool>(c.w, false));
    }
}

struct FloodCase {
    const char* name;
    InteriorLayout layout;
    std::uint32_t w, h;
    bool connected;
};

TEST(InteriorLayout, FloodFillReachesEveryFloorTileFromTheDoor) {
    // The outermost tiles form the ring, so a 2 by 2 interior has nothing to reach and counts as
    // connected. A 3 by 3 one has a single inner tile, which a door outside the grid cannot reach.
    const FloodCase cases[] = {
        {"default 8 x 10", interior_layout::default_interior_layout(8, 10), 8, 10, true},
        {"a full inner wall cuts the top off",
         plan({"......", "......", ".####.", "......", "......"}, 2, 4), 6, 5, false},
        {"a wall with a gap lets through",
         plan({"......", "......", ".#.##.", "......", "......"}, 2, 4), 6, 5, true},
        // Only the four side neighbours count: two inner rooms touching at a corner stay apart.
        {"a diagonal gap does not connect",
         plan({".....", "..#..", "...#.", ".....", "....."}, 1, 4), 5, 5, false},
        {"walled-in cells are not floor", plan({".....", ".##..", ".##..", ".....", "....."}, 3, 4), 5, 5, true},
        // The two halves are joined only along the ring, which walkers never enter but at the door.
        {"the ring does not join inner regions", plan({".....", "..#..", "..#..", "....."}, 1, 0), 5, 4, false},
        {"an interior with no inner tiles", interior_layout::default_interior_layout(2, 2), 2, 2, true},
        {"a door outside the grid reaches nothing", plan({"...", "...", "..."}, 7, 7), 3, 3, false},
        {"a door on a side edge", plan({".....", ".....", ".....", "....."}, 0, 2), 5, 4, true},
        {"an empty grid", InteriorLayout{}, 0, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(interior_layout::flood_fill_connected(c.layout, c.w, c.h), c.connected) << c.name;
    }
}

}  // namespace

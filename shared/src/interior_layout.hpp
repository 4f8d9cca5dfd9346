#pragma once
// The wall plan of a building interior: one row per tile row (y), one entry per tile (x); true is a wall.
// The interior's outer ring is always walled apart from the door tile, so a plan only adds walls inside
// the ring; every floor tile must be reachable from the door.

#include <cstdint>
#include <vector>

#include <boost/describe.hpp>

struct InteriorLayout {
    std::vector<std::vector<bool>> walls;
    std::uint32_t door_x = 0;
    std::uint32_t door_y = 0;

    friend bool operator==(const InteriorLayout&, const InteriorLayout&) = default;
};
BOOST_DESCRIBE_STRUCT(InteriorLayout, (), (walls, door_x, door_y))

namespace interior_layout {

// Width and height of an interior whose building names no size.
inline constexpr std::uint32_t kDefaultWidth = 8;
inline constexpr std::uint32_t kDefaultHeight = 10;

// No inner walls, the door in the middle of the bottom row: (w / 2, h - 1), or (w / 2, 0) when h is 0.
InteriorLayout default_interior_layout(std::uint32_t width, std::uint32_t height);

// True when a walker entering at the door reaches every floor tile of the w x h interior, moving to the
// four side neighbours only and never onto the outer ring except at the door. Cells missing from a short
// plan count as floor; a door outside the grid reaches nothing.
bool flood_fill_connected(const InteriorLayout& layout, std::uint32_t width, std::uint32_t height);

// True when (x, y) lies on the outer ring of a w x h interior.
constexpr bool on_outer_ring(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    return x == 0 || y == 0 || x + 1 == width || y + 1 == height;
}

}  // namespace interior_layout

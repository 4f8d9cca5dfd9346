#pragma once
// The wall plan of a building interior: one row per tile row (y), one entry per tile (x); true is a wall.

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

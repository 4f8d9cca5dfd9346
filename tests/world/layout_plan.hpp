#pragma once
// Floor plans drawn as text for the interior tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interior_layout.hpp"

// One string per row: '#' is a wall, anything else floor.
inline InteriorLayout plan(const std::vector<std::string>& rows, std::uint32_t door_x, std::uint32_t door_y) {
    InteriorLayout layout;
    for (const auto& row : rows) {
        std::vector<bool> cells;
        for (char c : row) cells.push_back(c == '#');
        layout.walls.push_back(std::move(cells));
    }
    layout.door_x = door_x;
    layout.door_y = door_y;
    return layout;
}

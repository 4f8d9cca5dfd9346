/*
 * Builds a plan without inner walls and checks that a plan cuts no floor tile off from the door.
 * The check searches breadth-first from the door, then scans the grid for floor the search left
 * unmarked. Both passes share the wall and ring tests, so they agree on what counts as floor.
 */
#include "interior_layout.hpp"

#include <cstddef>
#include <deque>
#include <utility>

namespace interior_layout {

InteriorLayout default_interior_layout(std::uint32_t width, std::uint32_t height) {
    InteriorLayout layout;
    layout.walls.assign(height, std::vector<bool>(width, false));
    layout.door_x = width / 2;
    layout.door_y = height == 0 ? 0 : height - 1;
    return layout;
}

namespace {

bool wall_at(const InteriorLayout& layout, std::uint32_t x, std::uint32_t y) {
    if (y >= layout.walls.size()) return false;
    const auto& row = layout.walls[y];
    return x < row.size() && row[x];
}

}  // namespace

bool flood_fill_connected(const InteriorLayout& layout, std::uint32_t width, std::uint32_t height) {
    const std::size_t w = width, h = height;
    std::vector<bool> visited(w * h, false);
    auto index = [w](std::uint32_t x, std::uint32_t y) { return std::size_t(y) * w + x; };
    const std::uint32_t door_x = layout.door_x, door_y = layout.door_y;
    auto is_door = [&](std::uint32_t x, std::uint32_t y) { return x == door_x && y == door_y; };

    std::deque<std::pair<std::uint32_t, std::uint32_t>> queue;
    // The door is queued without a wall test, so a wall marked on it does not stop the search.
    if (door_x < width && door_y < height) {
        visited[index(door_x, door_y)] = true;
        queue.emplace_back(door_x, door_y);
    }
    auto enter = [&](std::uint32_t x, std::uint32_t y) {
        // Bounds come first: index() holds only inside the grid, and the steps to x + 1 and y + 1
        // may leave it.
        if (x >= width || y >= height || visited[index(x, y)] || wall_at(layout, x, y)) return;
        if (on_outer_ring(x, y, width, height) && !is_door(x, y)) return;
        // Marking on entry keeps a tile with several reached neighbours from being queued twice.
        visited[index(x, y)] = true;
        queue.emplace_back(x, y);
    };
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        if (x > 0) enter(x - 1, y);
        enter(x + 1, y);
        if (y > 0) enter(x, y - 1);
        enter(x, y + 1);
    }

    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (wall_at(layout, x, y)) continue;
            // Ring tiles are skipped even where the plan has no wall, so a 2 x 2 grid passes with
            // any door.
            if (!is_door(x, y) && on_outer_ring(x, y, width, height)) continue;
            if (!visited[index(x, y)]) return false;
        }
    }
    return true;
}

}  // namespace interior_layout

#include "world/pathfinding.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace world::pathfinding {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t s = a + b;
    return s < a ? kNone : s;
}

struct Step {
    std::int32_t dx, dy;
    std::uint32_t cost;
};
constexpr Step kNeighbours[8] = {
    {-1, -1, 14}, {0, -1, 10}, {1, -1, 14}, {-1, 0, 10}, {1, 0, 10}, {-1, 1, 14}, {0, 1, 10}, {1, 1, 14},
};

// Predecessor markers besides a tile index.
constexpr std::int32_t kNoParent = -1;
constexpr std::int32_t kParentIsStart = -2;  // the start, which may lie outside the map's rectangle

// Search state of one tile; valid only while `stamp` equals the current search's generation.
struct TileState {
    std::uint32_t stamp = 0;
    std::uint32_t g = kNone;
    std::int32_t parent = kNoParent;
    std::uint8_t closed = 0;
};

// Reused by every search on this thread: it grows to the largest map searched and is never cleared
// (a new generation number invalidates the old state), so a search allocates nothing but its result.
struct Scratch {
    std::vector<TileState> tiles;
    OpenHeap heap;
    std::uint32_t generation = 0;

    void begin(std::size_t n) {
        if (tiles.size() < n) tiles.resize(n);
        if (++generation == 0) {
            for (auto& t : tiles) t.stamp = 0;
            generation = 1;
        }
        heap.clear();
    }
    TileState& at(std::size_t i) {
        TileState& t = tiles[i];
        if (t.stamp != generation) t = TileState{generation, kNone, kNoParent, 0};
        return t;
    }
};

thread_local Scratch scratch;

// The heuristic between two tiles of a map rectangle (both coordinates below 2^31, differences fit).
inline std::uint32_t inside_heuristic(std::int32_t x, std::int32_t y, std::int32_t gx, std::int32_t gy) {
    const auto a = static_cast<std::uint32_t>(x > gx ? x - gx : gx - x);
    const auto b = static_cast<std::uint32_t>(y > gy ? y - gy : gy - y);
    const std::uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
    const std::uint64_t h = std::uint64_t{lo} * 14 + std::uint64_t{hi - lo} * 10;
    return h >= kNone ? kNone : static_cast<std::uint32_t>(h);
}

}  // namespace

void OpenHeap::sift_up(std::size_t pos, Node n) {
    while (pos > 0) {
        const std::size_t parent = (pos - 1) / 2;
        if (nodes_[parent].f <= n.f) break;
        nodes_[pos] = nodes_[parent];
        pos = parent;
    }
    nodes_[pos] = n;
}

void OpenHeap::push(Node n) {
    nodes_.push_back(n);
    sift_up(nodes_.size() - 1, n);
}

Node OpenHeap::pop() {
    const Node last = nodes_.back();
    nodes_.pop_back();
    if (nodes_.empty()) return last;
    const Node top = nodes_[0];
    const std::size_t end = nodes_.size();
    std::size_t hole = 0;
    std::size_t child = 1;
    while (child + 1 < end) {
        // The smaller child moves up; the right one when both are equal.
        child += static_cast<std::size_t>(nodes_[child + 1].f <= nodes_[child].f);
        nodes_[hole] = nodes_[child];
        hole = child;
        child = 2 * hole + 1;
    }
    if (child == end - 1) {
        nodes_[hole] = nodes_[child];
        hole = child;
    }
    sift_up(hole, last);
    return top;
}

std::uint32_t heuristic(std::int64_t x, std::int64_t y, std::int64_t gx, std::int64_t gy) {
    const std::uint64_t a = static_cast<std::uint64_t>(x > gx ? x - gx : gx - x);
    const std::uint64_t b = static_cast<std::uint64_t>(y > gy ? y - gy : gy - y);
    const std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
    const std::uint64_t h = lo * 14 + (hi - lo) * 10;
    return h >= kNone ? kNone : static_cast<std::uint32_t>(h);
}

namespace {

void search_into(std::vector<TilePos>& path, std::int32_t sx, std::int32_t sy, std::int32_t gx, std::int32_t gy,
                 std::string_view area, const Cartographer& carto) {
    path.clear();
    if (sx == gx && sy == gy) return;
    const auto view_opt = carto.map_view(area);
    if (!view_opt) return;
    const Cartographer::MapView& view = *view_opt;
    if (view.blocks(gx, gy)) return;

    // A goal outside every group the start can step into cannot be reached: the search would close
    // every tile it can reach to find that out, so it is spared.
    const auto reaches_goal = [&](const std::uint32_t* group) {
        const std::uint32_t goal_group = group[view.index(gx, gy)];
        if (view.inside(sx, sy) && group[view.index(sx, sy)] != 0) return group[view.index(sx, sy)] == goal_group;
        // A start on a blocking tile (or off the map) can still step to its free neighbours.
        for (const Step& step : kNeighbours) {
            const std::int64_t nx = std::int64_t{sx} + step.dx, ny = std::int64_t{sy} + step.dy;
            if (view.blocks(nx, ny)) continue;
            if (step.dx != 0 && step.dy != 0 && view.blocks(nx, sy) && view.blocks(sx, ny)) continue;
            if (group[view.index(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny))] == goal_group) return true;
        }
        return false;
    };
    // The groups last worked out are trusted only to send the search on its way: the search finds the
    // path or finds none by itself. Bringing them up to date means reading the whole map, so that is
    // done only before giving up on a goal without searching, and after a search that found nothing.
    bool groups_checked = false;
    const std::uint32_t* kept = carto.kept_walk_components(area);
    if (!kept || !reaches_goal(kept)) {
        if (const std::uint32_t* group = carto.walk_components(area)) {
            groups_checked = true;
            if (!reaches_goal(group)) return;
        }
    }

    Scratch& s = scratch;
    s.begin(static_cast<std::size_t>(view.cols) * static_cast<std::size_t>(view.rows));

    const bool start_inside = view.inside(sx, sy);
    const std::int32_t start_index = start_inside ? static_cast<std::int32_t>(view.index(sx, sy)) : kParentIsStart;
    bool start_closed = false;  // used when the start lies outside the rectangle
    if (start_inside) s.at(static_cast<std::size_t>(start_index)).g = 0;
    s.heap.push(Node{sx, sy, 0, heuristic(sx, sy, gx, gy)});

    while (!s.heap.empty()) {
        const Node cur = s.heap.pop();
        if (cur.x == gx && cur.y == gy) {
            path.emplace_back(gx, gy);
            std::int32_t p = s.at(view.index(gx, gy)).parent;
            while (p != kNoParent && p != kParentIsStart && p != start_index) {
                const auto ip = static_cast<std::size_t>(p);
                path.emplace_back(static_cast<std::int32_t>(ip % static_cast<std::size_t>(view.cols)),
                                  static_cast<std::int32_t>(ip / static_cast<std::size_t>(view.cols)));
                p = s.at(ip).parent;
            }
            std::reverse(path.begin(), path.end());
            return;
        }

        // Only the start can lie outside the rectangle: every other node entered was not blocking.
        std::int32_t cur_index;
        if (view.inside(cur.x, cur.y)) {
            cur_index = static_cast<std::int32_t>(view.index(cur.x, cur.y));
            TileState& st = s.at(static_cast<std::size_t>(cur_index));
            if (st.closed) continue;
            st.closed = 1;
        } else {
            if (start_closed) continue;
            start_closed = true;
            cur_index = kParentIsStart;
        }

        // Blocking of the 3 x 3 block around the node, asked once per cell: index (dy + 1) * 3 + (dx + 1).
        bool blocked[9];
        for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dx = -1; dx <= 1; ++dx)
                blocked[(dy + 1) * 3 + (dx + 1)] = (dx || dy) && view.blocks(std::int64_t{cur.x} + dx, std::int64_t{cur.y} + dy);

        for (const Step& step : kNeighbours) {
            if (blocked[(step.dy + 1) * 3 + (step.dx + 1)]) continue;
            // A diagonal step may pass a corner as long as one of the two side cells is free.
            if (step.dx != 0 && step.dy != 0 && blocked[1 * 3 + (step.dx + 1)] && blocked[(step.dy + 1) * 3 + 1]) continue;
            const auto nx = static_cast<std::int32_t>(std::int64_t{cur.x} + step.dx);
            const auto ny = static_cast<std::int32_t>(std::int64_t{cur.y} + step.dy);
            TileState& nst = s.at(view.index(nx, ny));
            if (nst.closed) continue;
            const std::uint32_t tentative = sat_add(sat_add(step.cost, cur.g), view.cost_at(nx, ny));
            if (tentative < nst.g) {
                nst.g = tentative;
                nst.parent = cur_index;
                s.heap.push(Node{nx, ny, tentative, sat_add(tentative, inside_heuristic(nx, ny, gx, gy))});
            }
        }
    }
    // The kept groups put the goal in reach and they were wrong: they are out of date, and the next
    // search for an unreachable goal should not have to find that out again.
    if (!groups_checked) (void)carto.walk_components(area);
}

}  // namespace

std::vector<TilePos> find_path(std::int32_t sx, std::int32_t sy, std::int32_t gx, std::int32_t gy,
                               std::string_view area, const Cartographer& carto) {
    std::vector<TilePos> path;
    search_into(path, sx, sy, gx, gy, area, carto);
    return path;
}

void find_path_into(std::vector<TilePos>& out, TilePos start, TilePos goal, std::string_view area,
                    const Cartographer& carto) {
    search_into(out, start.first, start.second, goal.first, goal.second, area, carto);
}

std::optional<std::vector<RouteHop>> find_route(const Cartographer& cartographer, std::string_view from,
                                                std::string_view to) {
    std::set<std::string, std::less<>> visited{std::string(from)};
    std::deque<std::pair<std::string, std::vector<RouteHop>>> queue;
    queue.emplace_back(std::string(from), std::vector<RouteHop>{});
    while (!queue.empty()) {
        auto [area, route] = std::move(queue.front());
        queue.pop_front();
        for (const PortalEdge& edge : cartographer.portals) {
            RouteHop hop;
            if (edge.area_a == area) {
                hop = RouteHop{area, edge.pos_a, edge.area_b, edge.pos_b};
            } else if (edge.area_b == area) {
                hop = RouteHop{area, edge.pos_b, edge.area_a, edge.pos_a};
            } else {
                continue;
            }
            if (!visited.insert(hop.next_area).second) continue;
            std::vector<RouteHop> extended = route;
            extended.push_back(std::move(hop));
            if (extended.back().next_area == to) return extended;
            std::string next = extended.back().next_area;
            queue.emplace_back(std::move(next), std::move(extended));
        }
    }
    return std::nullopt;
}

std::optional<MovePath> route_path(const Cartographer& cartographer, TilePos from, const std::vector<RouteHop>& route,
                                   std::string_view goal_area, TilePos goal) {
    MovePath path;
    TilePos current = from;
    for (const RouteHop& hop : route) {
        auto steps = find_path(current, hop.exit, hop.area, cartographer);
        if (!steps.empty()) {
            path.segments.push_back(AreaStep{hop.area, std::move(steps)});
        } else if (current != hop.exit) {
            return std::nullopt;
        }
        current = hop.arrival;
    }
    auto last = find_path(current, goal, goal_area, cartographer);
    if (last.empty()) {
        if (current != goal) return std::nullopt;
        // Standing on the goal as one arrives: the walk still has to end in the goal area.
        last.push_back(goal);
    }
    path.segments.push_back(AreaStep{std::string(goal_area), std::move(last)});
    return path;
}

}  // namespace world::pathfinding

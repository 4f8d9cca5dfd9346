#pragma once
// Walking paths on one map, and routes across maps through the portal edges. Paths: A* over the grid
// with eight directions, step costs 10 (straight) and 14 (diagonal) plus the movement cost of the
// entered tile, and the octile distance as heuristic.
//
// Among several equally cheap paths the one returned is fixed by the neighbour order (row by row from
// the top-left neighbour) and by the exact binary-heap procedure below, which decides which of several
// open nodes with equal `f` is expanded first. Costs are u32 sums that saturate instead of wrapping, so
// a huge movement cost can never make a tile look cheap (a tile reachable only at the largest u32 cost
// is treated as unreachable).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/pawn.hpp"
#include "world/cartographer.hpp"

namespace world::pathfinding {

// An entry of the open set, ordered by `f` alone.
struct Node {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t g = 0;  // cost from the start
    std::uint32_t f = 0;  // g plus the heuristic of the tile
};

// Min-heap on `f` kept in an array (parent above children). Push sifts up while the parent's `f` is
// greater; pop moves the smaller child up into the hole down to the bottom (the right child on equal
// `f`) and then sifts the former last node up from there. The order in which equal-`f` nodes come out
// follows from exactly this procedure.
class OpenHeap {
public:
    void clear() { nodes_.clear(); }
    bool empty() const { return nodes_.empty(); }
    std::size_t size() const { return nodes_.size(); }
    void push(Node n);
    Node pop();  // precondition: not empty

private:
    void sift_up(std::size_t pos, Node n);
    std::vector<Node> nodes_;
};

// Octile distance in u32 arithmetic, saturating: min(a, b) * 14 + (max(a, b) - min(a, b)) * 10.
std::uint32_t heuristic(std::int64_t x, std::int64_t y, std::int64_t gx, std::int64_t gy);

// The tiles a walker enters one after the other from `start` (excluded) to `goal` (included). Empty
// when start equals goal, when the area has no map, when the goal blocks, or when no path exists. The
// start tile itself is never tested. Changes nothing in the cartographer (it may bring the map's cached
// walking groups up to date, which spares the search for a goal the start cannot reach); the search
// state lives in scratch arrays of the calling thread that are reused from call to call.
std::vector<TilePos> find_path(std::int32_t start_x, std::int32_t start_y, std::int32_t goal_x, std::int32_t goal_y,
                               std::string_view area, const Cartographer& carto);
inline std::vector<TilePos> find_path(TilePos start, TilePos goal, std::string_view area, const Cartographer& carto) {
    return find_path(start.first, start.second, goal.first, goal.second, area, carto);
}
// The same path written into `out` (emptied first), whose storage is kept: a caller that hands in a
// vector from an earlier walk allocates nothing.
void find_path_into(std::vector<TilePos>& out, TilePos start, TilePos goal, std::string_view area,
                    const Cartographer& carto);


// One portal hop of a route: leave `area` through `exit`, arrive on `arrival` in `next_area`.
struct RouteHop {
    std::string area;
    TilePos exit;
    std::string next_area;
    TilePos arrival;

    friend bool operator==(const RouteHop&, const RouteHop&) = default;
};

// The hops from `from` to `to` through the portal edges, breadth first over areas, edges taken in
// the order they are stored; none when `to` cannot be reached (or is `from` itself).
std::optional<std::vector<RouteHop>> find_route(const Cartographer& cartographer, std::string_view from,
                                                std::string_view to);

// The path of a MoveTo from the tile `from` of the route's first area to `goal` in `goal_area` along
// `route`: one segment per hop that needs walking, then the last leg in the goal area. When the goal is
// the last arrival tile itself the last leg is that one tile, so that the walk ends in the goal area.
// None when a leg cannot be walked (an empty leg is one only when the walker already stands at its end).
std::optional<MovePath> route_path(const Cartographer& cartographer, TilePos from, const std::vector<RouteHop>& route,
                                   std::string_view goal_area, TilePos goal);

}  // namespace world::pathfinding

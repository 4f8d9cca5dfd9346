/*
 * Finds a cheapest eight-way path over one area's tiles with an A* search. reference_path keeps
 * the best known cost and parent of each tile reached, feeds candidates to RefHeap ordered by f,
 * and walks the parents back once the goal is popped. Heap order and neighbour order are part of
 * the result, because they settle ties.
 */
#pragma once
// The path search written out plainly, for tests that check the fast one against it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "world/cartographer.hpp"

namespace pathfinding_reference {

// The search written out plainly, as the rules read: tile-keyed maps and sets, the store's own
// is_blocking and movement_cost for every question, and the array heap step by step. The fast search
// must return the very same tiles, so every tie among equally cheap paths must be broken alike.
struct RefNode {
    std::int32_t x, y;
    // g is the cost paid from the start, f is g plus the estimate to the goal. The heap compares f
    // alone.
    std::uint64_t g, f;
};

class RefHeap {
public:
    bool empty() const { return a_.empty(); }
    void push(RefNode n) {
        a_.push_back(n);
        up(a_.size() - 1);
    }
    // Needs a non-empty heap. The hole at the top sinks to the bottom along the smaller children,
    // then the last element fills it and climbs back up. Stopping the descent early could reorder
    // entries of equal f.
    RefNode pop() {
        RefNode last = a_.back();
        a_.pop_back();
        if (a_.empty()) return last;
        const RefNode top = a_[0];
        std::size_t hole = 0;
        const std::size_t n = a_.size();
        while (2 * hole + 2 < n) {
            const std::size_t l = 2 * hole + 1, r = l + 1;
            // On equal f the right child moves up.
            const std::size_t c = a_[r].f <= a_[l].f ? r : l;
            a_[hole] = a_[c];
            hole = c;
        }
        // A lone left child: with n = 2 the loop above never runs and the hole moves from 0 to 1.
        if (2 * hole + 1 == n - 1) {
            a_[hole] = a_[2 * hole + 1];
            hole = 2 * hole + 1;
        }
        a_[hole] = last;
        up(hole);
        return top;
    }

private:
    void up(std::size_t i) {
        while (i > 0 && a_[(i - 1) / 2].f > a_[i].f) {
            std::swap(a_[(i - 1) / 2], a_[i]);
            i = (i - 1) / 2;
        }
    }
    std::vector<RefNode> a_;
};

// The path leaves out the start and ends with the goal. It is empty when both are the same tile,
// the map is missing, the goal is blocked or no route exists.
inline std::vector<TilePos> reference_path(TilePos start, TilePos goal, const std::string& area, const Cartographer& carto) {
    if (start == goal) return {};
    const Carte* map = carto.get_map(area);
    if (!map || carto.is_blocking(area, goal.first, goal.second)) return {};
    // Three tiles across and one down give 1 * 14 + 2 * 10 = 34.
    auto h = [&](std::int64_t x, std::int64_t y) {
        const std::uint64_t a = static_cast<std::uint64_t>(std::abs(x - goal.first));
        const std::uint64_t b = static_cast<std::uint64_t>(std::abs(y - goal.second));
        return std::min(a, b) * 14 + (std::max(a, b) - std::min(a, b)) * 10;
    };
    static constexpr int kTable[8][3] = {{-1, -1, 14}, {0, -1, 10}, {1, -1, 14}, {-1, 0, 10},
                                         {1, 0, 10},   {-1, 1, 14}, {0, 1, 10},  {1, 1, 14}};
    std::map<TilePos, std::uint64_t> cost{{start, 0}};
    std::map<TilePos, TilePos> parent;
    std::set<TilePos> closed;
    RefHeap open;
    open.push({start.first, start.second, 0, h(start.first, start.second)});
    while (!open.empty()) {
        const RefNode cur = open.pop();
        const TilePos t{cur.x, cur.y};
        if (t == goal) {
            std::vector<TilePos> p{goal};
            for (auto it = parent.find(goal); it != parent.end() && it->second != start; it = parent.find(it->second))
                p.push_back(it->second);
            std::reverse(p.begin(), p.end());
            return p;
        }
        // A tile is pushed again whenever its cost drops; the cheapest entry pops first and later
        // ones are skipped here.
        if (!closed.insert(t).second) continue;
        for (const auto& row : kTable) {
            const TilePos n{cur.x + row[0], cur.y + row[1]};
            if (closed.contains(n) || n.first < 0 || n.second < 0 ||
                n.first >= static_cast<std::int32_t>(map->width) || n.second >= static_cast<std::int32_t>(map->height) ||
                carto.is_blocking(area, n.first, n.second))
                continue;
            const std::uint64_t extra = carto.movement_cost(area, n.first, n.second).value_or(0);
            // A diagonal is refused only when both tiles beside it are blocked; one open side is
            // enough.
            if (row[0] != 0 && row[1] != 0 && carto.is_blocking(area, n.first, cur.y) &&
                carto.is_blocking(area, cur.x, n.second))
                continue;
            const std::uint64_t tentative = static_cast<std::uint64_t>(row[2]) + cur.g + extra;
            auto old = cost.find(n);
            // Strictly cheaper only, so the first parent found keeps an equal-cost tile.
            if (old == cost.end() || tentative < old->second) {
                cost[n] = tentative;
                parent[n] = t;
                open.push({n.first, n.second, tentative, tentative + h(n.first, n.second)});
            }
        }
    }
    return {};
}

}  // namespace pathfinding_reference

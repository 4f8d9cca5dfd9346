// The tables the world derives from its components while it runs (blocked tiles, movement costs,
// tile occupancy, the area index, player-portal edges, teleporter labels), worked out again after a
// load, which restores the components without any of the spawn bookkeeping or creation events.
//
// Each step first collects from its query what it needs and then writes, so no query runs over a
// table it changes.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "world/game_world.hpp"

namespace {

// The part of an entity's footprint that lies on its map: a saved Size is outside input, and tiles
// off the map block anyway, so nothing beyond the map's rectangle is recorded (an area without a map
// has none). A footprint with a side below 1 covers nothing.
struct FootprintTiles {
    std::string area;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open [x0, x1) x [y0, y1)
    std::uint32_t cost = 0;

    template <class F>
    void each(F&& f) const {
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x) f(x, y);
    }
};

std::optional<FootprintTiles> footprint_on_map(const Cartographer& maps, const Position& pos, const Size* size) {
    const Carte* map = maps.get_map(pos.area);
    if (!map) return std::nullopt;
    const std::int64_t w = size ? std::int64_t{static_cast<std::int32_t>(size->width)} : 1;
    const std::int64_t h = size ? std::int64_t{static_cast<std::int32_t>(size->height)} : 1;
    if (w < 1 || h < 1) return std::nullopt;
    const std::int64_t x0 = std::max<std::int64_t>(pos.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(pos.y, 0);
    constexpr std::int64_t kEnd = INT32_MAX;
    const std::int64_t x1 = std::min({std::int64_t{pos.x} + w, std::int64_t{map->width}, kEnd});
    const std::int64_t y1 = std::min({std::int64_t{pos.y} + h, std::int64_t{map->height}, kEnd});
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    return FootprintTiles{pos.area, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                    static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), 0};
}

}  // namespace

void GameWorld::rebuild_derived_state() {
    std::vector<FootprintTiles> rects;
    std::vector<EntityHandle> handles;

    // 1. Blocked tiles: the footprint of every blocking entity.
    world.each<Blocking, Position>([&](EntityHandle e, const Blocking&, const Position& pos) {
        if (auto r = footprint_on_map(cartographer, pos, get<Size>(e))) rects.push_back(std::move(*r));
    });
    for (const FootprintTiles& r : rects) r.each([&](std::int32_t x, std::int32_t y) { cartographer.insert_blocked(r.area, x, y); });

    // 2. Movement costs: the largest cost among the entities covering a tile, whatever their order.
    rects.clear();
    world.each<MovementCost, Position>([&](EntityHandle e, const MovementCost& mc, const Position& pos) {
        if (auto r = footprint_on_map(cartographer, pos, get<Size>(e))) {
            r->cost = mc.cost;
            rects.push_back(std::move(*r));
        }
    });
    for (const FootprintTiles& r : rects) {
        r.each([&](std::int32_t x, std::int32_t y) { cartographer.raise_movement_cost(r.area, x, y, r.cost); });
    }

    // 3. Portal ends can always be entered at no extra cost: both ends of every saved edge, and the
    // tile of every teleporter (a door or a player portal that is not linked yet has no edge, but
    // play took its tile out of the blocked set all the same).
    const std::vector<PortalEdge> edges = cartographer.portals;
    auto free_tile = [&](const std::string& area, TilePos p) {
        cartographer.set_blocking(area, p.first, p.second);
    };
    auto clear_cost = [&](const std::string& area, TilePos p) {
        cartographer.clear_movement_cost(area, p.first, p.second);
    };
    for (const PortalEdge& edge : edges) {
        free_tile(edge.area_a, edge.pos_a);
        free_tile(edge.area_b, edge.pos_b);
        clear_cost(edge.area_a, edge.pos_a);
        clear_cost(edge.area_b, edge.pos_b);
    }
    std::vector<std::pair<std::string, TilePos>> teleporter_tiles;
    world.each<Position, Teleporter>([&](EntityHandle, const Position& pos, const Teleporter&) {
        teleporter_tiles.emplace_back(pos.area, TilePos{pos.x, pos.y});
    });
    for (const auto& [area, tile] : teleporter_tiles) {
        free_tile(area, tile);
        clear_cost(area, tile);
    }

    // 4 and 5. Tile occupancy (not for pawns and zones, the own tile only) and the area index (every
    // positioned entity), as a spawn would have left them.
    entities_by_area.clear();
    world.query_into<Position>(handles);
    for (EntityHandle e : handles) index_placement(e);

    // 6. Player-portal edges follow the portals' open state; door edges stay as saved.
    handles.clear();
    world.query_into<PortalLink>(handles);
    for (EntityHandle e : handles) apply_portal_edge(e);

    // 7. Labels follow the current display names of their destinations (nothing marked here: step 8
    // marks everything).
    handles.clear();
    world.query_into<Position, Teleporter>(handles);
    for (EntityHandle e : handles) {
        Teleporter* t = get<Teleporter>(e);
        std::string label = teleporter_label_for(*t);
        if (label != t->label) t->label = std::move(label);
    }

    // 8. The first broadcast after the load sends every entity whole.
    world.each_entity([&](EntityHandle e) { dirty_entities.insert(e); });
}

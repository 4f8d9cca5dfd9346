// The tables the world derives from its components while it runs (blocked tiles, movement costs,
// tile occupancy, the area index, player-portal edges, teleporter labels), worked out again after a
// load, which restores the components without any of the spawn bookkeeping or creation events.
//
// Each step first collects from its query what it needs and then writes, so no query runs over a
// table it changes.

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "world/game_world.hpp"
#include "world/zone_tiles.hpp"

namespace {

// An entity's footprint, walked later with for_each_tile_in_map: a saved Size is outside input, and
// tiles off the map block anyway, so nothing beyond the map's rectangle is recorded (an area without a
// map has none). The sides are read as for_each_footprint_tile reads them, as signed 32-bit counts: a
// side below 1 covers nothing.
struct Footprint {
    std::string area;
    TileRect rect;
    std::uint32_t cost = 0;
};

std::optional<Footprint> footprint_of(const Position& pos, const Size* size) {
    const Size covered = size ? *size : Size{1, 1};
    if (static_cast<std::int32_t>(covered.width) < 1 || static_cast<std::int32_t>(covered.height) < 1) return std::nullopt;
    return Footprint{pos.area, TileRect{pos.x, pos.y, covered.width, covered.height}, 0};
}

}  // namespace

void GameWorld::rebuild_derived_state() {
    std::vector<Footprint> rects;
    std::vector<EntityHandle> handles;

    // 1. Blocked tiles: the footprint of every blocking entity.
    store.each<Blocking, Position>([&](EntityHandle e, const Blocking&, const Position& pos) {
        if (auto r = footprint_of(pos, get<Size>(e))) rects.push_back(std::move(*r));
    });
    for (const Footprint& r : rects) {
        for_each_tile_in_map(cartographer, r.area, r.rect,
                             [&](std::int32_t x, std::int32_t y) { cartographer.insert_blocked(r.area, x, y); });
    }

    // 2. Movement costs: the largest cost among the entities covering a tile, whatever their order.
    rects.clear();
    store.each<MovementCost, Position>([&](EntityHandle e, const MovementCost& mc, const Position& pos) {
        if (auto r = footprint_of(pos, get<Size>(e))) {
            r->cost = mc.cost;
            rects.push_back(std::move(*r));
        }
    });
    for (const Footprint& r : rects) {
        for_each_tile_in_map(cartographer, r.area, r.rect, [&](std::int32_t x, std::int32_t y) {
            cartographer.raise_movement_cost(r.area, x, y, r.cost);
        });
    }

    // 3. Portal ends can always be entered at no extra cost: both ends of every saved edge, and the
    // tile of every teleporter (a door or a player portal that is not linked yet has no edge, but
    // play took its tile out of the blocked set all the same).
    const std::vector<PortalEdge>& edges = cartographer.portals;  // the steps below change no edge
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
    store.each<Position, Teleporter>([&](EntityHandle, const Position& pos, const Teleporter&) {
        teleporter_tiles.emplace_back(pos.area, TilePos{pos.x, pos.y});
    });
    for (const auto& [area, tile] : teleporter_tiles) {
        free_tile(area, tile);
        clear_cost(area, tile);
    }

    // 4 and 5. Tile occupancy (not for pawns and zones, the own tile only) and the area index (every
    // positioned entity), as a spawn would have left them.
    entities_by_area_.clear();
    store.query_into<Position>(handles);
    for (EntityHandle e : handles) index_placement(e);

    // 6. Player-portal edges follow the portals' open state; door edges stay as saved.
    handles.clear();
    store.query_into<PortalLink>(handles);
    for (EntityHandle e : handles) apply_portal_edge(e);

    // 7. Labels follow the current display names of their destinations (nothing marked here: step 8
    // marks everything).
    handles.clear();
    store.query_into<Position, Teleporter>(handles);
    for (EntityHandle e : handles) {
        Teleporter* t = store.entities_.get<Teleporter>(e);
        std::string label = teleporter_label_for(*t);
        if (label != t->label) t->label = std::move(label);
    }

    // 8. The first broadcast after the load sends every entity whole.
    mark_all_changed();
}

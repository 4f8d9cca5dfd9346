#include "world/walk_tables.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/buildings.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/zone_tiles.hpp"
#include "world/area_walks.hpp"

namespace world::walk_tables {

namespace {

// The footprint of an entity standing at `pos`: 1 x 1 without a Size; the sides read as signed 32-bit
// counts, so a side below 1 covers nothing (a saved or defined Size is outside input).
std::optional<TileRect> footprint_rect(const Position& pos, const Size* size) {
    const Size covered = size ? *size : Size{1, 1};
    if (static_cast<std::int32_t>(covered.width) < 1 || static_cast<std::int32_t>(covered.height) < 1) {
        return std::nullopt;
    }
    return TileRect{pos.x, pos.y, covered.width, covered.height};
}

bool overlaps(const TileRect& a, const TileRect& b) {
    const std::int64_t ax1 = std::int64_t{a.x} + a.width, ay1 = std::int64_t{a.y} + a.height;
    const std::int64_t bx1 = std::int64_t{b.x} + b.width, by1 = std::int64_t{b.y} + b.height;
    return a.x < bx1 && b.x < ax1 && a.y < by1 && b.y < ay1;
}

// Still standing: not left out by the caller and not destroyed this tick.
bool counts(const GameWorld& world, EntityHandle e, std::optional<EntityHandle> leaving) {
    return e != leaving && !world.is_pending_despawn(e);
}

// Whether anything but `self` stands on a tile of the rectangle inside the map (the tile counts hold
// every placed entity but pawns and zones, teleporters included): the cheap test that spares most
// spawns the walk over their area.
bool others_on(const GameWorld& world, EntityHandle self, const Position& pos, const TileRect& rect) {
    const AreaSet* set = world.areas().members(pos.area);
    const bool self_counted = set && set->contains(self) && !world.store.has<Zone>(self) && !world.store.has<Pawn>(self);
    return for_each_tile_in_map(world.cartographer(), pos.area, rect, [&](std::int32_t x, std::int32_t y) {
        const std::uint32_t count = world.areas().tile_count(pos.area, x, y);
        const std::uint32_t own = self_counted && x == pos.x && y == pos.y ? 1 : 0;
        return count > own;
    });
}

std::vector<TilePos> teleporter_tiles(const GameWorld& world, const std::string& area,
                                      std::optional<EntityHandle> leaving) {
    std::vector<TilePos> out;
    world::area_walks::each_in_area<Teleporter>(world, area, [&](EntityHandle e, const Position& p, const Teleporter&) {
        if (counts(world, e, leaving)) out.emplace_back(p.x, p.y);
    });
    return out;
}

bool holds(const std::vector<TilePos>& tiles, std::int32_t x, std::int32_t y) {
    return std::find(tiles.begin(), tiles.end(), TilePos{x, y}) != tiles.end();
}

struct Cover {
    TileRect rect;
    bool blocks = false;
    std::optional<std::uint32_t> cost;
};

// Every tile of `rect` inside the area's map worked out from the entities standing in the area.
void refresh_tiles(GameWorld& world, const std::string& area, const TileRect& rect,
                   std::optional<EntityHandle> leaving) {
    std::vector<Cover> covers;
    std::vector<TilePos> open;
    world::area_walks::each_in_area<>(world, area, [&](EntityHandle e, const Position& p) {
        if (!counts(world, e, leaving)) return;
        if (world.store.has<Teleporter>(e)) open.emplace_back(p.x, p.y);
        const bool blocks = world.store.has<Blocking>(e);
        const MovementCost* mc = world.store.get<MovementCost>(e);
        if (!blocks && !mc) return;
        const auto r = footprint_rect(p, world.store.get<Size>(e));
        if (!r || !overlaps(*r, rect)) return;
        covers.push_back(Cover{*r, blocks, mc ? std::optional<std::uint32_t>(mc->cost) : std::nullopt});
    });
    Cartographer& carto = world.cartographer();
    for_each_tile_in_map(carto, area, rect, [&](std::int32_t x, std::int32_t y) {
        bool blocked = false;
        std::optional<std::uint32_t> cost;
        if (!holds(open, x, y)) {
            for (const Cover& c : covers) {
                if (!rect_contains(c.rect, x, y)) continue;
                blocked = blocked || c.blocks;
                if (c.cost) cost = std::max(cost.value_or(0), *c.cost);
            }
        }
        if (blocked) carto.insert_blocked(area, x, y);
        else carto.set_blocking(area, x, y);
        if (cost) carto.set_movement_cost(area, x, y, *cost);
        else carto.clear_movement_cost(area, x, y);
    });
}

// Out of the blocked set and without a cost: a tile that can always be entered.
void free_tile(Cartographer& carto, const std::string& area, TilePos tile) {
    carto.set_blocking(area, tile.first, tile.second);
    carto.clear_movement_cost(area, tile.first, tile.second);
}

// The area and footprint of a placed entity; for a teleporter whose footprint has no tile, its own
// tile, which it opens whatever its size.
std::optional<std::pair<std::string, TileRect>> placed_rect(const GameWorld& world, EntityHandle e) {
    const Position* pos = world.store.get<Position>(e);
    if (!pos) return std::nullopt;
    if (auto rect = footprint_rect(*pos, world.store.get<Size>(e))) return std::pair{pos->area, *rect};
    if (world.store.has<Teleporter>(e)) return std::pair{pos->area, TileRect{pos->x, pos->y, 1, 1}};
    return std::nullopt;
}

}  // namespace

void add_blocking(GameWorld& world, EntityHandle entity) {
    if (!world.store.has<Blocking>(entity)) return;
    const Position* pos = world.store.get<Position>(entity);
    if (!pos) return;
    const auto rect = footprint_rect(*pos, world.store.get<Size>(entity));
    if (!rect) return;
    const std::string area = pos->area;  // the cartographer may not keep a reference into the store
    const std::vector<TilePos> open =
        others_on(world, entity, *pos, *rect) ? teleporter_tiles(world, area, std::nullopt) : std::vector<TilePos>{};
    for_each_tile_in_map(world.cartographer(), area, *rect, [&](std::int32_t x, std::int32_t y) {
        if (!holds(open, x, y)) world.cartographer().insert_blocked(area, x, y);
    });
}

void add_movement_cost(GameWorld& world, EntityHandle entity) {
    const MovementCost* mc = world.store.get<MovementCost>(entity);
    const Position* pos = world.store.get<Position>(entity);
    if (!mc || !pos) return;
    const auto rect = footprint_rect(*pos, world.store.get<Size>(entity));
    if (!rect) return;
    const std::uint32_t cost = mc->cost;
    const std::string area = pos->area;
    const std::vector<TilePos> open =
        others_on(world, entity, *pos, *rect) ? teleporter_tiles(world, area, std::nullopt) : std::vector<TilePos>{};
    for_each_tile_in_map(world.cartographer(), area, *rect, [&](std::int32_t x, std::int32_t y) {
        if (!holds(open, x, y)) world.cartographer().raise_movement_cost(area, x, y, cost);
    });
}

void open_teleporter_tile(GameWorld& world, EntityHandle entity) {
    if (!world.store.has<Teleporter>(entity)) return;
    const Position* pos = world.store.get<Position>(entity);
    if (!pos) return;
    const std::string area = pos->area;
    free_tile(world.cartographer(), area, TilePos{pos->x, pos->y});
}

namespace {

bool shapes_walks(const GameWorld& world, EntityHandle e) {
    return world.store.has<Blocking>(e) || world.store.has<MovementCost>(e) || world.store.has<Teleporter>(e);
}

}  // namespace

void lift(GameWorld& world, EntityHandle entity) {
    if (shapes_walks(world, entity)) refresh_under(world, entity);
}

void place(GameWorld& world, EntityHandle entity) {
    if (!shapes_walks(world, entity)) return;
    add_blocking(world, entity);
    add_movement_cost(world, entity);
    open_teleporter_tile(world, entity);
}

void refresh_under(GameWorld& world, EntityHandle leaving) {
    if (auto placed = placed_rect(world, leaving)) refresh_tiles(world, placed->first, placed->second, leaving);
}

void refresh_footprint(GameWorld& world, EntityHandle entity) {
    if (auto placed = placed_rect(world, entity)) refresh_tiles(world, placed->first, placed->second, std::nullopt);
}

void rebuild(GameWorld& world) {
    // Each pass first collects from its query and then writes.
    struct Placed {
        std::string area;
        TileRect rect;
        std::uint32_t cost = 0;
    };
    std::vector<Placed> placed;
    Cartographer& carto = world.cartographer();

    world.store.each<Blocking, Position>([&](EntityHandle e, const Blocking&, const Position& pos) {
        if (auto r = footprint_rect(pos, world.store.get<Size>(e))) placed.push_back(Placed{pos.area, *r, 0});
    });
    for (const Placed& p : placed) {
        for_each_tile_in_map(carto, p.area, p.rect,
                             [&](std::int32_t x, std::int32_t y) { carto.insert_blocked(p.area, x, y); });
    }

    placed.clear();
    world.store.each<MovementCost, Position>([&](EntityHandle e, const MovementCost& mc, const Position& pos) {
        if (auto r = footprint_rect(pos, world.store.get<Size>(e))) placed.push_back(Placed{pos.area, *r, mc.cost});
    });
    for (const Placed& p : placed) {
        for_each_tile_in_map(carto, p.area, p.rect,
                             [&](std::int32_t x, std::int32_t y) { carto.raise_movement_cost(p.area, x, y, p.cost); });
    }

    std::vector<EntityHandle> teleporters;
    world.store.query_into<Position, Teleporter>(teleporters);
    for (EntityHandle e : teleporters) open_teleporter_tile(world, e);

    // Both ends of every saved edge can be entered, whatever stands there: play keeps a teleporter on
    // each, but a hand-made or edited save may not, and its edge would otherwise lead into a wall.
    // Freeing changes no edge, so the list is walked as it is.
    for (const PortalEdge& edge : carto.portals) {
        free_tile(carto, edge.area_a, edge.pos_a);
        free_tile(carto, edge.area_b, edge.pos_b);
    }
}

}  // namespace world::walk_tables

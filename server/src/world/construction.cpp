// Construction: blueprints placed for a player, and their completion into working buildings, some with
// an interior map of their own joined to the outside by a pair of door teleporters.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "interior_layout.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "text_escape.hpp"
#include "world/cartographer.hpp"
#include "world/construction.hpp"
#include "world/event_payloads.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"
#include "world/portals.hpp"
#include "world/spawn.hpp"
#include "world/walk_tables.hpp"

namespace world::construction {

namespace {

constexpr std::uint32_t kDoorSpriteX = 26, kDoorSpriteY = 4;
constexpr std::uint32_t kPortalSpriteX = 1, kPortalSpriteY = 6;
// Used when a Buildable names no door_offset: the outer door then stands one tile further along y,
// so a building at (10, 5) has it at (10, 6).
constexpr std::pair<std::int32_t, std::int32_t> kDefaultDoorOffset{0, 1};
constexpr std::string_view kInteriorWallDef = "InteriorWall";
constexpr std::string_view kPlayerPortal = "Player Portal";

using Dimensions = std::pair<std::uint32_t, std::uint32_t>;

// This overload reads the size kept in an entity's Buildable component, the next one a definition.
// Both must fall back to the same default: a plan is checked against the definition's size when
// placed, while the map is made with the component's size on completion.
Dimensions interior_size_of(const std::optional<Dimensions>& size) {
    return size ? *size : Dimensions{interior_layout::kDefaultWidth, interior_layout::kDefaultHeight};
}

// A definition's interior size, or the default one.
Dimensions interior_size_of(const BuildableDef& buildable) {
    if (!buildable.interior_size) return {interior_layout::kDefaultWidth, interior_layout::kDefaultHeight};
    return {(*buildable.interior_size)[0], (*buildable.interior_size)[1]};
}

std::int32_t clamp_to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The tile at an offset from a building: summed in 64 bits and held to the 32-bit range (no map reaches
// that far, so such a door or portal simply leads from nowhere instead of wrapping onto another tile).
TilePos offset_tile(const Position& at, std::pair<std::int32_t, std::int32_t> offset) {
    // One operand is widened before the addition, so the sum itself cannot overflow: x 2147483647
    // with offset 1 gives 2147483648, which the clamp brings back to 2147483647.
    return {clamp_to_i32(std::int64_t{at.x} + offset.first), clamp_to_i32(std::int64_t{at.y} + offset.second)};
}

// The checks of a floor plan for a w x h interior, in order; the first failure.
std::optional<Refusal> layout_error(const InteriorLayout& layout, std::uint32_t w, std::uint32_t h) {
    // An empty interior has to be refused first, because w - 1 and h - 1 below are unsigned and
    // would wrap round at zero.
    if (w == 0 || h == 0) return Refusal{Reason::NoInterior};
    // The row count and then each row's width are settled before any tile is read: the later
    // checks index walls[y][x] up to h and w with no bounds test of their own.
    if (layout.walls.size() != h) return Refusal{Reason::WallsHeight, layout.walls.size(), h};
    for (std::size_t y = 0; y < layout.walls.size(); ++y) {
        if (layout.walls[y].size() != w) return Refusal{Reason::WallsRowWidth, layout.walls[y].size(), w, y};
    }
    const std::uint32_t dx = layout.door_x, dy = layout.door_y;
    // Must come before the look at walls[dy][dx] below, which relies on the door lying inside the
    // grid.
    if (dx >= w || dy >= h) return Refusal{Reason::DoorOutside};
    if (!interior_layout::on_outer_ring(dx, dy, w, h)) return Refusal{Reason::DoorInside};
    // A corner lies on a vertical and a horizontal edge at once: in a 5 x 4 interior these are
    // (0,0), (4,0), (0,3) and (4,3). Its neighbours along x and y are ring tiles, which get walls,
    // so a door there would open onto no floor.
    if ((dx == 0 || dx == w - 1) && (dy == 0 || dy == h - 1)) return Refusal{Reason::DoorOnCorner};
    if (layout.walls[dy][dx]) return Refusal{Reason::DoorOnWall};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // spawn_interior_walls builds the ring by itself, so a plan wall on it would put a
            // second wall on the same tile.
            if (layout.walls[y][x] && interior_layout::on_outer_ring(x, y, w, h)) return Refusal{Reason::WallOnEdge};
        }
    }
    // The flood fill comes last, on a plan whose dimensions and door have already passed.
    if (!interior_layout::flood_fill_connected(layout, w, h)) return Refusal{Reason::FloorCutOff};
    return std::nullopt;
}

// A fresh interior area id of the building's area; an id that already names a map is drawn again, so
// that no building takes over another's interior.
std::string new_interior_id(GameWorld& world, std::string_view area) {
    // Only the part of the id before its first '-' is used, so an id "3f2a-77" in "map_a" gives
    // "interior_map_a_3f2a"; an id without a dash is used whole. Such short names can repeat,
    // hence the loop. The name is not reserved here: it counts as taken only once finish_interior
    // has created the map.
    while (true) {
        const std::string id = world.new_id();
        std::string interior = fmt::format("interior_{}_{}", area, std::string_view(id).substr(0, id.find('-')));
        if (!world.cartographer().get_map(interior)) return interior;
    }
}

void spawn_interior_wall(GameWorld& world, const EntityDef& wall, const std::string& interior, std::uint32_t x,
                         std::uint32_t y) {
    SpawnContext ctx;
    ctx.area = interior;
    ctx.x = clamp_to_i32(x);
    ctx.y = clamp_to_i32(y);
    const EntityHandle e = world::spawn::spawn_from_def(world, wall, std::move(ctx));
    world.finalize_spawn(e);
}

// The walls of an interior: its outer ring except the door, row by row, then every wall of the plan.
void spawn_interior_walls(GameWorld& world, const std::string& interior, std::uint32_t w, std::uint32_t h,
                          const InteriorLayout& plan) {
    // Without the wall definition the interior is still usable: finish_interior has already made
    // the map and goes on to place the doors, and only the walls are left out.
    const EntityDef* wall = world.registry().get(kInteriorWallDef);
    if (!wall) {
        logging::log("[world] No '{}' definition: interior '{}' has no walls", kInteriorWallDef,
                     escape_control(interior));
        return;
    }
    // The door's tile is passed over, so that the one opening in the ring stays free for the
    // teleporter placed there later.
    auto ring_tile = [&](std::uint32_t x, std::uint32_t y) {
        if (x != plan.door_x || y != plan.door_y) spawn_interior_wall(world, *wall, interior, x, y);
    };
    // Only the ring's tiles are visited, in the row-by-row order of the whole grid.
    for (std::uint32_t y = 0; y < h; ++y) {
        // The first and last rows are walked in full, the rows between only at their two ends. A 5
        // x 4 interior visits 5 + 2 + 2 + 5 = 14 tiles and so gets 13 ring walls, the door taking
        // the remaining one.
        if (y == 0 || y == h - 1) {
            for (std::uint32_t x = 0; x < w; ++x) ring_tile(x, y);
        } else if (w > 0) {
            ring_tile(0, y);
            // With a width of 1 both ends of the row are the same tile, which must get one wall,
            // not two.
            if (w > 1) ring_tile(w - 1, y);
        }
    }
    // These loops follow the plan's own dimensions rather than w and h. A plan that passed
    // layout_error has no wall on the ring, so nothing here lands on a tile the ring has filled.
    for (std::size_t y = 0; y < plan.walls.size(); ++y) {
        const auto& row = plan.walls[y];
        for (std::size_t x = 0; x < row.size(); ++x) {
            if (!row[x]) continue;
            spawn_interior_wall(world, *wall, interior, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        }
    }
}

// Completes a building without an interior. Each optional section of the definition adds its own
// component independently of the others, so one building can be a workshop and a leisure item at
// once. The finished size is applied first, because the remove_blocking calls further down have to
// work on the final footprint.
void finish_plain(GameWorld& world, EntityHandle building, const EntityDef& def, const Position& pos,
                  const Owner& owner) {
    apply_finished_size(world, building, def);
    if (def.workshop) {
        world.insert(building, Workshop{*def.workshop, 0, 0});
        world.insert(building, WorkshopState{});
    }
    // The portal is an entity of its own beside the building: with the building at (10, 5) and an
    // offset of (1, 2) it stands at (11, 7). It gets the building's owner id, since it does not
    // share the building's components.
    if (def.buildable && def.buildable->portal_offset) {
        const auto& off = *def.buildable->portal_offset;
        const TilePos p = offset_tile(pos, {off[0], off[1]});
        world.cartographer().set_blocking(pos.area, p.first, p.second);
        const EntityHandle portal =
            world::spawn::spawn_teleporter(world, Position{p.first, p.second, pos.area}, kPortalSpriteX, kPortalSpriteY,
                                    Teleporter{std::string(), 0, 0, std::string(kPlayerPortal)});
        world.insert(portal, Owner{owner.id});
        world.insert(portal, Name{std::string(kPlayerPortal), std::string(kPlayerPortal), std::string()});
        world.insert(portal, PortalLink{true});
        world.insert(portal, PendingPortalOffers{});
    }
    if (def.sleepable) {
        world.insert(building, Sleepable{def.sleepable->recovery_rate});
        // apply_finished_size may just have marked the footprint as blocking, so this has to come
        // after it.
        world::geometry::remove_blocking(world, building);
    }
    if (def.growable) {
        world::geometry::remove_blocking(world, building);
        world::spawn::insert_growable(world, building, *def.growable);
    }
    if (def.leisure_item) world.insert(building, LeisureItem{def.leisure_item->quality});
    if (def.choppable) world.insert(building, Choppable{def.choppable->work_required});
    if (def.mineable) world.insert(building, Mineable{def.mineable->work_required});
    logging::log("[world] Construction '{}' finalized at ({},{})", escape_control(def.display_name), pos.x, pos.y);
}

// Completes a building whose inside is a separate map. The order matters: the id is picked, the
// map is created under it, walls and teleporters are spawned into it, and only then are the two
// places linked and the labels refreshed.
void finish_interior(GameWorld& world, EntityHandle building, const EntityDef& def, const Buildable& buildable,
                     const Position& pos, const Owner& owner) {
    // finalize_construction returns early for an entity without EntityType, so after this a second
    // call leaves the building alone instead of giving it another interior.
    world.remove<EntityType>(building);
    apply_finished_size(world, building, def);

    const std::string interior = new_interior_id(world, pos.area);
    const auto [w, h] = interior_size_of(buildable.interior_size);
    const InteriorLayout* stored = world.store.get<InteriorLayout>(building);
    // The plan is copied out of the store, as the spawns below can move components and the stored
    // layout is removed before the end. A building with no stored layout gets the default plan for
    // the same size.
    const InteriorLayout plan = stored ? *stored : interior_layout::default_interior_layout(w, h);

    Carte& map = world.cartographer().create_map(interior, w, h);
    map.display_name = fmt::format("{} (Interior)", def.display_name);
    map.owner_id = owner.id;

    spawn_interior_walls(world, interior, w, h, plan);

    // The outer door is given in the outside area's coordinates, the inner one in the interior's.
    // With the building at (10, 5), the default offset and a plan door at (3, 4), "Enter" stands
    // at (10, 6) and leads to (3, 4), and "Exit" stands at (3, 4) and leads back to (10, 6).
    const TilePos outside = offset_tile(pos, buildable.door_offset.value_or(kDefaultDoorOffset));
    const TilePos inside{clamp_to_i32(plan.door_x), clamp_to_i32(plan.door_y)};
    world::spawn::spawn_teleporter(world, Position{outside.first, outside.second, pos.area}, kDoorSpriteX, kDoorSpriteY,
                            Teleporter{interior, inside.first, inside.second,
                                       fmt::format("Enter {}", def.display_name)});
    world::spawn::spawn_teleporter(world, Position{inside.first, inside.second, interior}, kDoorSpriteX, kDoorSpriteY,
                            Teleporter{pos.area, outside.first, outside.second, "Exit"});
    world.cartographer().add_portal(pos.area, outside, interior, inside);
    world.cartographer().set_blocking(pos.area, outside.first, outside.second);
    // Each area is now the destination of one of the new teleporters. The labels are refreshed
    // after both doors exist and the map has its display name.
    world::portals::refresh_teleporter_labels_for_destination(world, pos.area);
    world::portals::refresh_teleporter_labels_for_destination(world, interior);

    // The walls are entities by now, so the plan has served its purpose.
    world.remove<InteriorLayout>(building);
    // Of the sections finish_plain applies, leisure_item is the one a building with an interior
    // gets as well.
    if (def.leisure_item) world.insert(building, LeisureItem{def.leisure_item->quality});
    logging::log("[world] Building '{}' complete with interior '{}'", escape_control(def.display_name),
                 escape_control(interior));
}

}  // namespace

Result<const EntityDef*, Refusal> buildable_def(const GameWorld& world, std::string_view def_id) {
    const EntityDef* def = world.registry().get(def_id);
    if (!def) return Err{Refusal{Reason::Unknown}};
    // Tested before the buildable section, so a definition with both sections is refused as
    // PlantedOnly. A successful result therefore has a buildable section, which the callers
    // dereference without asking again.
    if (def->plantable) return Err{Refusal{Reason::PlantedOnly}};
    if (!def->buildable) return Err{Refusal{Reason::Unknown}};
    return def;
}

Result<const EntityDef*, Refusal> construction_def(const GameWorld& world, std::string_view def_id,
                                          std::optional<InteriorLayout>& layout) {
    auto found = buildable_def(world, def_id);
    if (!found.ok()) return found;
    const BuildableDef& buildable = *found.value()->buildable;
    // Has to precede the default plan below: at this point a layout can only be one the caller
    // gave.
    if (layout && !buildable.creates_interior) {
        return Err{Refusal{Reason::LayoutWithoutInterior}};
    }
    if (buildable.creates_interior) {
        const auto [w, h] = interior_size_of(buildable);
        // The default plan is written into the caller's variable and passes through the same
        // checks as a given one, so a definition with a zero-sized interior is refused here too.
        if (!layout) layout = interior_layout::default_interior_layout(w, h);
        if (auto error = layout_error(*layout, w, h)) return Err{*error};
    }
    return found;
}

Status<Refusal> create_construction(GameWorld& world, std::string_view player, std::string_view area,
                             std::string_view def_id, std::int32_t x, std::int32_t y,
                             std::optional<InteriorLayout> layout) {
    auto found = construction_def(world, def_id, layout);
    if (!found.ok()) return Err{found.error()};
    const EntityDef* def = found.value();
    const BuildableDef& buildable = *def->buildable;
    const auto [w, h] = interior_size_of(buildable);

    // Reached only after construction_def has passed, so a refusal by it creates neither a faction
    // nor an entity.
    const EntityHandle faction = world::faction::find_or_create_faction(world, player, player);
    const EntityHandle blueprint = world::spawn::spawn_site(world, *def, area, x, y, faction, world::spawn::SiteKind::Blueprint);
    world.insert(blueprint, UnderConstruction{0.0, requirement_pairs(buildable.requirements)});
    // After construction_def a layout is present exactly when the building has an interior.
    if (layout) {
        world.insert(blueprint, *layout);
        // Handlers answer by setting `rejected`, which is read as soon as emit returns. They run
        // with the blueprint already in the world and carrying its plan, so a rejection has to
        // destroy it again.
        ValidateInteriorLayoutData check{*layout, w, h, false};
        world.emit(Event::ValidateInteriorLayout, blueprint, check);
        if (check.rejected) {
            world.destroy_entity(blueprint);
            return Err{Refusal{Reason::LayoutRejected}};
        }
    }
    logging::log("[game] Blueprint '{}' placed at ({},{}) in '{}'", escape_control(def_id), x, y,
                 escape_control(area));
    return Unit{};
}

void apply_finished_size(GameWorld& world, EntityHandle entity, const EntityDef& def) {
    std::optional<Size> size;
    // A single tile is expressed by having no Size at all: a 2 x 1 render gives Size{2, 1}, a 1 x
    // 1 render gives none.
    if (def.render.width > 1 || def.render.height > 1) size = Size{def.render.width, def.render.height};
    const Size* old = world.store.get<Size>(entity);
    // An unchanged footprint, including none before and none after, leaves the walk tables
    // untouched.
    if ((old ? std::optional<Size>(*old) : std::nullopt) == size) return;

    // The tiles of the old footprint are worked out again without it, then the new one is marked.
    if (world.store.has<Blocking>(entity) || world.store.has<MovementCost>(entity)) world::walk_tables::refresh_under(world, entity);
    if (size) {
        world.insert(entity, *size);
    } else {
        world.remove<Size>(entity);
    }
    // Must follow the Size write: both calls are handed only the entity, so the footprint they
    // mark comes from its components.
    world::walk_tables::add_blocking(world, entity);
    world::walk_tables::add_movement_cost(world, entity);
}

void dress_as_finished(GameWorld& world, EntityHandle entity, const EntityDef& def) {
    // Writing through patch also sets the changed bits of Render and Name, which is how a
    // broadcast learns that the look is stale.
    world.patch<Render>(entity, [&](Render& render) {
        render.sprite_x = def.sprite.x;
        render.sprite_y = def.sprite.y;
        render.width = def.render.width;
        render.height = def.render.height;
    });
    world.patch<Name>(entity, [&](Name& name) { name = Name{def.display_name, def.display_name, std::string()}; });
}

void finalize_construction(GameWorld& world, EntityHandle blueprint) {
    const EntityType* type = world.store.get<EntityType>(blueprint);
    const Buildable* buildable = world.store.get<Buildable>(blueprint);
    const Position* position = world.store.get<Position>(blueprint);
    const Owner* owner = world.store.get<Owner>(blueprint);
    if (!type || !buildable || !position || !owner) return;
    const EntityDef* def = world.registry().get(type->id);
    if (!def) return;
    // Copies: the store moves components while the building gains and loses others.
    const Buildable built = *buildable;
    const Position pos = *position;
    const Owner own = *owner;

    dress_as_finished(world, blueprint, *def);
    // UnderConstruction is one of AreaIndexedComponents, so removing it also takes the entity off
    // its area's list of building sites.
    world.remove<UnderConstruction>(blueprint);

    // The choice follows the Buildable the blueprint carried, not the definition, which supplies
    // the look and the functions.
    if (built.creates_interior) {
        finish_interior(world, blueprint, *def, built, pos, own);
    } else {
        finish_plain(world, blueprint, *def, pos, own);
    }
}

}  // namespace world::construction

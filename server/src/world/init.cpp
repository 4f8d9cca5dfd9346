/*
 * Builds a whole island on a new map, and puts colonists on it or on a map that already exists.
 * init_island creates the map, generates the terrain, spawns the trees, then the scattered
 * objects, and last the colonists in their row; the order matters because objects avoid the tiles
 * that trees block. land_colonists shares the colonist walk and the spawn step with it, but
 * searches for another tile when the one in the row is not free. A definition that cannot be found
 * is logged and passed over, and the rest still goes ahead.
 */
#include "world/init.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/limits.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "text_escape.hpp"
#include "utils/island_gen.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"
#include "world/area_walks.hpp"

namespace world::init {
namespace {

constexpr std::array<std::string_view, 2> TREE_KINDS{required_id(RequiredEntity::Tree),
                                                     required_id(RequiredEntity::TreeAlt2)};
constexpr std::string_view kColonistDef = required_id(RequiredEntity::Colonist);
// An object whose draws all hit water or blocked tiles is left out after this many tries, so a
// crowded map cannot hold up generation.
constexpr int kObjectAttempts = 96;
constexpr std::int32_t kColonistRowX = 12;
constexpr std::int32_t kColonistRowY = 15;
// The fallback cell must itself lie in the range that sprite_cell_accepted allows.
constexpr std::uint32_t kDefaultSpriteX = 10;
constexpr std::uint32_t kDefaultSpriteY = 1;

struct ObjectGroup {
    std::array<std::string_view, 1> ids;
    int count;
    std::int32_t margin;
};

// The rows add up to 64 objects at most. They are placed in this order from one generator, so
// moving or resizing a row also changes the draws of the rows after it.
constexpr std::array<ObjectGroup, 11> ISLAND_OBJECT_GROUPS{{
    {{required_id(RequiredEntity::Rocks)}, 25, 4},
    {{required_id(RequiredEntity::Flowers)}, 8, 5},
    {{required_id(RequiredEntity::Apple)}, 6, 5},
    {{required_id(RequiredEntity::Log)}, 4, 5},
    {{required_id(RequiredEntity::Stone)}, 3, 5},
    {{required_id(RequiredEntity::Berry)}, 3, 5},
    {{required_id(RequiredEntity::BerrySeed)}, 3, 5},
    {{required_id(RequiredEntity::CarrotSeed)}, 3, 5},
    {{required_id(RequiredEntity::CornSeed)}, 3, 5},
    {{required_id(RequiredEntity::AppleSeed)}, 3, 5},
    {{required_id(RequiredEntity::FlowerSeed)}, 3, 5},
}};

bool sprite_cell_accepted(std::uint32_t x, std::uint32_t y) { return x >= 10 && x <= 14 && y >= 1 && y <= 7; }

SpawnContext plain_context(const std::string& area, std::int32_t x, std::int32_t y) {
    SpawnContext ctx;
    ctx.area = area;
    ctx.x = x;
    ctx.y = y;
    return ctx;
}

// The data directory is checked for these definitions at start-up; should one still be missing,
// the object is left out rather than stopping the game.
void report_missing(std::string_view def_id) {
    logging::log("[world] entity def '{}' missing; island object skipped", escape_control(def_id));
}

// Each object draws x and y until a tile fits, then its id. Only water and blocking tiles are
// refused, so objects that do not block may share a tile.
void place_objects(GameWorld& world, const std::string& area, const utils::island_gen::Grid& placement, ChaCha12& rng) {
    for (const auto& group : ISLAND_OBJECT_GROUPS) {
        const std::int32_t m = group.margin;
        // Skips rows whose range would be empty or reach the edge. With a height of 36, a margin
        // of 17 leaves y from 17 to 18 and passes; 18 would leave 18 to 17. Testing the height is
        // enough because the map is wider than it is high.
        if (group.count == 0 || m < 1 || 2 * m > utils::island_gen::kIslandHeight - 1) continue;
        for (int n = 0; n < group.count; ++n) {
            for (int attempt = 0; attempt < kObjectAttempts; ++attempt) {
                const std::int32_t x = rng.gen_range_i32(m, utils::island_gen::kIslandWidth - 1 - m);
                const std::int32_t y = rng.gen_range_i32(m, utils::island_gen::kIslandHeight - 1 - m);
                if (placement[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == TileKind::Water) continue;
                // Asks the live map, not the placement grid, so trees and objects spawned just
                // before count too.
                if (world.cartographer().is_blocking(area, x, y)) continue;
                const auto pick = rng.gen_range_u32(0, static_cast<std::uint32_t>(group.ids.size() - 1));
                const std::string_view def_id = group.ids[pick];
                if (const EntityDef* def = world.registry().get(def_id)) {
                    const EntityHandle e = world::spawn::spawn_from_def(world, *def, plain_context(area, x, y));
                    world.finalize_spawn(e);
                } else {
                    report_missing(def_id);
                }
                // Ends the attempts once a tile was accepted, even when the definition was
                // missing, since another tile would not help.
                break;
            }
        }
    }
}


// The tile of colonist i in the colonist row.
TilePos colonist_row_tile(std::uint32_t i) {
    return {kColonistRowX + 2 * static_cast<std::int32_t>(i), kColonistRowY};
}

// Calls f(i, context) for each colonist to land, at most kMaxColonists, in order: the context holds
// the colonist's name and sprite (a chosen colonist's), nothing else.
template <class F>
void for_each_colonist(const IslandColonists& colonists, F&& f) {
    if (const auto* chosen = std::get_if<IslandColonists::Chosen>(&colonists.who)) {
        const std::size_t n = std::min<std::size_t>(chosen->colonists.size(), kMaxColonists);
        for (std::size_t i = 0; i < n; ++i) {
            const ColonistSetup& c = chosen->colonists[i];
            SpawnContext ctx;
            ctx.name = std::pair{c.name_first, c.name_last};
            // A cell outside the accepted range is replaced as a whole: (15, 3) becomes (10, 1),
            // not (14, 3).
            ctx.sprite = sprite_cell_accepted(c.sprite_x, c.sprite_y) ? std::pair{c.sprite_x, c.sprite_y}
                                                                        : std::pair{kDefaultSpriteX, kDefaultSpriteY};
            f(static_cast<std::uint32_t>(i), std::move(ctx));
        }
    } else {
        const auto& generated = std::get<IslandColonists::Generated>(colonists.who);
        const std::uint32_t n = std::min(generated.count, kMaxColonists);
        for (std::uint32_t i = 0; i < n; ++i) f(i, SpawnContext{});
    }
}

// Fills in the place and faction that for_each_colonist leaves open. The result is true only after
// a spawn, and land_colonists bases its count on it.
bool spawn_colonist(GameWorld& world, EntityHandle faction, const std::string& area, TilePos tile, SpawnContext ctx) {
    ctx.area = area;
    ctx.x = tile.first;
    ctx.y = tile.second;
    ctx.faction = faction;
    if (world::spawn::spawn(world, kColonistDef, std::move(ctx))) return true;
    logging::log("[world] Colonist def missing; colonist skipped");
    return false;
}

// The free tile of the map nearest to `want` (squared straight-line distance, summed in 64 bits);
// of equals the first row by row.
template <class Free>
std::optional<TilePos> nearest_free_tile(const Carte& map, TilePos want, Free&& free) {
    std::optional<TilePos> best;
    std::int64_t best_distance = 0;
    for (std::uint32_t y = 0; y < map.height; ++y) {
        for (std::uint32_t x = 0; x < map.width; ++x) {
            const TilePos tile{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
            const std::int64_t dx = std::int64_t{tile.first} - want.first;
            const std::int64_t dy = std::int64_t{tile.second} - want.second;
            const std::int64_t distance = dx * dx + dy * dy;
            // The strict comparison keeps the first of equally near tiles. The distance is tested
            // first, so free is asked only about tiles that would win.
            if ((!best || distance < best_distance) && free(tile)) {
                best = tile;
                best_distance = distance;
            }
        }
    }
    return best;
}

}  // namespace

std::string island_area_id(std::string_view owner) { return fmt::format("map_{}", owner); }

// The length test makes the match exact: for the owner "ab" only the six characters "map_ab" pass.
// A map without an owner is not an island.
bool is_island(std::string_view area, const Carte& map) {
    constexpr std::string_view kPrefix = "map_";
    return map.owner_id && area.size() == kPrefix.size() + map.owner_id->size() && area.starts_with(kPrefix) &&
           area.substr(kPrefix.size()) == *map.owner_id;
}

std::size_t island_count(const GameWorld& world) {
    std::size_t n = 0;
    for (const auto& [area, map] : world.cartographer().maps()) n += is_island(area, map);
    return n;
}

bool room_for_island(const GameWorld& world) { return island_count(world) < base::limits::kMaxIslands; }

std::string init_island(GameWorld& world, EntityHandle faction, std::string_view owner, std::string_view display_name,
                        const IslandColonists& colonists) {
    std::string area = island_area_id(owner);
    // Returns before anything is changed: the existing map keeps its name, owner and terrain, no
    // colonists land, and the caller still gets the area id.
    if (world.cartographer().get_map(area)) {
        logging::log("[world] Map '{}' already exists; no island generated", escape_control(area));
        return area;
    }
    Carte& map = world.cartographer().create_map(area, utils::island_gen::kIslandWidth, utils::island_gen::kIslandHeight);
    map.display_name = std::string(display_name);
    // is_island compares the area id with this owner; without it the map would not count towards
    // the island limit.
    map.owner_id = std::string(owner);

    // Terrain and placement draw from a copy; the ids of the entities spawned meanwhile come from
    // the world's own generator, which the copy replaces once placement is done.
    ChaCha12 rng = world.rng;
    map.grid = utils::island_gen::generate_terrain(rng);
    const utils::island_gen::Grid placement = map.grid;

    const utils::island_gen::ForestLayout forests = utils::island_gen::plan_forests(placement, rng);
    for (const auto& [x, y] : forests.trees) {
        const std::string_view kind = TREE_KINDS[rng.gen_range_u32(0, TREE_KINDS.size() - 1)];
        if (!world::spawn::spawn(world, kind, plain_context(area, x, y))) report_missing(kind);
    }
    place_objects(world, area, placement, rng);
    // The world's sequence goes on from where placement stopped. This has to precede the
    // colonists, or whatever their spawning draws from the world's generator would be overwritten.
    world.rng = rng;

    for_each_colonist(colonists, [&](std::uint32_t i, SpawnContext ctx) {
        spawn_colonist(world, faction, area, colonist_row_tile(i), std::move(ctx));
    });
    return area;
}

std::size_t land_colonists(GameWorld& world, EntityHandle faction, const std::string& area,
                           const IslandColonists& colonists) {
    const Carte* map = world.cartographer().get_map(area);
    if (!map) return 0;
    // Tiles closed to further colonists: those under pawns already in the area and, as the landing
    // goes on, those given out below.
    std::set<TilePos> taken;
    area_walks::each_in_area<Pawn>(world, area, [&](EntityHandle, const Position& at, const Pawn&) {
        taken.emplace(at.x, at.y);
    });
    const auto free = [&](TilePos tile) {
        return !taken.contains(tile) && !world.cartographer().is_blocking(area, tile.first, tile.second);
    };
    std::size_t landed = 0;
    for_each_colonist(colonists, [&](std::uint32_t i, SpawnContext ctx) {
        const TilePos row_tile = colonist_row_tile(i);
        // With a pawn on (14, 15), colonist 1 has four neighbouring tiles at distance 1 to go to;
        // (14, 14) wins when it is free, because its row is scanned first.
        const std::optional<TilePos> tile = free(row_tile) ? row_tile : nearest_free_tile(*map, row_tile, free);
        if (!tile) {
            logging::log("[world] No free tile left on '{}'; colonist skipped", escape_control(area));
            return;
        }
        if (!spawn_colonist(world, faction, area, *tile, std::move(ctx))) return;
        // Reached only after a successful spawn, so a failed one neither closes the tile nor
        // counts.
        taken.insert(*tile);
        ++landed;
    });
    return landed;
}

}  // namespace world::init

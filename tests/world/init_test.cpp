/*
 * Checks how a faction's starting island is made: the map record, the terrain, the trees and
 * scattered objects, and the row of colonists. Each test builds a world, creates the faction that
 * will own the island, calls init_island and then reads the result from the store and the
 * cartographer. One test repeats the island's random draws on a copied generator and so fixes
 * their exact order; adding, dropping or moving a draw in the generation breaks it. The others
 * check limits over several seeds, the treatment of chosen and generated colonists, and the cases
 * where a map exists already or definitions are absent.
 */
#include "common/world_internals.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/init.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "events/events.hpp"
#include "log.hpp"
#include "name_gen.hpp"
#include "utils/island_gen.hpp"
#include "world/faction.hpp"
#include "world/spawn.hpp"
#include "world_fixture.hpp"

namespace {

using namespace spawn_test;

// The order is the order of placement. The replay test pairs each index with an entry of its
// margins table, so both lists must change together.
const char* const kObjectIds[] = {"Rocks",     "Flowers",    "Apple",    "Log",       "Stone",     "Berry",
                                  "BerrySeed", "CarrotSeed", "CornSeed", "AppleSeed", "FlowerSeed"};

// Trees and rocks block, as in the game's data; the other objects do not.
std::vector<EntityDef> island_defs() {
    std::vector<EntityDef> defs;
    for (const char* id : {"Tree", "TreeAlt2"}) {
        EntityDef tree = thing_def(id);
        tree.blocking = true;
        tree.choppable = ChoppableDef{10};
        defs.push_back(tree);
    }
    for (const char* id : kObjectIds) {
        EntityDef def = thing_def(id);
        // Blocking decides whether later objects may land on the same tile, so this flag affects
        // the random draws and not only the finished island.
        def.blocking = std::string_view(id) == "Rocks";
        defs.push_back(def);
    }
    defs.push_back(pawn_def("Colonist"));
    return defs;
}

Events start_up_events() {
    Events events;
    events::register_all(events);
    return events;
}

struct Placed {
    std::string type;
    std::int32_t x, y;
    friend bool operator==(const Placed&, const Placed&) = default;
};

// Lists either the colonists or everything else in an area, in the order the store walks them. The
// tests below rely on that being the order of spawning, which holds while nothing has been
// removed.
std::vector<Placed> placed_in(const GameWorld& w, const std::string& area, bool pawns) {
    std::vector<Placed> out;
    w.store.each<Position, EntityType>([&](EntityHandle e, const Position& p, const EntityType& t) {
        if (p.area == area && w.store.has<Pawn>(e) == pawns) out.push_back({t.id, p.x, p.y});
    });
    return out;
}

// An island takes either a list of chosen colonists or a number to generate; this wraps the list
// form.
IslandColonists chosen(std::vector<ColonistSetup> list) { return IslandColonists{IslandColonists::Chosen{std::move(list)}}; }

TEST(InitIsland, MapRecordAndAreaId) {
    GameWorld w = make_world(island_defs(), 3, {}, start_up_events());
    const EntityHandle f = world::faction::find_or_create_faction(w, "alice", "alice");
    // The area id is map_ followed by the owner's id. The display name plays no part in it.
    EXPECT_EQ(world::init::init_island(w, f, "alice", "Alice Land", chosen({})), "map_alice");
    const Carte* map = w.cartographer().get_map("map_alice");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->id, "map_alice");
    // Tiles therefore run from 0 to 47 across and 0 to 35 down, the limits from which the object
    // margins are counted.
    EXPECT_EQ(map->width, 48u);
    EXPECT_EQ(map->height, 36u);
    EXPECT_EQ(map->display_name, "Alice Land");
    EXPECT_EQ(map->owner_id, std::optional<std::string>("alice"));
}

// Replays the island's draws on a copy of the generator the world started with: terrain, forests,
// tree kinds, then the scattered objects (trees and rocks block, so their tiles are refused).
TEST(InitIsland, DrawsFollowTheFixedOrderOnACopyThatThenReplacesTheWorldGenerator) {
    for (std::uint64_t seed : {1u, 8u, 31u}) {
        GameWorld w = make_world(island_defs(), seed, {}, start_up_events());
        const EntityHandle f = world::faction::find_or_create_faction(w, "bob", "bob");
        // Copied directly before the island is made. Draws the world makes earlier must be
        // contained in the copy, or the replay would start at the wrong place.
        ChaCha12 replay = w.rng;
        // Having the same seed, it hands out the same ids as long as nothing else draws from the
        // world's generator before the first island entity is spawned.
        GameWorld ids = make_world({}, seed);  // a twin generator for the ids of the island's entities
        world::init::init_island(w, f, "bob", "B", chosen({ColonistSetup{"Ash", "Beaucart", 10, 1}}));

        const utils::island_gen::Grid grid = utils::island_gen::generate_terrain(replay);
        EXPECT_EQ(w.cartographer().get_map("map_bob")->grid, grid) << seed;
        std::vector<Placed> want;
        std::set<std::pair<int, int>> blocked;
        // The plan is computed once, before the loop body runs, so all forest draws come before
        // the first draw for a tree's kind.
        for (auto [x, y] : utils::island_gen::plan_forests(grid, replay).trees) {
            want.push_back({replay.gen_range_u32(0, 1) == 0 ? "Tree" : "TreeAlt2", x, y});
            blocked.insert({x, y});
        }
        // Number of objects and distance from the map edge, for each entry of kObjectIds. The 25
        // rocks with margin 4 fall on x from 4 to 43 and y from 4 to 31.
        const std::pair<int, int> margins[] = {{25, 4}, {8, 5}, {6, 5}, {4, 5}, {3, 5}, {3, 5},
                                               {3, 5}, {3, 5}, {3, 5}, {3, 5}, {3, 5}};
        for (std::size_t g = 0; g < 11; ++g) {
            const auto [count, m] = margins[g];
            for (int n = 0; n < count; ++n) {
                // An object gets at most 96 tries at a free tile and is then left out, so the
                // numbers in the table are upper limits.
                for (int attempt = 0; attempt < 96; ++attempt) {
                    // Separate statements keep x drawn before y; as arguments of one call their
                    // order would be unspecified.
                    const int x = replay.gen_range_i32(m, 47 - m);
                    const int y = replay.gen_range_i32(m, 35 - m);
                    // Only water and blocking entities refuse a tile, so objects that do not block
                    // may share one. A refused try has still used up its two draws.
                    if (grid[y][x] == TileKind::Water || blocked.count({x, y})) continue;
                    // The range holds a single value. The call is made all the same, so that the
                    // copy goes through the same calls as the island's own code.
                    replay.gen_range_u32(0, 0);
                    want.push_back({kObjectIds[g], x, y});
                    if (g == 0) blocked.insert({x, y});
                    break;
                }
            }
        }
        EXPECT_EQ(placed_in(w, "map_bob", false), want) << seed;

        // The island's entities drew their ids from the world generator as it was ...
        std::vector<std::string> island_ids;
        w.store.each<Position, EntityType>([&](EntityHandle e, const Position&, const EntityType&) {
            if (!w.store.has<Pawn>(e)) island_ids.push_back(*w.id_of(e));
        });
        ASSERT_FALSE(island_ids.empty());
        EXPECT_EQ(island_ids.front(), ids.new_id()) << seed;
        EXPECT_EQ(island_ids[1], ids.new_id()) << seed;
        // ... and the colonist, spawned after placement, draws from the copy that replaced it.
        const auto colonists = w.store.query<Pawn>();
        ASSERT_EQ(colonists.size(), 1u);
        // Its own seed does not matter, since the generator is replaced on the next line. The
        // colonist's name and sprite were chosen, so its id is the first draw after the replay's
        // last one.
        GameWorld after = make_world({}, 0);
        after.rng = replay;
        EXPECT_EQ(*w.id_of(colonists[0]), after.new_id()) << seed;
    }
}

TEST(InitIsland, ForestsAndObjectsKeepTheirRules) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        GameWorld w = make_world(island_defs(), seed, {}, start_up_events());
        const EntityHandle f = world::faction::find_or_create_faction(w, "c", "c");
        world::init::init_island(w, f, "c", "C", chosen({}));
        const auto& grid = w.cartographer().get_map("map_c")->grid;
        std::set<std::pair<int, int>> tree_tiles;
        std::set<std::pair<int, int>> blocking_tiles;
        std::map<std::string, int> counts;
        for (const auto& p : placed_in(w, "map_c", false)) {
            ++counts[p.type];
            EXPECT_NE(grid[p.y][p.x], TileKind::Water) << seed << " " << p.type;
            const bool tree = p.type == "Tree" || p.type == "TreeAlt2";
            if (tree) {
                // The second member of the result is false when the tile was in the set already.
                EXPECT_TRUE(tree_tiles.insert({p.x, p.y}).second) << "two trees on one tile";
            } else if (p.type == "Rocks") {
                // Margin 4 on a 48 by 36 map: 47 - 4 = 43 and 35 - 4 = 31. The other objects keep
                // a margin of 5, which gives 42 and 30.
                EXPECT_GE(p.x, 4);
                EXPECT_LE(p.x, 43);
                EXPECT_GE(p.y, 4);
                EXPECT_LE(p.y, 31);
            } else {
                EXPECT_GE(p.x, 5);
                EXPECT_LE(p.x, 42);
                EXPECT_GE(p.y, 5);
                EXPECT_LE(p.y, 30);
            }
            // Objects are placed after the trees: none stands on a tile a blocking entity had taken.
            if (!tree) {
                EXPECT_FALSE(blocking_tiles.count({p.x, p.y})) << seed << " " << p.type;
            }
            // Entered only after the check above, so each object is compared with what was placed
            // before it and not with itself.
            if (tree || p.type == "Rocks") blocking_tiles.insert({p.x, p.y});
        }
        EXPECT_GE(tree_tiles.size(), 1u);
        EXPECT_LE(tree_tiles.size(), 75u);
        // Upper limits only, because an object that finds no free tile is dropped. A type that
        // never appeared reads as 0.
        EXPECT_LE(counts["Rocks"], 25);
        EXPECT_LE(counts["Flowers"], 8);
        EXPECT_LE(counts["Apple"], 6);
        EXPECT_LE(counts["FlowerSeed"], 3);
        // Nothing on the island belongs to anyone.
        for (auto e : w.store.query<Position>()) {
            if (!w.store.has<Pawn>(e)) {
                EXPECT_FALSE(w.store.has<Owner>(e));
            }
        }
    }
}

TEST(InitIsland, ChosenColonistsStandInARowWithTheirNamesAndAcceptedSprites) {
    GameWorld w = make_world(island_defs(), 2, {}, start_up_events());
    const EntityHandle f = world::faction::find_or_create_faction(w, "dora", "dora");
    world::init::init_island(w, f, "dora", "D",
                      chosen({{"Ash", "Beaucart", 14, 7},
                              {"Rowan", "", 9, 3},
                              {"Sage", "Trenoux", 12, 0},
                              {"Quinn", "Joliot", 12, 8},
                              {"Lee", "Lafloque", 10, 1},
                              {"Kit", "Duvalier", 15, 1}}));
    struct Want {
        std::int32_t x;
        const char* full;
        std::uint32_t sx, sy;
    };
    // Colonists stand two tiles apart from x = 12. The sprite cell (14, 7) is accepted as given,
    // whereas columns 9 and 15 and rows 0 and 8 lie just outside the accepted cells and are
    // replaced by (10, 1).
    const Want want[] = {{12, "Ash Beaucart", 14, 7},  {14, "Rowan", 10, 1},       {16, "Sage Trenoux", 10, 1},
                         {18, "Quinn Joliot", 10, 1}, {20, "Lee Lafloque", 10, 1}, {22, "Kit Duvalier", 10, 1}};
    const auto pawns = w.store.query<Pawn>();
    ASSERT_EQ(pawns.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const EntityHandle e = pawns[i];
        EXPECT_EQ(*w.store.get<Position>(e), (Position{want[i].x, 15, "map_dora"})) << i;
        EXPECT_EQ(w.store.get<Name>(e)->full, want[i].full) << i;
        EXPECT_EQ(w.store.get<Render>(e)->sprite_x, want[i].sx) << i;
        EXPECT_EQ(w.store.get<Render>(e)->sprite_y, want[i].sy) << i;
        EXPECT_EQ(w.store.get<Owner>(e)->id, "dora");
        EXPECT_EQ(w.store.get<FactionMember>(e)->faction, f);
    }
}

// Generated colonists keep the sprite cell of their definition, unlike chosen ones with a refused
// cell, which get (10, 1).
TEST(InitIsland, GeneratedColonistsGetNamesAndTheDefinitionSprite) {
    GameWorld w = make_world(island_defs(), 4, {}, start_up_events());
    const EntityHandle f = world::faction::find_or_create_faction(w, "npc:bandits", "npc:bandits Camp");
    world::init::init_island(w, f, "npc:bandits", "npc:bandits Camp", IslandColonists{IslandColonists::Generated{3}});
    const auto pawns = w.store.query<Pawn>();
    ASSERT_EQ(pawns.size(), 3u);
    for (std::size_t i = 0; i < pawns.size(); ++i) {
        const EntityHandle e = pawns[i];
        EXPECT_EQ(w.store.get<Position>(e)->x, 12 + 2 * static_cast<int>(i));
        EXPECT_EQ(w.store.get<Render>(e)->sprite_x, 11u);  // the definition's cell
        EXPECT_EQ(w.store.get<Render>(e)->sprite_y, 2u);
        const Name& n = *w.store.get<Name>(e);
        EXPECT_NE(std::find(name_gen::FIRST_NAMES.begin(), name_gen::FIRST_NAMES.end(), n.first),
                  name_gen::FIRST_NAMES.end());
        EXPECT_EQ(w.store.get<Owner>(e)->id, "npc:bandits");
    }
}

TEST(InitIsland, NoMoreColonistsThanTheRowHolds) {
    GameWorld w = make_world(island_defs(), 4, {}, start_up_events());
    const EntityHandle f = world::faction::find_or_create_faction(w, "npc:big", "Big");
    world::init::init_island(w, f, "npc:big", "Big", IslandColonists{IslandColonists::Generated{4000000000u}});
    const auto pawns = w.store.query<Pawn>();
    // The row starts at x = 12 in steps of two, and the map ends at 47, so the last place is 12 +
    // 2 * 17 = 46. A larger request is cut to these 18.
    ASSERT_EQ(pawns.size(), 18u);
    EXPECT_EQ(w.store.get<Position>(pawns.back())->x, 46);
    // A chosen list is cut in the same way: 18 of the 25 are added to the 18 already there, which
    // makes 36.
    std::vector<ColonistSetup> many(25, ColonistSetup{"A", "B", 10, 1});
    const EntityHandle g = world::faction::find_or_create_faction(w, "eve", "eve");
    world::init::init_island(w, g, "eve", "E", chosen(many));
    EXPECT_EQ(w.store.query<Pawn>().size(), 36u);
}

TEST(InitIsland, AnExistingMapIsNeverReplaced) {
    GameWorld w = make_world(island_defs(), 4, {}, start_up_events());
    const EntityHandle f = world::faction::find_or_create_faction(w, "fay", "fay");
    w.cartographer().create_map("map_fay", 5, 5).display_name = "kept";
    // Counted after the faction was created, so an equal size later means that the call spawned
    // nothing.
    const std::size_t before = w.store.size();
    logging::Capture capture;
    EXPECT_EQ(world::init::init_island(w, f, "fay", "New", chosen({{"A", "B", 10, 1}})), "map_fay");
    EXPECT_EQ(w.cartographer().get_map("map_fay")->display_name, "kept");
    EXPECT_EQ(w.cartographer().get_map("map_fay")->width, 5u);
    EXPECT_EQ(w.store.size(), before);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[world] Map 'map_fay' already exists; no island generated"});
}

TEST(InitIsland, MissingDefinitionsAreSkippedNotFatal) {
    GameWorld w = make_world({thing_def("Rocks")}, 6, {}, start_up_events());
    const EntityHandle f = world::faction::find_or_create_faction(w, "gus", "gus");
    logging::Capture capture;
    EXPECT_EQ(world::init::init_island(w, f, "gus", "G", chosen({{"A", "B", 10, 1}})), "map_gus");
    EXPECT_NE(w.cartographer().get_map("map_gus"), nullptr);
    EXPECT_TRUE(w.store.query<Pawn>().empty());
    EXPECT_FALSE(w.store.query<EntityType>().empty());  // the rocks are there
    // The closing quote is left out on purpose: the kind of each tree is drawn, so the message may
    // name Tree or TreeAlt2.
    EXPECT_TRUE(capture.contains("[world] entity def 'Tree"));
    EXPECT_TRUE(capture.contains("[world] entity def 'Flowers' missing; island object skipped"));
    EXPECT_TRUE(capture.contains("[world] Colonist def missing; colonist skipped"));
}

TEST(InitIsland, BundledDataMakesAnIsland) {
    auto registry = Registry::try_load(std::string(VOSKEL_SOURCE_DIR) + "/data");
    ASSERT_TRUE(registry.ok()) << registry.error();
    GameWorld w(std::move(registry.value()), start_up_events(), ChaCha12::from_seed_u64(12));
    const EntityHandle f = world::faction::find_or_create_faction(w, "hal", "hal");
    logging::Capture capture;
    world::init::init_island(w, f, "hal", "H", chosen({{"A", "B", 11, 2}, {"C", "D", 12, 3}}));
    // Every skipped definition writes a line, so an empty log shows that the bundled data holds
    // all the island asks for.
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(w.store.query<Pawn>().size(), 2u);
    EXPECT_GT(WorldInternals::entities_by_area(w).at("map_hal").size(), 50u);
}

}  // namespace

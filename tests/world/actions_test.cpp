/*
 * Runs the player actions of world::actions (embarking, zones, plantings, faction goals, work
 * preferences) against small worlds built from the definitions in defs(). Each test makes its own
 * GameWorld, calls an action and then looks at the entities in the store, at the indexes reached
 * through WorldInternals and at the captured log lines. Refusals come back as error values, which
 * the tests turn into player-facing text with the commands functions; several tests also check
 * that a refusal left nothing behind. Within a test the steps build on one another, so their order
 * matters, above all where entity counts are taken before a call.
 */
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "world/actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client_messages.hpp"
#include "commands/editing.hpp"
#include "commands/factions.hpp"
#include "commands/session.hpp"
#include "events/blocking.hpp"
#include "log.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/init.hpp"
#include "world/spawn.hpp"
#include "components_of.hpp"
#include "world_fixture.hpp"
#include "world/area_walks.hpp"

namespace {

using namespace spawn_test;

// The definitions known to the test worlds. The planting tests depend on how they differ:
// PlantedTree is plantable, Wall is buildable but not plantable, and Rocks is neither.
std::vector<EntityDef> defs() {
    std::vector<EntityDef> out;
    for (const char* id : {"Tree", "TreeAlt2", "Rocks", "Flowers", "Apple", "Log", "Stone", "Berry", "BerrySeed",
                           "CarrotSeed", "CornSeed", "AppleSeed", "FlowerSeed"}) {
        out.push_back(thing_def(id));
    }
    out.push_back(pawn_def("Colonist"));
    // The id and the display name differ on purpose, so that a test can tell which of the two an
    // action used: the planting log line has 'PlantedTree', the site's Name has "Young Tree".
    EntityDef sapling = thing_def("PlantedTree", "Young Tree");
    sapling.render = RenderDef{2, 3, 4};
    sapling.growable = GrowableDef{50.0, {U32Pair{1, 1}, U32Pair{2, 2}}, std::nullopt};
    sapling.choppable = ChoppableDef{20};
    // Stone has no third value while Log has 0.5. A planting site lists both, with only the item
    // and its count, as {Log, 1} and {Stone, 2}.
    sapling.plantable = PlantableDef{{ItemCount{"Log", 1, 0.5f}, ItemCount{"Stone", 2, std::nullopt}}, 10.0, true};
    out.push_back(sapling);
    EntityDef wall = thing_def("Wall");
    wall.buildable = BuildableDef{{}, 5.0, false, std::nullopt, std::nullopt, std::nullopt, false};
    out.push_back(wall);
    return out;
}

// The two goal names are the ones this world knows, so add_faction_goal refuses another name such
// as "Nope".
GameWorld world_with_goals(std::uint64_t seed = 1) {
    return make_world(defs(), seed, {"FoodStockpile", "LogReserve"});
}

// The first names differ and are in alphabetical order, which lets a test sort the landed
// colonists by name and compare them in the order given here.
std::vector<ColonistSetup> three() {
    return {{"Ash", "Beaucart", 10, 1}, {"Rowan", "Larivoix", 11, 2}, {"Sage", "Trenoux", 12, 3}};
}

// A faction entity is registered under its owner's name, so looking up that id is enough. The
// lookup creates nothing, unlike list_faction_goals, and so can prove that a faction is absent.
bool has_faction_entity(const GameWorld& w, const std::string& owner) { return WorldInternals::id_to_entity(w).count(owner) > 0; }

TEST(InitializePlayer, EmbarksOnANewIslandAndLogsIt) {
    GameWorld w = world_with_goals();
    logging::Capture capture;
    // With an empty island name the island is called after the player, "alice's Island"; the
    // second call below gives a name, which is used as it is.
    auto area = world::actions::initialize_player(w, "alice", "", three());
    ASSERT_TRUE(area.ok()) << commands::embark_refusal_text(area.error());
    EXPECT_EQ(*area, "map_alice");
    EXPECT_EQ(w.cartographer().get_map("map_alice")->display_name, "alice's Island");
    EXPECT_EQ(w.cartographer().get_map("map_alice")->owner_id, std::optional<std::string>("alice"));
    EXPECT_EQ(w.store.query<Pawn>().size(), 3u);
    EXPECT_TRUE(has_faction_entity(w, "alice"));
    const auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    // The count in the line is compared with the store's size after the call, so the line has to
    // be written once the last entity is in place.
    EXPECT_EQ(lines.back(),
              fmt::format("[game] New player 'alice' embarked -> area 'map_alice' ({} entities)", w.store.size()));
    EXPECT_EQ(world::actions::find_player_area(w, "alice"), std::optional<std::string>("map_alice"));

    // An empty colonist list is no refusal: the map is still made.
    auto named = world::actions::initialize_player(w, "bob", "Rock Bottom", {});
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(w.cartographer().get_map("map_bob")->display_name, "Rock Bottom");
}

TEST(InitializePlayer, RefusesASecondIslandAndCreatesNothing) {
    GameWorld w = world_with_goals();
    logging::Capture quiet;
    ASSERT_TRUE(world::actions::initialize_player(w, "alice", "", three()).ok());
    // Taken between the two calls, so that the comparison at the end shows the refused one added
    // no entity.
    const std::size_t entities = w.store.size();
    auto again = world::actions::initialize_player(w, "alice", "Other", three());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(commands::embark_refusal_text(again.error()), "Player already initialized");
    EXPECT_EQ(w.store.size(), entities);

}

// Where the colonists of a player whose island still stands come down, and where they stand on it.
std::vector<Position> colonists_of(const GameWorld& w, const std::string& owner) {
    std::vector<Position> out;
    // Visits only entities that have all three components, so an owned zone or plant, which is no
    // Pawn, is not counted as a colonist.
    w.store.each<Pawn, Owner, Position>([&](EntityHandle, const Pawn&, const Owner& o, const Position& p) {
        if (o.id == owner) out.push_back(p);
    });
    return out;
}

TEST(InitializePlayer, APlayerWhoLostEverythingLandsOnTheIslandStillStanding) {
    GameWorld w = world_with_goals();
    logging::Capture quiet;
    ASSERT_TRUE(world::actions::initialize_player(w, "alice", "", three()).ok());
    // Removing the pawns leaves alice with no owned entity that has a position, while the map and
    // its owner stay. That is the state in which she may embark again.
    for (auto e : w.store.query<Pawn>()) w.despawn_now(e);
    EXPECT_EQ(world::actions::find_player_area(w, "alice"), std::nullopt);  // owning the map makes no home
    // A copy, not a pointer to the live map, so that the comparison after the landing can notice a
    // change to terrain, name or owner.
    const Carte island = *w.cartographer().get_map("map_alice");
    // Counted after the pawns are gone, so the later + 3 stands for the new colonists alone:
    // neither a second faction entity nor new things on the island may appear.
    const std::size_t entities = w.store.size();
    const std::vector<EntityHandle> standing = world::area_walks::entities_in_area(w, "map_alice");

    auto again = world::actions::initialize_player(w, "alice", "Another Name", three());
    ASSERT_TRUE(again.ok()) << commands::embark_refusal_text(again.error());
    EXPECT_EQ(*again, "map_alice");
    EXPECT_EQ(*w.cartographer().get_map("map_alice"), island);  // terrain, name and owner as they were
    EXPECT_EQ(w.store.size(), entities + 3);
    for (EntityHandle e : standing) EXPECT_TRUE(w.store.alive(e));
    const auto landed = colonists_of(w, "alice");
    ASSERT_EQ(landed.size(), 3u);
    for (const Position& p : landed) {
        EXPECT_EQ(p.area, "map_alice");
        EXPECT_FALSE(w.cartographer().is_blocking("map_alice", p.x, p.y)) << p.x << "," << p.y;
    }
    EXPECT_EQ(world::actions::find_player_area(w, "alice"), std::optional<std::string>("map_alice"));
    // The landed colonists count as a home again, so a further attempt is refused like any second
    // embarking.
    EXPECT_EQ(commands::embark_refusal_text(world::actions::initialize_player(w, "alice", "", three()).error()),
              "Player already initialized");
}

TEST(InitializePlayer, ColonistsLandOnFreeRowTilesElseOnTheNearestFreeTile) {
    GameWorld w = world_with_goals();
    logging::Capture cap;
    // The map is named after alice and owned by her, which makes it her standing island, so the
    // call below lands on it instead of making a new one.
    Carte& map = w.cartographer().create_map("map_alice", 20, 18);
    map.owner_id = "alice";
    // The row's tiles are (12,15), (14,15), (16,15), (18,15). The first is water, with water also on
    // three of its four neighbours; somebody else's colonist stands on the second; the fourth is
    // blocked, and so are the two tiles beside it.
    for (auto [x, y] : {std::pair{12, 15}, std::pair{11, 15}, std::pair{13, 15}, std::pair{12, 14}}) {
        // The grid is indexed by row and then column, so y comes first.
        map.grid[y][x] = TileKind::Water;
    }
    // Blocked tiles are kept apart from the terrain: these keep their ground in the grid but must
    // be refused all the same, as water is.
    for (auto [x, y] : {std::pair{18, 15}, std::pair{17, 15}, std::pair{19, 15}}) w.cartographer().insert_blocked("map_alice", x, y);
    world::spawn::spawn(w, "Colonist", at("map_alice", 14, 15));
    std::vector<ColonistSetup> four = three();
    four.push_back({"Wren", "Ostara", 13, 4});

    auto r = world::actions::initialize_player(w, "alice", "", four);
    ASSERT_TRUE(r.ok()) << commands::embark_refusal_text(r.error());
    EXPECT_EQ(*r, "map_alice");
    std::vector<std::pair<std::string, Position>> landed;
    w.store.each<Pawn, Owner, Position, Name>([&](EntityHandle, const Pawn&, const Owner& o, const Position& p, const Name& n) {
        if (o.id == "alice") landed.emplace_back(n.first, p);
    });
    // Sorted by first name, so that the comparison does not depend on the order in which the store
    // visits the colonists.
    std::sort(landed.begin(), landed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Ash has only (12,16) left, since the other three neighbours of his tile are water. For Wren
    // (17,15) and (19,15) are blocked, and of the two free tiles at distance 1, (18,14) comes
    // before (18,16) because its row is the upper one.
    EXPECT_EQ(landed, (std::vector<std::pair<std::string, Position>>{
                          {"Ash", Position{12, 16, "map_alice"}},     // the nearest free tile to (12,15)
                          {"Rowan", Position{14, 14, "map_alice"}},   // first of four at distance 1, row by row
                          {"Sage", Position{16, 15, "map_alice"}},    // its own tile
                          {"Wren", Position{18, 14, "map_alice"}}}));
    EXPECT_EQ(w.cartographer().get_map("map_alice")->grid[15][12], TileKind::Water);  // the map is left as it is
}

TEST(InitializePlayer, AColonistWithoutAnyFreeTileIsLeftOut) {
    GameWorld w = world_with_goals();
    logging::Capture cap;
    // Two tiles, one of them water, leave room for one colonist. The first takes (1,0), which is
    // then occupied, so the other two are skipped with a log line each. The embarking itself still
    // succeeds.
    Carte& map = w.cartographer().create_map("map_alice", 2, 1);
    map.owner_id = "alice";
    map.grid[0][0] = TileKind::Water;
    auto r = world::actions::initialize_player(w, "alice", "", three());
    ASSERT_TRUE(r.ok()) << commands::embark_refusal_text(r.error());
    const auto landed = colonists_of(w, "alice");
    EXPECT_EQ(landed, (std::vector<Position>{Position{1, 0, "map_alice"}}));
    const auto lines = cap.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[world] No free tile left on 'map_alice'; colonist skipped"), 2);
}

TEST(InitializePlayer, AtMost2000IslandsInTheWorld) {
    GameWorld w = world_with_goals();
    logging::Capture quiet;
    // Creates the map and sets its owner directly, without embarking, so that filling the world
    // makes no colonists or factions. One tile is enough, since islands are counted by name and
    // owner.
    auto small_island = [&](const std::string& id, std::optional<std::string> owner) {
        w.cartographer().create_map(id, 1, 1).owner_id = std::move(owner);
    };
    // Gives map_p0 to map_p1998, one short of the limit, so that the next embarking is the last
    // one allowed.
    for (int i = 0; i < 1999; ++i) small_island("map_p" + std::to_string(i), "p" + std::to_string(i));
    // Maps that are no islands: not named after their owner, or without one.
    small_island("map_x", "somebody");
    small_island("interior_map_p0_0a1b2c3d", "p0");
    small_island("map_nobody", std::nullopt);
    EXPECT_EQ(world::init::island_count(w), 1999u);

    ASSERT_TRUE(world::actions::initialize_player(w, "alice", "", three()).ok());
    EXPECT_EQ(world::init::island_count(w), 2000u);
    const std::size_t entities = w.store.size();
    // With 2000 islands standing the limit is reached. The checks below show that the refusal
    // comes before the faction, the map or any entity is made.
    auto full = world::actions::initialize_player(w, "bob", "", three());
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(commands::embark_refusal_text(full.error()), "The world is full (at most 2000 islands)");
    EXPECT_EQ(w.store.size(), entities);
    EXPECT_FALSE(has_faction_entity(w, "bob"));
    EXPECT_EQ(w.cartographer().get_map("map_bob"), nullptr);
    // A player already initialised hears that first.
    EXPECT_EQ(commands::embark_refusal_text(world::actions::initialize_player(w, "alice", "", three()).error()),
              "Player already initialized");
    // A player whose island stands makes no new one: landing there is not refused.
    for (auto e : w.store.query<Pawn>()) w.despawn_now(e);
    // The world is still full at this point, so this passes only if the standing island is looked
    // for before the limit is applied. The count stays at 2000.
    auto back = world::actions::initialize_player(w, "alice", "", three());
    ASSERT_TRUE(back.ok()) << commands::embark_refusal_text(back.error());
    EXPECT_EQ(*back, "map_alice");
    EXPECT_EQ(world::init::island_count(w), 2000u);
}

TEST(Islands, AnIslandIsTheMapNamedAfterItsOwner) {
    struct Case {
        std::string area;
        std::optional<std::string> owner;
        bool island;
    };
    // The area must equal "map_" followed by the whole owner name, case included. A shorter owner
    // ("an" for map_ann), a longer one ("ann" for map_an) or a different prefix is enough to fail,
    // and a map without an owner is no island whatever its name.
    const Case cases[] = {
        {"map_ann", "ann", true},
        {"map_", "", true},  // the empty name is a player name too
        {"map_npc:bandits", "npc:bandits", true},
        {"map_ann", "bob", false},
        {"map_ann", std::nullopt, false},
        {"map_ann", "an", false},
        {"map_an", "ann", false},
        {"interior_map_ann_0a1b2c3d", "ann", false},
        {"ann", "ann", false},
        {"Map_ann", "ann", false},
    };
    for (const auto& c : cases) {
        Carte map;
        map.owner_id = c.owner;
        EXPECT_EQ(world::init::is_island(c.area, map), c.island) << c.area << " of " << c.owner.value_or("nobody");
    }
}

TEST(InitializePlayer, AnOwnedEntityAnywhereCountsAsInitialized) {
    GameWorld w = world_with_goals();
    // No map called map_elsewhere is created: the entity's Owner and Position are enough to count,
    // wherever it stands.
    w.store.spawn(Position{1, 1, "map_elsewhere"}, Owner{"carl"});
    auto r = world::actions::initialize_player(w, "carl", "", three());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(commands::embark_refusal_text(r.error()), "Player already initialized");
    EXPECT_FALSE(has_faction_entity(w, "carl"));
    EXPECT_EQ(w.cartographer().get_map("map_carl"), nullptr);
}

TEST(InitializePlayer, AtMostEighteenColonists) {
    GameWorld w = world_with_goals();
    logging::Capture quiet;
    // One more than the limit. The checks after it show that the number is tested before the
    // faction and the map are made, which is why dan can try again with 18 below.
    auto too_many = world::actions::initialize_player(w, "dan", "", std::vector<ColonistSetup>(19, ColonistSetup{"A", "B", 10, 1}));
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(commands::embark_refusal_text(too_many.error()), "Too many colonists (at most 18)");
    EXPECT_FALSE(has_faction_entity(w, "dan"));
    EXPECT_EQ(w.cartographer().get_map("map_dan"), nullptr);

    ASSERT_TRUE(world::actions::initialize_player(w, "dan", "", std::vector<ColonistSetup>(18, ColonistSetup{"A", "B", 10, 1})).ok());
    EXPECT_EQ(w.store.query<Pawn>().size(), 18u);
}

TEST(FindPlayerArea, TheFirstOwnedPositionedEntityWhateverMapsThePlayerOwns) {
    GameWorld w = world_with_goals();
    EXPECT_EQ(world::actions::find_player_area(w, "erin"), std::nullopt);
    w.store.spawn(Owner{"erin"});  // no position: does not count
    EXPECT_EQ(world::actions::find_player_area(w, "erin"), std::nullopt);
    // Two places for erin: the entity spawned first decides, so the answer is map_far. The third
    // entity belongs to "Erin", a different player, as names are compared with their case.
    w.store.spawn(Position{0, 0, "map_far"}, Owner{"erin"});
    w.store.spawn(Position{0, 0, "map_near"}, Owner{"erin"});
    w.store.spawn(Position{0, 0, "map_x"}, Owner{"Erin"});
    EXPECT_EQ(world::actions::find_player_area(w, "erin"), std::optional<std::string>("map_far"));
    EXPECT_EQ(world::actions::find_player_area(w, "Erin"), std::optional<std::string>("map_x"));

    // Owning an island changes nothing: no map ownership is consulted.
    w.cartographer().create_map("map_erin", 4, 4).owner_id = "erin";
    EXPECT_EQ(world::actions::find_player_area(w, "erin"), std::optional<std::string>("map_far"));
    w.cartographer().create_map("map_fay", 4, 4).owner_id = "fay";
    EXPECT_EQ(world::actions::find_player_area(w, "fay"), std::nullopt);
}

TEST(CreateZone, SpawnsTheZoneForThePlayersFactionWithoutChecks) {
    GameWorld w = world_with_goals();
    struct Case {
        std::int32_t x, y;
        std::uint32_t width, height;
        ZoneType type;
        bool replant;
        const char* line;
    };
    // Values a check might refuse are accepted as they stand: a negative x, a size of 0x0, and the
    // largest 32-bit width, which must also come out unsigned in the log line. The area map_a is
    // not created as a map either.
    const Case cases[] = {
        {3, 4, 5, 6, ZoneType::Stockpile, false, "[game] Zone 'Stockpile' created at (3,4) 5x6 in 'map_a' (replant=false)"},
        {-2, 40, 0, 0, ZoneType::Forestry, true, "[game] Zone 'Forestry' created at (-2,40) 0x0 in 'map_a' (replant=true)"},
        {0, 0, 4294967295u, 1, ZoneType::Harvest, false,
         "[game] Zone 'Harvest' created at (0,0) 4294967295x1 in 'map_a' (replant=false)"},
        {1, 1, 1, 1, ZoneType::Haul, false, "[game] Zone 'Haul' created at (1,1) 1x1 in 'map_a' (replant=false)"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that exactly one line is expected each time.
        logging::Capture capture;
        const std::size_t before = w.store.count<Zone>();
        world::actions::create_zone(w, "zed", "map_a", c.x, c.y, c.width, c.height, c.type, c.replant);
        ASSERT_EQ(w.store.count<Zone>(), before + 1);
        EntityHandle zone{};
        // Each visit overwrites the handle, which leaves the last one visited. This relies on the
        // store visiting zones in the order they were spawned.
        w.store.each<Zone>([&](EntityHandle e, const Zone&) { zone = e; });  // the newest is last
        EXPECT_EQ(components_of(w, zone), names({"Position", "Zone", "Render", "Owner", "FactionMember"}));
        EXPECT_EQ(*w.store.get<Position>(zone), (Position{c.x, c.y, "map_a"}));
        EXPECT_EQ(*w.store.get<Zone>(zone), (Zone{c.type, c.width, c.height, c.replant}));
        // The Render is the same for all four cases, so the zone's extent is carried by Zone
        // alone.
        EXPECT_EQ(*w.store.get<Render>(zone), (Render{0, 0, 1, 1, 0}));
        EXPECT_EQ(w.store.get<Owner>(zone)->id, "zed");
        // Nothing in this test makes the faction beforehand; create_zone has to find or create it
        // under the player's name. at() throws if it is missing.
        EXPECT_EQ(w.store.get<FactionMember>(zone)->faction, WorldInternals::id_to_entity(w).at("zed"));
        EXPECT_NE(w.id_of(zone), nullptr);
        EXPECT_TRUE(WorldInternals::changed(w).count(zone));
        EXPECT_TRUE(WorldInternals::entities_by_area(w).at("map_a").count(zone));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    }
    EXPECT_TRUE(WorldInternals::tile_occupancy(w).empty());  // zones never count on their tile
}

TEST(CreatePlanting, RefusalsInOrder) {
    GameWorld w = world_with_goals();
    // Made before the entities are counted, so that the faction does not upset the comparison at
    // the end.
    const EntityHandle f = world::faction::find_or_create_faction(w, "fern", "fern");
    // "Nope" has no definition, and neither has "planted_tree", as ids are matched exactly. Wall
    // has one but is buildable, which gets a text of its own. Rocks is defined but not plantable,
    // and the player reads the same text as for an unknown id.
    const std::pair<const char*, const char*> cases[] = {
        {"Nope", "Unknown plant: Nope"},
        {"planted_tree", "Unknown plant: planted_tree"},
        {"Wall", "'Wall' is built via construction, not planting"},
        {"Rocks", "Unknown plant: Rocks"},
    };
    const std::size_t before = w.store.size();
    for (const auto& [plant, text] : cases) {
        logging::Capture capture;
        auto r = world::actions::create_planting(w, f, "map_a", plant, 1, 1);
        ASSERT_FALSE(r.ok()) << plant;
        EXPECT_EQ(commands::plant_refusal_text(r.error(), plant), text);
        EXPECT_TRUE(capture.lines().empty());
    }
    EXPECT_EQ(w.store.size(), before);
}

TEST(CreatePlanting, PlacesASiteThatDoesNotGrowYet) {
    GameWorld w = world_with_goals();
    const EntityHandle f = world::faction::find_or_create_faction(w, "fern", "fern");
    logging::Capture capture;
    // Neither a map called map_a nor a tile at y = -3 exists, and the planting is accepted all the
    // same: create_planting leaves the place unchecked.
    ASSERT_TRUE(world::actions::create_planting(w, f, "map_a", "PlantedTree", 7, -3).ok());
    const auto sites = w.store.query<BeingPlanted>();
    ASSERT_EQ(sites.size(), 1u);
    const EntityHandle site = sites[0];
    // Growable and Choppable are absent although PlantedTree's definition has both, so a site can
    // neither grow nor be chopped while it is being planted.
    EXPECT_EQ(components_of(w, site), names({"Position", "Render", "Name", "EntityType", "ItemStack", "Plantable",
                                             "BeingPlanted", "Owner", "FactionMember"}));
    EXPECT_EQ(*w.store.get<Position>(site), (Position{7, -3, "map_a"}));
    EXPECT_EQ(*w.store.get<Render>(site), (Render{28, 2, 2, 3, 4}));
    EXPECT_EQ(*w.store.get<Name>(site), (Name{"Young Tree (planting)", "Young Tree", ""}));
    // A new site starts at 0.0 and takes over the definition's items in their order, without the
    // 0.5 given for Log.
    EXPECT_EQ(*w.store.get<BeingPlanted>(site), (BeingPlanted{0.0, {{EntityType("Log"), 1}, {EntityType("Stone"), 2}}}));
    EXPECT_EQ(w.store.get<Owner>(site)->id, "fern");
    EXPECT_EQ(w.store.get<FactionMember>(site)->faction, f);
    EXPECT_TRUE(WorldInternals::changed(w).count(site));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[game] Planting 'PlantedTree' at (7,-3) in 'map_a'"});
}

TEST(FactionGoals, AddDuplicateOtherAreaListRemove) {
    GameWorld w = world_with_goals();
    logging::Capture capture;
    auto unknown = world::actions::add_faction_goal(w, "gil", "Nope", "map_gil");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(commands::goal_refusal_text(unknown.error(), "Nope", "map_gil"), "Unknown faction goal 'Nope'");
    EXPECT_FALSE(has_faction_entity(w, "gil"));  // refused before any faction is made

    // A goal is identified by its name and area together: the same name is refused again in
    // map_gil but accepted in map_other. The list keeps the order in which goals were added, and a
    // removal does not disturb the rest.
    ASSERT_TRUE(world::actions::add_faction_goal(w, "gil", "FoodStockpile", "map_gil").ok());
    auto dup = world::actions::add_faction_goal(w, "gil", "FoodStockpile", "map_gil");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(commands::goal_refusal_text(dup.error(), "FoodStockpile", "map_gil"), "Goal 'FoodStockpile' already active in area 'map_gil'");
    ASSERT_TRUE(world::actions::add_faction_goal(w, "gil", "FoodStockpile", "map_other").ok());
    ASSERT_TRUE(world::actions::add_faction_goal(w, "gil", "LogReserve", "map_gil").ok());
    EXPECT_EQ(world::actions::list_faction_goals(w, "gil"),
              (std::vector<FactionGoal>{{"FoodStockpile", "map_gil"}, {"FoodStockpile", "map_other"},
                                        {"LogReserve", "map_gil"}}));

    auto absent = world::actions::remove_faction_goal(w, "gil", "LogReserve", "map_other");
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(commands::goal_refusal_text(absent.error(), "LogReserve", "map_other"), "No active goal 'LogReserve' in area 'map_other'");
    ASSERT_TRUE(world::actions::remove_faction_goal(w, "gil", "FoodStockpile", "map_gil").ok());
    EXPECT_EQ(world::actions::list_faction_goals(w, "gil"),
              (std::vector<FactionGoal>{{"FoodStockpile", "map_other"}, {"LogReserve", "map_gil"}}));
    // Four lines for the four calls that succeeded. The unknown, the duplicate and the absent goal
    // were refused without writing one.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "[game] Faction 'gil' added goal 'FoodStockpile' in 'map_gil'",
                                   "[game] Faction 'gil' added goal 'FoodStockpile' in 'map_other'",
                                   "[game] Faction 'gil' added goal 'LogReserve' in 'map_gil'",
                                   "[game] Faction 'gil' removed goal 'FoodStockpile' in 'map_gil'",
                               }));
    // The faction entity is not something clients see.
    EXPECT_FALSE(WorldInternals::changed(w).count(WorldInternals::id_to_entity(w).at("gil")));
}

TEST(FactionGoals, RemoveTakesEveryCopyAndNeedsNoDefinition) {
    GameWorld w = world_with_goals();
    logging::Capture quiet;
    const EntityHandle f = world::faction::find_or_create_faction(w, "hana", "hana");
    // Set directly in the component, because add_faction_goal would refuse both the unknown name
    // "Gone" and the repeated pair. Removing ("Gone", "a") takes the first and third entries;
    // ("Gone", "b") stays because its area differs.
    w.store.get<FactionGoals>(f)->goals = {{"Gone", "a"}, {"LogReserve", "a"}, {"Gone", "a"}, {"Gone", "b"}};
    ASSERT_TRUE(world::actions::remove_faction_goal(w, "hana", "Gone", "a").ok());
    EXPECT_EQ(world::actions::list_faction_goals(w, "hana"), (std::vector<FactionGoal>{{"LogReserve", "a"}, {"Gone", "b"}}));
}

TEST(FactionGoals, FactionWithoutGoalList) {
    GameWorld w = world_with_goals();
    const EntityHandle f = world::faction::find_or_create_faction(w, "ivy", "ivy");
    // The faction still exists but lacks the component. The actions use it as it is and do not put
    // the list back: adding and removing are refused, while listing gives an empty list.
    w.remove<FactionGoals>(f);
    auto add = world::actions::add_faction_goal(w, "ivy", "LogReserve", "a");
    ASSERT_FALSE(add.ok());
    EXPECT_EQ(commands::goal_refusal_text(add.error(), "LogReserve", "a"), "Faction has no goal list");
    auto remove = world::actions::remove_faction_goal(w, "ivy", "LogReserve", "a");
    ASSERT_FALSE(remove.ok());
    EXPECT_EQ(commands::goal_refusal_text(remove.error(), "LogReserve", "a"), "Faction has no goal list");
    EXPECT_TRUE(world::actions::list_faction_goals(w, "ivy").empty());
}

TEST(FactionGoals, ListingCreatesTheFaction) {
    GameWorld w = world_with_goals();
    EXPECT_FALSE(has_faction_entity(w, "jo"));
    // A read with a side effect: asking for the goals of an unknown player creates the faction,
    // with the player's name as its display name.
    EXPECT_TRUE(world::actions::list_faction_goals(w, "jo").empty());
    ASSERT_TRUE(has_faction_entity(w, "jo"));
    EXPECT_EQ(w.store.get<Faction>(WorldInternals::id_to_entity(w).at("jo"))->display_name, "jo");
}

TEST(WorkPreferences, CappedReplacedMarkedAndLogged) {
    GameWorld w = world_with_goals();
    const EntityHandle pawn = *world::spawn::spawn(w, "Colonist", at("m", 0, 0));
    const std::string id = *w.id_of(pawn);
    // Forgets the marks left from before, so that finding the pawn in the set below is due to
    // set_work_preferences.
    WorldInternals::changed(w).clear();
    logging::Capture capture;
    // Levels are capped at 5, so 7 and 4294967295 both become 5 while 5 and 0 stay. The names are
    // not checked: "Dance" is stored like the others.
    world::actions::set_work_preferences(w, pawn, id, {{"Chop", 7}, {"Haul", 5}, {"Mine", 0}, {"Dance", 4294967295u}});
    EXPECT_EQ(w.store.get<WorkPreferences>(pawn)->preferences,
              (FlatMap<std::string, std::uint32_t>{{"Chop", 5}, {"Haul", 5}, {"Mine", 0}, {"Dance", 5}}));
    EXPECT_TRUE(WorldInternals::changed(w).count(pawn));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[game] WorkPreferences updated for '" + id.substr(0, 8) + "'"});

    // Without the component nothing is stored, but the entity is still marked and the line written.
    const EntityHandle rock = *world::spawn::spawn(w, "Rocks", at("m", 1, 0));
    WorldInternals::changed(w).clear();
    capture.clear();
    world::actions::set_work_preferences(w, rock, "abc", {{"Chop", 1}});
    EXPECT_FALSE(w.store.has<WorkPreferences>(rock));
    EXPECT_TRUE(WorldInternals::changed(w).count(rock));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[game] WorkPreferences updated for 'abc'"});
}

// The line names the entity by its first eight characters, not bytes: a faction entity bears its
// owner's name as id, and a player owns it, so a name with accented letters reaches this line.
TEST(WorkPreferences, LineNamesTheEntityByItsFirstEightCharacters) {
    GameWorld w = world_with_goals();
    // Characters are counted in UTF-8, so the cut may lie beyond eight bytes: the é in the third
    // id takes two, which makes its first eight characters nine bytes long. In the fifth id two
    // characters of three bytes and one of four leave room for five letters. That literal is split
    // before "abcdefg" because a hex escape would otherwise take in the letters that follow it.
    // Ids of eight characters or fewer are shown whole.
    const struct {
        std::string id;
        std::string shown;
    } cases[] = {
        {"0123abcd-9f00-4e5d-8c7b-6a5948372615", "0123abcd"},
        {"abcdefgh", "abcdefgh"},
        {"S\xc3\xa9raphielle", "S\xc3\xa9raphie"},
        {"\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89",
         "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89"},
        {"\xe6\x9d\xb1\xe4\xba\xac\xf0\x9f\x8c\xb2" "abcdefg", "\xe6\x9d\xb1\xe4\xba\xac\xf0\x9f\x8c\xb2" "abcde"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const EntityHandle faction = world::faction::find_or_create_faction(w, c.id, c.id);
        // Started after the faction is made, so that only the line of the call below can be in it.
        logging::Capture capture;
        world::actions::set_work_preferences(w, faction, c.id, {{"Chop", 1}});
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"[game] WorkPreferences updated for '" + c.shown + "'"})
            << c.id;
    }
}

TEST(WorldActionLogs, ClientTextCannotBreakALine) {
    GameWorld w = world_with_goals();
    logging::Capture capture;
    world::actions::create_zone(w, "p", "map\nfake", 0, 0, 1, 1, ZoneType::Haul, false);
    // The line break in the area name must appear as a backslash and the letter n, so that the
    // text after it cannot pass for a log line of its own.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[game] Zone 'Haul' created at (0,0) 1x1 in 'map\\nfake' (replant=false)"});
}

}  // namespace

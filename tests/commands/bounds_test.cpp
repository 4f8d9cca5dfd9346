// What one client can make the world keep: texts, lists, rooms and placed entities, each tried just
// under and just over its bound, with the reply and what is (not) stored.

#include "commands/commands.hpp"
#include "components/designation.hpp"
#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "registry/registry.hpp"
#include "systems/state.hpp"
#include "commands/commands_fixture.hpp"

#include "interior_layout.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "systems/systems.hpp"
#include "wire/debug_text.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/faction.hpp"
#include "world/placed.hpp"
#include "world/spawn.hpp"
#include "world/area_walks.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace {

// `n` copies of one character: "é" by default, so that characters and bytes differ.
std::string text_of(std::size_t n, std::string_view ch = "\xc3\xa9") {
    // The result has `n` characters but `n * ch.size()` bytes, so text_of(64) is 128 bytes long.
    // The count holds as long as `ch` is a single character.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += ch;
    return out;
}

// Takes the wording from the limits code itself, so the tests below check which bound was hit and
// with what label; the wording is pinned once, as a literal, in the Limits test.
std::string too_long(std::string_view what, std::size_t most) { return base::limits::too_long_text(what, most); }

using BoundsTest = CommandsTest;

// The rows sit on both sides of the point where bytes alone decide. A UTF-8 character has at most
// four bytes, so 257 clefs, 1,028 bytes, must exceed 256 characters. An "a" and 255 clefs make
// 1,021 bytes and exactly 256 characters, which fits, while an "a" and 256 clefs make 257
// characters and do not.
TEST(Limits, TextsAreMeasuredInCharacters) {
    const std::string clef = "\xf0\x9d\x84\x9e";  // four bytes
    struct Case {
        std::string text;
        std::size_t most;
        bool over;
    };
    const Case cases[] = {
        {"", 0, false},
        {"abc", 3, false},
        {"abcd", 3, true},
        {text_of(64), 64, false},            // 128 bytes
        {text_of(65), 64, true},
        {text_of(256, clef), 256, false},    // 1,024 bytes
        {text_of(257, clef), 256, true},     // decided by the byte count alone
        {"a" + text_of(256, clef), 256, true},
        {"a" + text_of(255, clef), 256, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::limits::too_long(c.text, c.most), c.over) << c.text.size() << " bytes, at most " << c.most;
    }
    // Spells the message out in full, since the other tests build theirs with the same function as
    // the code under test.
    EXPECT_EQ(too_long("Island name", 256), "Island name is too long (at most 256 characters)");
}

// Connects with the longest allowed name first, so that the refusal that follows has a binding it
// could damage. At 65 characters nothing may change: not the player of the connection, not the
// entities, not the log.
TEST_F(BoundsTest, PlayerNamesOfAtMost64Characters) {
    connect_client(1);
    const std::string fits = text_of(64);
    const std::string over = text_of(65);
    EXPECT_EQ(one(1, ClientMessage::Connect{fits}), ServerMessage{ServerMessage::Welcome{fits}});
    EXPECT_EQ(cm.players.at(1), fits);
    EXPECT_TRUE(world.entity_by_id(fits).has_value());

    // Counted after the accepted Connect, whose faction entity is therefore part of the baseline.
    const std::size_t entities = world.store.size();
    logging::Capture cap;
    EXPECT_EQ(one(1, ClientMessage::Connect{over}), error("Player name is too long (at most 64 characters)"));
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_EQ(cm.players.at(1), fits);  // the earlier binding stands
    EXPECT_FALSE(world.entity_by_id(over).has_value());
    EXPECT_EQ(world.store.size(), entities);
}

// The refused id comes first, while the world is still empty, so any entity, map or room left
// behind would show against zero. The accepted id then names three things: the faction entity, the
// map with "map_" in front, and the room that the connection joins.
TEST_F(BoundsTest, FactionIdsOfAtMost64Characters) {
    connect_client(1);
    const std::string over = text_of(65, "b");
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{over, 1}), error("Faction id is too long (at most 64 characters)"));
    EXPECT_EQ(world.store.size(), 0u);
    EXPECT_TRUE(world.cartographer().maps().empty());
    EXPECT_TRUE(cm.rooms.empty());

    const std::string fits = text_of(64, "b");
    auto got = one(1, ClientMessage::DebugSpawnFaction{fits, 1});
    ASSERT_NE(got.get_if<ServerMessage::AreaState>(), nullptr);
    EXPECT_NE(world.cartographer().get_map("map_" + fits), nullptr);
    EXPECT_TRUE(world.entity_by_id(fits).has_value());
    EXPECT_TRUE(cm.rooms.at("map_" + fits).contains(1));
}

// Each case makes one text 257 characters long and leaves the others short, so the refusal can
// come from that text alone. First and last name share the label "Colonist name" and are measured
// separately: the accepted colonist has 256 characters in both.
TEST_F(BoundsTest, IslandAndColonistNamesOfAtMost256Characters) {
    connect_client(1);
    one(1, ClientMessage::Connect{"ann"});
    const std::string fits = text_of(256);
    const std::string over = text_of(257);
    struct Case {
        const char* name;
        std::string island;
        ColonistSetup colonist;
        std::string refusal;
    };
    const Case cases[] = {
        {"island name", over, colonist("Ada", "One"), too_long("Island name", 256)},
        {"first name", "Isle", colonist(over, "One"), too_long("Colonist name", 256)},
        {"last name", "Isle", colonist("Ada", over), too_long("Colonist name", 256)},
    };
    // Ann's faction already exists at this point, so the count is compared with this value and not
    // with zero.
    const std::size_t entities = world.store.size();
    for (const auto& c : cases) {
        EXPECT_EQ(one(1, ClientMessage::InitializeNewPlayer{c.island, {c.colonist}}), error(c.refusal)) << c.name;
        EXPECT_TRUE(world.cartographer().maps().empty()) << c.name;
        EXPECT_EQ(world.store.size(), entities) << c.name;
    }

    // The same player may still found her island after three refusals, which shows that they left
    // nothing half done. The map's id comes from the player's name, while the long island name
    // becomes only its display name.
    EXPECT_EQ(one(1, ClientMessage::InitializeNewPlayer{fits, {colonist(fits, fits)}}),
              ServerMessage{ServerMessage::PlayerInitialized{"map_ann"}});
    EXPECT_EQ(world.cartographer().get_map("map_ann")->display_name, fits);
    std::vector<std::string> firsts;
    // Comparing the whole list also proves that exactly one named colonist exists, so the refused
    // requests added none.
    world.store.each<Pawn, Name>([&](EntityHandle, const Pawn&, const Name& n) { firsts.push_back(n.first); });
    EXPECT_EQ(firsts, std::vector<std::string>{fits});
}

TEST_F(BoundsTest, AreaIdsOfAtMost256Characters) {
    connect_client(1);
    embark(1, "ann");
    // Four characters of "map_" and 252 letters make 256; one more letter makes the refused id.
    const std::string fits = "map_" + std::string(252, 'a');
    const std::string over = fits + "a";
    const ServerMessage refusal = error(too_long("Area id", 256));

    EXPECT_EQ(one(1, ClientMessage::SubscribeToArea{over}), refusal);
    EXPECT_EQ(one(1, ClientMessage::GoToArea{over}), refusal);
    EXPECT_EQ(one(1, ClientMessage::FetchAreaState{over}), refusal);
    EXPECT_TRUE(cm.rooms.empty());
    // No map has this id, yet subscribing succeeds and the room is kept under the client's text.
    // That is why the length has to be bounded here.
    EXPECT_EQ(one(1, ClientMessage::SubscribeToArea{fits}), ServerMessage{ServerMessage::Ok{}});
    EXPECT_TRUE(cm.rooms.at(fits).contains(1));

    // The placing commands and the goal commands refuse it before looking for a map.
    const std::size_t entities = world.store.size();
    EXPECT_EQ(one(1, ClientMessage::CreateZone{over, 1, 1, 1, 1, ZoneType::Haul, false}), refusal);
    EXPECT_EQ(one(1, ClientMessage::CreatePlanting{over, "BerryBush", 1, 1}), refusal);
    EXPECT_EQ(one(1, ClientMessage::AddFactionGoal{"LogReserve", over}), refusal);
    EXPECT_EQ(world.store.size(), entities);

    // A Move keeps its area in the colonist's job.
    EntityHandle pawn{};
    // Keeps the last colonist the walk visits; any of ann's would do for the Move below.
    world.store.each<Pawn>([&](EntityHandle e, const Pawn&) { pawn = e; });
    const std::string pawn_id = *world.id_of(pawn);
    // The refusal must come before the job is attached, or the long id would stay in the world
    // with the colonist. The accepted Move answers nothing and stores the area id as sent,
    // although no map has that name.
    EXPECT_EQ(one(1, ClientMessage::Move{pawn_id, 3, 4, over}), refusal);
    EXPECT_FALSE(world.store.has<Job>(pawn));
    EXPECT_TRUE(run(1, ClientMessage::Move{pawn_id, 3, 4, fits}).empty());
    ASSERT_TRUE(world.store.has<Job>(pawn));
    EXPECT_EQ(std::get<job_data::MoveCommand>(world.store.get<Job>(pawn)->data).area_id, fits);
}

// Refusals that repeat an id the client sent are never sent for an id over 256 characters: the
// reply would be as large as the request, and a client that does not read keeps 256 of them queued.
TEST_F(BoundsTest, RefusalsRepeatAtMost256CharactersOfAnId) {
    connect_client(1);
    embark(1, "ann");
    // A real target for the designation, so that the kind is the only thing wrong with that
    // request.
    auto tree = world::spawn::spawn(world, "Tree", at("map_ann", 1, 1));
    ASSERT_TRUE(tree.has_value());
    const std::string tree_id = *world.id_of(*tree);
    const std::string fits = text_of(256, "z");
    const std::string over = text_of(257, "z");
    struct Case {
        const char* what;
        // The same request twice, first with an id of 256 characters that is repeated in the
        // refusal, then with 257 characters, where the reply carries only the label and the bound.
        ClientMessage::Value fitting, too_long;
        std::string fitting_refusal;
    };
    // An empty area stands for the connection's own one, as the reply naming 'map_ann' for the
    // removed goal shows. The ids are made of "z" alone, so none of them matches a definition,
    // goal or area, and every request is refused at either length.
    const Case cases[] = {
        {"Designation kind", ClientMessage::CreateDesignation{tree_id, fits}, ClientMessage::CreateDesignation{tree_id, over},
         "Unknown designation kind '" + fits + "'"},
        {"Plant type", ClientMessage::CreatePlanting{"", fits, 1, 1}, ClientMessage::CreatePlanting{"", over, 1, 1},
         "Unknown plant: " + fits},
        {"Building type", ClientMessage::CreateConstruction{"", fits, 1, 1, std::nullopt},
         ClientMessage::CreateConstruction{"", over, 1, 1, std::nullopt}, "Unknown buildable: " + fits},
        {"Goal id", ClientMessage::AddFactionGoal{fits, ""}, ClientMessage::AddFactionGoal{over, ""},
         "Unknown faction goal '" + fits + "'"},
        {"Goal id", ClientMessage::RemoveFactionGoal{fits, ""}, ClientMessage::RemoveFactionGoal{over, ""},
         "No active goal '" + fits + "' in area 'map_ann'"},
        {"Area id", ClientMessage::RenameOwnedMap{fits, "Isle"}, ClientMessage::RenameOwnedMap{over, "Isle"},
         "Area '" + fits + "' not found"},
    };
    const std::size_t entities = world.store.size();
    for (const auto& c : cases) {
        EXPECT_EQ(one(1, c.fitting), error(c.fitting_refusal)) << c.what;
        EXPECT_EQ(one(1, c.too_long), error(too_long(c.what, 256))) << c.what;
    }
    EXPECT_EQ(world.store.size(), entities);
    // The tree was the target of both designation requests and must not be marked by either.
    EXPECT_FALSE(world.store.has<Designated>(*tree));
}

// Fills connection 1 to the bound, then tries the three commands that can join a room. Next it
// checks that the bound counts rooms held at the moment, for this connection, and not joins made
// so far.
TEST_F(BoundsTest, AConnectionIsInAtMost256Rooms) {
    connect_client(1);
    connect_client(2);
    const ServerMessage ok = ServerMessage::Ok{};
    // The room names belong to no area: a subscription alone is enough to use up a place.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(one(1, ClientMessage::SubscribeToArea{"room_" + std::to_string(i)}), ok);
    const ServerMessage refusal = error("Too many subscribed areas (at most 256)");
    logging::Capture cap;
    EXPECT_EQ(one(1, ClientMessage::SubscribeToArea{"room_256"}), refusal);
    EXPECT_EQ(one(1, ClientMessage::GoToArea{"room_256"}), refusal);
    // Founding a faction also joins its new map's room. The bound has to be checked before the
    // founding, or the command would leave a faction and a map behind and then fail to join.
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{"camp", 1}), refusal);
    EXPECT_TRUE(cap.lines().empty());  // nothing joined, nothing founded
    EXPECT_FALSE(cm.rooms.contains("room_256"));
    EXPECT_FALSE(cm.rooms.contains("map_camp"));
    EXPECT_EQ(world.cartographer().get_map("map_camp"), nullptr);
    EXPECT_FALSE(world.entity_by_id("camp").has_value());
    EXPECT_EQ(cm.rooms_of.at(1).size(), 256u);

    // A room it is in already can be joined again, and leaving one makes room for another.
    EXPECT_EQ(one(1, ClientMessage::SubscribeToArea{"room_0"}), ok);
    // Leaving room_0 brings the count to 255 and room_256 brings it back to 256. Joining room_0
    // again is then refused, although it was answered with Ok a moment ago while the connection
    // was still in it.
    EXPECT_EQ(one(1, ClientMessage::UnsubscribeFromArea{"room_0"}), ok);
    EXPECT_EQ(one(1, ClientMessage::SubscribeToArea{"room_256"}), ok);
    EXPECT_EQ(one(1, ClientMessage::SubscribeToArea{"room_0"}), refusal);
    // The bound is per connection.
    EXPECT_EQ(one(2, ClientMessage::SubscribeToArea{"room_0"}), ok);
    EXPECT_EQ(one(2, ClientMessage::SubscribeToArea{"room_5"}), ok);

    // Closing the connection takes it out of its rooms, and rooms left without members disappear.
    // Connection 2 holds room_0 and room_5, so two rooms remain, and room_5, which both had
    // joined, keeps only connection 2.
    cm.unregister_connection(1);
    EXPECT_FALSE(cm.rooms_of.contains(1));
    EXPECT_EQ(cm.rooms.size(), 2u);  // the two rooms of connection 2
    EXPECT_EQ(cm.rooms.at("room_5"), std::unordered_set<std::uint64_t>{2});
}

// The areas' ids come from the world's own placements alone: commands that name areas the world never
// placed anything in, however many, are answered as for any unknown area and give none of those names
// an id, so clients cannot grow the table.
TEST_F(BoundsTest, AreasAClientNamesGetNoId) {
    connect_client(1);
    embark(1, "ann");
    // Taken after embarking, so ids that the island's own placements caused are included and any
    // later growth comes from the commands.
    const std::size_t ids = world.areas().id_bound();
    ASSERT_NE(world.areas().id_of("map_ann"), std::nullopt) << "the island's placements gave it an id";
    // The unsubscribe undoes the subscription made at the start of the list. Without it the 300
    // names would run into the bound of 256 rooms, and the later subscriptions would be refused
    // for that reason instead.
    const auto commands = [](const std::string& area) {
        return std::vector<ClientMessage::Value>{
            ClientMessage::SubscribeToArea{area},  ClientMessage::GoToArea{area},
            ClientMessage::FetchAreaState{area},   ClientMessage::DebugSpawnGoblin{area, 1, 1},
            ClientMessage::UnsubscribeFromArea{area}, ClientMessage::CreateZone{area, 1, 1, 2, 2, ZoneType::Harvest, false},
        };
    };
    for (int i = 0; i < 300; ++i) {
        const std::string area = "nowhere_" + std::to_string(i);
        for (ClientMessage::Value& m : commands(area)) run(1, std::move(m));
        // Checked after each name, so a failure tells which area was given an id.
        ASSERT_EQ(world.areas().id_of(area), std::nullopt) << area;
    }
    EXPECT_EQ(one(1, ClientMessage::GoToArea{"nowhere_0"}), error("Area 'nowhere_0' not found"));
    EXPECT_EQ(one(1, ClientMessage::FetchAreaState{"nowhere_1"}), error("Area 'nowhere_1' not found"));
    EXPECT_EQ(world.areas().id_bound(), ids);
}

// Fills one queue to the bound, then uses a second workshop for the length of a recipe id, because
// the full one would refuse any recipe and hide the reason.
TEST_F(BoundsTest, AWorkshopQueuesAtMost64Recipes) {
    connect_client(1);
    one(1, ClientMessage::Connect{"ann"});
    auto [bench, bench_id] = world.spawn_raw(Position{1, 1, "map_ann"}, Owner{"ann"}, Workshop{"carpentry", 0, 5},
                                             WorkshopState{});
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(run(1, ClientMessage::QueueRecipe{bench_id, "Planks"}).empty()) << i;
    EXPECT_EQ(one(1, ClientMessage::QueueRecipe{bench_id, "Planks"}), error("Workshop queue is full (at most 64)"));
    EXPECT_EQ(world.store.get<WorkshopState>(bench)->queue.size(), 64u);
    // The queue's length is kept twice, as the list in WorkshopState and as a number in Workshop.
    // Both must stop at 64, so a refused recipe may change neither.
    EXPECT_EQ(world.store.get<Workshop>(bench)->queue_count, 64u);

    auto [other, other_id] = world.spawn_raw(Position{2, 1, "map_ann"}, Owner{"ann"}, Workshop{"carpentry", 0, 5},
                                             WorkshopState{});
    EXPECT_EQ(one(1, ClientMessage::QueueRecipe{other_id, text_of(257)}), error(too_long("Recipe id", 256)));
    EXPECT_TRUE(world.store.get<WorkshopState>(other)->queue.empty());
    // The text matches no real recipe and is still queued without a reply, so the length check is
    // what limits the size of an entry.
    EXPECT_TRUE(run(1, ClientMessage::QueueRecipe{other_id, text_of(256)}).empty());
    EXPECT_EQ(world.store.get<WorkshopState>(other)->queue, std::vector<std::string>{text_of(256)});
}

// The command is bounded in two ways, by the number of entries and by the length of each name.
// After both refusals the pawn must still have its defaults, so the checks have to come before
// anything is written.
TEST_F(BoundsTest, AtMost64WorkPreferences) {
    connect_client(1);
    one(1, ClientMessage::Connect{"ann"});
    auto [pawn, pawn_id] = world.spawn_raw(Position{1, 1, "map_ann"}, Owner{"ann"}, WorkPreferences::make_default());
    // A copy, so that later changes to the pawn's component do not change what it is compared
    // with.
    const auto defaults = world.store.get<WorkPreferences>(pawn)->preferences;
    // The number in the name keeps the keys distinct; equal keys would merge in the map and give
    // fewer than `n` entries.
    auto many = [](std::size_t n) {
        std::map<std::string, std::uint32_t> out;
        for (std::size_t i = 0; i < n; ++i) out.emplace("Work" + std::to_string(i), 1);
        return out;
    };
    EXPECT_EQ(one(1, ClientMessage::SetWorkPreferences{pawn_id, many(65)}),
              error("Too many work preferences (at most 64)"));
    EXPECT_EQ(one(1, ClientMessage::SetWorkPreferences{pawn_id, {{text_of(257), 1}}}),
              error(too_long("Work preference name", 256)));
    EXPECT_EQ(world.store.get<WorkPreferences>(pawn)->preferences, defaults);

    // An accepted set replaces the old one completely: after 64 entries, sending a single one
    // leaves just that one. The extra parentheses around the expected map keep the macro from
    // splitting it at the comma between the template arguments.
    EXPECT_TRUE(run(1, ClientMessage::SetWorkPreferences{pawn_id, many(64)}).empty());
    EXPECT_EQ(world.store.get<WorkPreferences>(pawn)->preferences, (FlatMap<std::string, std::uint32_t>::from(many(64))));
    EXPECT_TRUE(run(1, ClientMessage::SetWorkPreferences{pawn_id, {{text_of(256), 1}}}).empty());
    EXPECT_EQ(world.store.get<WorkPreferences>(pawn)->preferences, (FlatMap<std::string, std::uint32_t>{{text_of(256), 1}}));
}

// Placing needs at least one covered tile on the map, not all of them. The same rule is tried for
// zones with a size chosen by the client and for plants and buildings with the size of their
// definition.
TEST_F(BoundsTest, ZonesSitesAndBlueprintsNeedATileOnTheMap) {
    connect_client(1);
    embark(1, "ann");  // a 48 x 36 island
    // Runs the placing command; on the map it places one entity marked `marker` and answers nothing,
    // off the map it answers "Outside the map" and places nothing.
    auto expect_placement = [&](auto marker, ClientMessage::Value message, bool on_map) {
        using Marker = typename decltype(marker)::type;
        // Described before the message is moved into the command below, since the text is still
        // needed for the failure output afterwards.
        const std::string what = debug_text(ClientMessage{message});
        // The change is measured, not the total, because earlier rows leave their entities on the
        // map.
        const std::size_t before = world.store.count<Marker>();
        auto got = run(1, std::move(message));
        if (on_map) {
            EXPECT_TRUE(got.empty()) << what;
            EXPECT_EQ(world.store.count<Marker>(), before + 1) << what;
        } else {
            EXPECT_EQ(got, std::vector<ServerMessage>{error("Outside the map")}) << what;
            EXPECT_EQ(world.store.count<Marker>(), before) << what;
        }
    };
    struct Case {
        std::int32_t x, y;
        std::uint32_t w, h;
        bool on_map;
    };
    // A zone covers x up to but not including x + w. From -5 a width of 5 ends at -1 and misses
    // the map, while 6 reaches tile 0. From INT32_MIN the largest width ends just before
    // 2147483647 and so crosses the whole map, although neither the width nor every such end fits
    // a signed 32-bit number; INT32_MAX starts beyond the map and must not wrap round onto it.
    const Case zones[] = {
        {0, 0, 1, 1, true},
        {47, 35, 1, 1, true},
        {48, 0, 1, 1, false},
        {0, 36, 1, 1, false},
        {-1, 0, 1, 1, false},
        {-1, -1, 2, 2, true},
        {-5, 3, 5, 1, false},
        {-5, 3, 6, 1, true},
        {5, 5, 0, 0, true},  // a side of 0 still stands on its tile
        {48, 5, 0, 1, false},
        {INT32_MIN, 0, 4294967295u, 1, true},
        {INT32_MIN, 0, 1, 1, false},
        {INT32_MAX, 0, 4294967295u, 1, false},
        {0, INT32_MAX, 1, 4294967295u, false},
    };
    for (const auto& c : zones) {
        expect_placement(std::type_identity<Zone>{},
                         ClientMessage::CreateZone{"", c.x, c.y, c.w, c.h, ZoneType::Stockpile, false}, c.on_map);
    }

    // A planting site covers its definition's size, one tile without one.
    EntityDef wide = *world.registry().get("BerryBush");
    // A copy of the bush under a new id, 2 wide and 3 high, so that a planting site larger than
    // one tile can be tried. It has to be registered before the rows below can name it.
    wide.id = "WideBush";
    wide.size = U32Pair{2, 3};
    world.registry().entities.emplace(wide.id, wide);
    // The wide bush at (-1, -2) covers x from -1 to 0 and y from -2 to 0, so its last tile is (0,
    // 0) and it is accepted. At (-2, 0) it covers x -2 and -1 and is refused. At (47, 35) only its
    // first tile is on the map, which is enough.
    const std::vector<std::tuple<const char*, std::int32_t, std::int32_t, bool>> sites = {
        {"BerryBush", 47, 35, true}, {"BerryBush", 48, 35, false}, {"BerryBush", 0, -1, false},
        {"WideBush", -1, -2, true},  {"WideBush", -2, 0, false},   {"WideBush", 47, 35, true},
    };
    for (const auto& [plant, x, y, on_map] : sites) {
        expect_placement(std::type_identity<BeingPlanted>{}, ClientMessage::CreatePlanting{"", plant, x, y}, on_map);
    }
    // What is no plant is refused as before, wherever it would go.
    EXPECT_EQ(one(1, ClientMessage::CreatePlanting{"", "Nope", 100, 100}), error("Unknown plant: Nope"));

    // A blueprint covers its building's size: the workbench is 2 x 1.
    const std::vector<std::tuple<std::int32_t, std::int32_t, bool>> benches = {
        {47, 0, true}, {48, 0, false}, {-1, 0, true}, {-2, 0, false}, {0, 36, false}, {0, -1, false},
    };
    for (const auto& [x, y, on_map] : benches) {
        expect_placement(std::type_identity<UnderConstruction>{},
                         ClientMessage::CreateConstruction{"", "Workbench", x, y, std::nullopt}, on_map);
    }
    EXPECT_EQ(one(1, ClientMessage::CreateConstruction{"", "Nope", 100, 100, std::nullopt}),
              error("Unknown buildable: Nope"));
}

// A placement is first judged as the world judges it (the definition, the floor plan); only a request
// that passes is measured against the map and the per-area counts.
TEST_F(BoundsTest, ThePlacementsOwnRefusalsComeBeforeTheMapsBounds) {
    connect_client(1);
    embark(1, "ann");
    // A plan for an interior 8 wide and 10 high that has lost its last row of walls, hence the 9
    // against 10 in the expected refusal.
    InteriorLayout short_plan = interior_layout::default_interior_layout(8, 10);
    short_plan.walls.pop_back();
    struct Case {
        const char* what;
        ClientMessage::Value message;
        std::string refusal;
    };
    // Every row asks for a place off the 48 x 36 map. The rows before the inner comment are wrong
    // in a second way too, and the reply must name that fault and not the place, which shows the
    // order of the checks. The rows after it have no other fault, so the same kind of place is now
    // the reason given.
    const Case cases[] = {
        {"a floor plan for a building without an interior",
         ClientMessage::CreateConstruction{"", "Workbench", 100, 100, interior_layout::default_interior_layout(8, 10)},
         "Interior layout is only for buildings with an interior"},
        {"a floor plan that does not fit the interior",
         ClientMessage::CreateConstruction{"", "House", -50, 3, short_plan},
         "walls height 9 does not match interior height 10"},
        {"a plant as a building", ClientMessage::CreateConstruction{"", "BerryBush", 48, 0, std::nullopt},
         "'BerryBush' is planted via the plant menu, not construction"},
        {"a building as a plant", ClientMessage::CreatePlanting{"", "Wall", 0, 36}, "'Wall' is built via construction, not planting"},
        {"neither", ClientMessage::CreatePlanting{"", "Rocks", -1, -1}, "Unknown plant: Rocks"},
        // What the world accepts, off the map.
        {"a house with its default plan", ClientMessage::CreateConstruction{"", "House", -50, 3, std::nullopt},
         "Outside the map"},
        {"a workbench", ClientMessage::CreateConstruction{"", "Workbench", 100, 100, std::nullopt}, "Outside the map"},
        {"a bush", ClientMessage::CreatePlanting{"", "BerryBush", 0, 36}, "Outside the map"},
    };
    const std::size_t entities = world.store.size();
    for (const auto& c : cases) EXPECT_EQ(one(1, c.message), error(c.refusal)) << c.what;
    EXPECT_EQ(world.store.size(), entities);
}

// Each kind placed in ann's area by two names: ann places the first half, bob (who joined the area)
// the rest; then both are refused there, while bob's own area still takes one.
TEST_F(BoundsTest, AnAreasCapsCountEveryOwner) {
    struct Case {
        const char* what;
        std::size_t most;
        // Builds the i-th placing command for an area. It is a plain function pointer, as is
        // `count`, which works because the lambdas in the table capture nothing.
        ClientMessage::Value (*at)(std::string area, std::size_t i);
        // Counts one kind over the whole world and not per area, so bob's single placement on his
        // own island shows up in it as well.
        std::size_t (*count)(const GameWorld&);
        std::string refusal;
    };
    const Case cases[] = {
        {"zones", 1024,
         [](std::string area, std::size_t i) -> ClientMessage::Value {
             // Walks the map row by row: i = 100 gives x = 4 and y = 2. The 1,024 zones end before
             // the island's 1,728 tiles are used up.
             return ClientMessage::CreateZone{std::move(area), static_cast<std::int32_t>(i % 48),
                                              static_cast<std::int32_t>(i / 48 % 36), 1, 1, ZoneType::Haul, false};
         },
         [](const GameWorld& w) { return w.store.count<Zone>(); }, "Too many zones in this area (at most 1024)"},
        {"planting sites", 4096,
         [](std::string area, std::size_t i) -> ClientMessage::Value {
             // With 4,096 sites the walk starts over at i = 1728, which lands on (0, 0) again, so
             // sites have to be allowed on top of each other for the cap to be reached.
             return ClientMessage::CreatePlanting{std::move(area), "BerryBush", static_cast<std::int32_t>(i % 48),
                                                  static_cast<std::int32_t>(i / 48 % 36)};
         },
         [](const GameWorld& w) { return w.store.count<BeingPlanted>(); },
         "Too many planting sites in this area (at most 4096)"},
        {"blueprints", 1024,
         [](std::string area, std::size_t i) -> ClientMessage::Value {
             // The divisor is 47 because a workbench is two tiles wide: the last x is 46, and the
             // bench then covers 46 and 47. Neighbouring blueprints overlap by one tile, which the
             // placing accepts.
             return ClientMessage::CreateConstruction{std::move(area), "Workbench", static_cast<std::int32_t>(i % 47),
                                                      static_cast<std::int32_t>(i / 47 % 36), std::nullopt};
         },
         [](const GameWorld& w) { return w.store.count<UnderConstruction>(); },
         "Too many blueprints in this area (at most 1024)"},
    };
    connect_client(1);
    connect_client(2);
    embark(1, "ann");
    embark(2, "bob");
    // Bob has to be in ann's area before he can place there by naming it.
    one(2, ClientMessage::SubscribeToArea{"map_ann"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = c.count(world);
        // Must reach the cap exactly, so ann's island may hold none of the kind at the start. Of
        // 1,024 zones ann places numbers 0 to 511 with an empty area, which stands for her own,
        // and bob places the rest by naming map_ann.
        for (std::size_t i = 0; i < c.most; ++i) {
            const bool ann = i < c.most / 2;
            ASSERT_TRUE(run(ann ? 1 : 2, c.at(ann ? "" : "map_ann", i)).empty()) << i;
        }
        // Both owners are refused, though each placed only half: the cap belongs to the area and
        // not to the player.
        EXPECT_EQ(one(1, c.at("", 1)), error(c.refusal));
        EXPECT_EQ(one(2, c.at("map_ann", 1)), error(c.refusal));
        EXPECT_EQ(c.count(world), before + c.most);
        // Another area is counted apart.
        EXPECT_TRUE(run(2, c.at("", 1)).empty());
        EXPECT_EQ(c.count(world), before + c.most + 1);
    }
}

// Checks that the count follows the removal command itself and does not wait for the entity to
// leave the store.
TEST_F(BoundsTest, ARemovedZoneFreesItsPlaceAtOnce) {
    connect_client(1);
    connect_client(2);
    embark(1, "ann");
    embark(2, "bob");
    one(2, ClientMessage::SubscribeToArea{"map_ann"});
    // Ann places the even numbers and bob the odd ones, 512 each, which fills the area's cap
    // together. The zones share the top row and lie on top of each other.
    for (std::size_t i = 0; i < 1024; ++i) {
        const bool bob = i % 2 == 1;
        ASSERT_TRUE(run(bob ? 2 : 1, ClientMessage::CreateZone{bob ? "map_ann" : "", static_cast<std::int32_t>(i % 48), 0,
                                                               1, 1, ZoneType::Haul, false})
                        .empty())
            << i;
    }
    const ServerMessage refusal = error("Too many zones in this area (at most 1024)");
    EXPECT_EQ(one(1, ClientMessage::CreateZone{"", 1, 1, 1, 1, ZoneType::Haul, false}), refusal);
    // Bob's zone, removed by bob, frees a place for ann before the broadcast takes it out of the world.
    EntityHandle bobs{};
    // Picks the last of bob's zones; removing his own keeps the question of who may remove it out
    // of the test.
    world.store.each<Zone, Owner>([&](EntityHandle e, const Zone&, const Owner& o) {
        if (o.id == "bob") bobs = e;
    });
    EXPECT_TRUE(run(2, ClientMessage::RemoveZone{*world.id_of(bobs)}).empty());
    // The entity is still in the store here, so a count of living zones would still find 1,024.
    // Ann's next zone is accepted all the same, and bob's attempt after it meets a full area
    // again.
    ASSERT_TRUE(world.store.alive(bobs));
    EXPECT_TRUE(run(1, ClientMessage::CreateZone{"", 2, 2, 1, 1, ZoneType::Haul, false}).empty());
    EXPECT_EQ(one(2, ClientMessage::CreateZone{"map_ann", 2, 2, 1, 1, ZoneType::Haul, false}), refusal);
}

// The world's bound of placed things, reached here by zones laid out straight into the store's
// count: every placing command is then refused with the one text and places nothing, the area's
// own caps being refused first; one placed thing gone, the next is taken again.
TEST_F(BoundsTest, TheWorldHoldsAtMost250000PlacedThings) {
    connect_client(1);
    embark(1, "ann");
    // Things placed by the embarking count too, so the filler only makes up the difference to the
    // bound.
    const std::size_t placed_now = world::placed::placed_things(world);
    ASSERT_LT(placed_now, base::limits::kMaxPlacedThings);
    std::vector<EntityHandle> filler;
    for (std::size_t i = placed_now; i < base::limits::kMaxPlacedThings; ++i) {
        // These zones have no position and so belong to no area. That lets the world's count reach
        // its bound while ann's area stays far below its own caps, which would otherwise be
        // refused first.
        filler.push_back(world.store.spawn(Zone{ZoneType::Haul, 1, 1, false}));
    }
    ASSERT_TRUE(world::placed::budget_spent(world));
    // Pins the wording and the number together, so changing the bound without its message fails
    // here.
    EXPECT_EQ(base::limits::kTooManyPlacedThings, "The world holds too many placed things (at most 250000)");
    const ServerMessage refusal = error("The world holds too many placed things (at most 250000)");
    const std::size_t entities = world.store.size();
    EXPECT_EQ(one(1, ClientMessage::CreateZone{"", 1, 1, 2, 2, ZoneType::Forestry, true}), refusal);
    EXPECT_EQ(one(1, ClientMessage::CreatePlanting{"", "BerryBush", 3, 3}), refusal);
    EXPECT_EQ(one(1, ClientMessage::CreateConstruction{"", "Workbench", 5, 5, std::nullopt}), refusal);
    // A place off the map is still told as such.
    EXPECT_EQ(one(1, ClientMessage::CreateZone{"", 100, 100, 1, 1, ZoneType::Haul, false}), error("Outside the map"));
    EXPECT_EQ(world.store.size(), entities);

    // Goes through the world, not directly to the store, so that the count of placed things
    // follows. One place is free afterwards: the bush takes it, and the zone after the bush is
    // refused again.
    world.remove<Zone>(filler.back());
    EXPECT_FALSE(world::placed::budget_spent(world));
    EXPECT_TRUE(run(1, ClientMessage::CreatePlanting{"", "BerryBush", 3, 3}).empty());
    EXPECT_EQ(one(1, ClientMessage::CreateZone{"", 1, 1, 2, 2, ZoneType::Haul, false}), refusal);
}

}  // namespace

namespace {

TEST_F(BoundsTest, AtMost100000PlayerFactionsAKnownNameAlwaysConnects) {
    connect_client(1);
    connect_client(2);
    // The world's factions as Connect leaves them, all but two; a camp's faction counts as well.
    ASSERT_NE(one(1, ClientMessage::DebugSpawnFaction{"npc:camp", 1}).get_if<ServerMessage::AreaState>(), nullptr);
    // Starts from the factions that exist already, so the camp's is counted in. The end is 100,000
    // - 2 = 99,998 and excluded, which makes "p99997" the last name created; the check near the
    // end relies on that.
    for (std::size_t i = world::faction::faction_count(world); i < base::limits::kMaxPlayers - 2; ++i) {
        world::faction::find_or_create_faction(world, "p" + std::to_string(i), "p" + std::to_string(i));
    }
    // Both names connect over the same connection: the second rebinds it from ann to bob, and both
    // factions stay. That takes the last two places.
    EXPECT_EQ(one(1, ClientMessage::Connect{"ann"}), ServerMessage{ServerMessage::Welcome{"ann"}});
    EXPECT_EQ(one(1, ClientMessage::Connect{"bob"}), ServerMessage{ServerMessage::Welcome{"bob"}});
    ASSERT_EQ(world::faction::faction_count(world), base::limits::kMaxPlayers);

    const std::size_t entities = world.store.size();
    const ServerMessage refusal = error("The world has too many players (at most 100000)");
    logging::Capture cap;
    // The empty name needs a faction like any other, and "Ann" differs from the existing "ann" by
    // case, so all three would be new. They are tried on a connection that has a player and on one
    // that has none.
    for (const std::string name : {"cy", "", "Ann"}) {
        EXPECT_EQ(one(1, ClientMessage::Connect{name}), refusal) << name;
        EXPECT_EQ(one(2, ClientMessage::Connect{name}), refusal) << name;
        EXPECT_EQ(world::faction::find_faction(world, name), std::nullopt) << name;
    }
    EXPECT_TRUE(cap.lines().empty());  // no "connected" line
    EXPECT_EQ(world.store.size(), entities);
    // Refused, connection 1 is still bob, and connection 2 is still not connected.
    EXPECT_EQ(cm.players.at(1), "bob");
    EXPECT_FALSE(cm.players.contains(2));
    EXPECT_EQ(one(2, ClientMessage::CheckPlayer{}), error("Not connected"));

    // Every name that has its faction connects at the cap, the last ones and the first.
    for (const std::string name : {"ann", "bob", "p5", "p99997"}) {
        EXPECT_EQ(one(2, ClientMessage::Connect{name}), ServerMessage{ServerMessage::Welcome{name}}) << name;
        EXPECT_EQ(cm.players.at(2), name);
    }
    EXPECT_EQ(world.store.size(), entities);
}

// A tile of a plain map where nothing blocks, for goblins to stand on (they do not block each other).
std::string goblin_ground(GameWorld& world, int i) {
    // Tile (1, 1) has to be free, because a goblin sent to a blocked tile is dropped without a
    // reply, and the loops below would take that silence for success.
    const std::string area = "g_" + std::to_string(i);
    world.cartographer().create_map(area, 4, 4);
    EXPECT_FALSE(world.cartographer().is_blocking(area, 1, 1));
    return area;
}

TEST_F(BoundsTest, AtMost32GoblinsInAnAreaAnd1000InTheWorld) {
    connect_client(1);
    // One pipeline state for the whole test, handed to every tick that `kill` runs.
    systems::State pipeline;
    const auto spawn = [&](const std::string& area) { return run(1, ClientMessage::DebugSpawnGoblin{area, 1, 1}); };
    const auto goblins_in = [&](const std::string& area) {
        std::vector<EntityHandle> found;
        // Goes by area, so that the goblins of one area can be counted and picked while others
        // fill the rest of the world.
        world::area_walks::each_in_area<Hostile>(world, area, [&](EntityHandle e, const Position&, const Hostile&) { found.push_back(e); });
        return found;
    };
    // A dead goblin leaves the world with the broadcast of its tick, as in play.
    const auto kill = [&](EntityHandle goblin) {
        // Damage far beyond a goblin's health, put in as an event so that death takes its normal
        // way through the systems. The tick is advanced first and then run, after which the entity
        // must be gone.
        DamageData hit;
        hit.amount = 1e9;
        world.emit(Event::Damage, goblin, hit);
        world.current_tick += 1;
        systems::run_systems(world, cm, pipeline, world.current_tick);
        OutboundItem item;  // the state updates of the room
        // Empties the connection's queue, or these updates would be taken for replies to the next
        // command.
        while (replies.at(1).try_receive(item) == RecvStatus::Item) {
        }
        ASSERT_FALSE(world.store.alive(goblin));
    };
    const ServerMessage in_area = error("Too many goblins in this area (at most 32)");
    const ServerMessage in_world = error("Too many goblins (at most 1000)");

    const std::string first = goblin_ground(world, 0);
    one(1, ClientMessage::SubscribeToArea{first});
    // The first 32 goblins stand on one tile and are accepted without a reply. The refusal after
    // them is the same whether the area is named or left empty for the connection's room.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(spawn(first).empty()) << i;
    logging::Capture cap;
    EXPECT_EQ(spawn(first), std::vector<ServerMessage>{in_area});
    // The empty area is the connection's room: the same area, the same bound.
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnGoblin{"", 2, 2}), in_area);
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_EQ(goblins_in(first).size(), 32u);
    // A blocked tile still ends the command without a word, bound or not.
    EXPECT_TRUE(run(1, ClientMessage::DebugSpawnGoblin{first, -1, 1}).empty());

    // Frees one place, 32 to 31; the next goblin takes it and the one after is refused, so the
    // bound follows the living goblins and not the number ever spawned.
    kill(goblins_in(first).front());
    EXPECT_TRUE(spawn(first).empty());
    EXPECT_EQ(goblins_in(first).size(), 32u);
    EXPECT_EQ(spawn(first), std::vector<ServerMessage>{in_area});

    // The world's bound: 31 full areas and 8 more goblins make 1000.
    for (int a = 1; a < 32; ++a) {
        const std::string area = goblin_ground(world, a);
        for (int i = 0; i < (a < 31 ? 32 : 8); ++i) ASSERT_TRUE(spawn(area).empty()) << area << " " << i;
    }
    ASSERT_EQ(world.store.count<Hostile>(), 1000u);
    const std::size_t entities = world.store.size();
    const std::string empty_area = goblin_ground(world, 32);
    // Drops lines caught while goblins were accepted and killed, so that the check below covers
    // the three refusals alone.
    cap.clear();
    EXPECT_EQ(spawn(empty_area), std::vector<ServerMessage>{in_world});
    // g_31 holds 8 of its 32, so only the world's bound can refuse here. In the first area both
    // bounds are reached, and the area's is the one reported.
    EXPECT_EQ(spawn("g_31"), std::vector<ServerMessage>{in_world});
    EXPECT_EQ(spawn(first), std::vector<ServerMessage>{in_area});  // the area's bound is told first
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_EQ(world.store.size(), entities);

    // The place is freed in g_7 and used in another area, which shows that the world's bound is
    // one count shared by all areas.
    kill(goblins_in("g_7").back());
    EXPECT_TRUE(spawn(empty_area).empty());
    EXPECT_EQ(goblins_in(empty_area).size(), 1u);
    EXPECT_EQ(spawn(empty_area), std::vector<ServerMessage>{in_world});
}

}  // namespace

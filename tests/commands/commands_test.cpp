/*
 * Plays client commands one at a time through the fixture's run() and one(), which call
 * commands::process_message and then drain that connection's queue, so a test sees what a command
 * answered and what it left behind. Besides the reply, the tests look at the entity store, the
 * cartographer's maps, the rooms and bound names in the connection manager, and the captured log
 * lines. Order matters inside a test: a connection is registered before it sends anything, and
 * most of the player commands need a Connect and an embark first. The last part stands apart from
 * the world and checks, partly at compile time, the tables that turn outcome values into reply
 * texts.
 */
#include "common/world_internals.hpp"
#include "commands/commands.hpp"
#include "commands/commands_fixture.hpp"

#include "base/bounded_queue.hpp"
#include "commands/session.hpp"
#include "components/jobs.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "events/events.hpp"
#include "log.hpp"
#include "base/metrics.hpp"
#include "registry/registry.hpp"
#include "world/actions.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/serialize.hpp"
#include "world/spawn.hpp"

#include <boost/describe/enum.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A registered connection without a name still gets answers. The commands that need a player are
// refused, while asking for colonists gives an empty list rather than an error. The last check
// shows that the refused embark made no map.
TEST_F(CommandsTest, BeforeConnect) {
    connect_client(1);
    EXPECT_EQ(one(1, ClientMessage::Ping{}), ServerMessage{ServerMessage::Pong{}});
    EXPECT_EQ(one(1, ClientMessage::CheckPlayer{}), error("Not connected"));
    EXPECT_EQ(one(1, ClientMessage::InitializeNewPlayer{"Isle", {colonist("A", "B")}}), error("Not connected"));
    EXPECT_EQ(one(1, ClientMessage::GetMyColonists{}), ServerMessage{ServerMessage::MyColonists{}});
    EXPECT_TRUE(world.cartographer().maps().empty());
}

// Connect does two things: it stores the name in cm.players under the connection's id, and it
// makes sure an entity with a Faction component holds that same name as its entity id.
TEST_F(CommandsTest, ConnectBindsTheNameAndCreatesTheFaction) {
    connect_client(1);
    logging::Capture cap;
    EXPECT_EQ(one(1, ClientMessage::Connect{"ann"}), ServerMessage{ServerMessage::Welcome{"ann"}});
    // The whole capture is compared, so the connect line must be the sole line logged; an extra
    // line from creating the faction would fail here.
    EXPECT_EQ(cap.lines(), Lines{"[game] Player 'ann' connected (conn 1)"});
    EXPECT_EQ(cm.players.at(1), "ann");
    auto faction = world.entity_by_id("ann");
    ASSERT_TRUE(faction.has_value());
    ASSERT_NE(world.store.get<Faction>(*faction), nullptr);
    // Connecting again under the player's own name is allowed (its faction holds the id).
    EXPECT_EQ(one(1, ClientMessage::Connect{"ann"}), ServerMessage{ServerMessage::Welcome{"ann"}});
    // A second name rebinds; the first faction stays.
    EXPECT_EQ(one(1, ClientMessage::Connect{"bob"}), ServerMessage{ServerMessage::Welcome{"bob"}});
    // The map holds one name per connection, so "bob" replaces "ann" instead of being added beside
    // it.
    EXPECT_EQ(cm.players.at(1), "bob");
    EXPECT_TRUE(world.entity_by_id("ann").has_value());
    // The empty name is a name like any other.
    EXPECT_EQ(one(1, ClientMessage::Connect{""}), ServerMessage{ServerMessage::Welcome{""}});
    // A connection bound to the empty name is told it is a new player without a home area, where
    // an unbound connection gets "Not connected". Code that tests for a player must therefore look
    // for the entry, not for an empty string.
    EXPECT_EQ(one(1, ClientMessage::CheckPlayer{}), (ServerMessage{ServerMessage::PlayerStatus{true, std::nullopt}}));
}

// Player names and entity ids share one space, because a player's faction is found by using the
// name as an entity id. Accepting a taken id would leave two meanings for one id, so Connect must
// refuse it.
TEST_F(CommandsTest, ConnectRefusesANameThatIsAnotherEntitysId) {
    connect_client(1);
    auto tree = world::spawn::spawn(world, "Tree", at("map_x", 1, 1));
    ASSERT_TRUE(tree.has_value());
    const std::string tree_id = *world.id_of(*tree);
    // A camp's faction has a display name other than its id: its id is not a player name either.
    world::faction::find_or_create_faction(world, "bandits", "bandits Camp");
    // The capture starts after the set-up, so the emptiness check below speaks of the two refused
    // connects alone.
    logging::Capture cap;
    EXPECT_EQ(one(1, ClientMessage::Connect{tree_id}), error("Player name '" + tree_id + "' is not available"));
    EXPECT_EQ(one(1, ClientMessage::Connect{"bandits"}), error("Player name 'bandits' is not available"));
    EXPECT_TRUE(cap.lines().empty());
    // A refusal binds nothing: the connection stays nameless, and the tree keeps its id.
    EXPECT_FALSE(cm.players.contains(1));
    EXPECT_EQ(world.entity_by_id(tree_id), tree);
}

// Follows one player from Connect through embarking to the colonist list. The map id is built from
// the player's name, "ann" giving "map_ann", and CheckPlayer reports that id once the island is
// settled.
TEST_F(CommandsTest, EmbarkCheckAndColonists) {
    connect_client(1);
    one(1, ClientMessage::Connect{"ann"});
    logging::Capture cap;
    EXPECT_EQ(one(1, ClientMessage::CheckPlayer{}), (ServerMessage{ServerMessage::PlayerStatus{true, std::nullopt}}));
    EXPECT_EQ(cap.lines(), Lines{"[game] CheckPlayer 'ann': is_new=true"});
    EXPECT_EQ(one(1, ClientMessage::InitializeNewPlayer{"", {colonist("Ada", "One"), colonist("Bo", "Two"),
                                                              colonist("Cy", "Three")}}),
              ServerMessage{ServerMessage::PlayerInitialized{"map_ann"}});
    // The colonist list is empty here, yet the answer is about the player already having embarked,
    // so that refusal takes precedence over any complaint about the list.
    EXPECT_EQ(one(1, ClientMessage::InitializeNewPlayer{"Again", {}}), error("Player already initialized"));
    EXPECT_EQ(one(1, ClientMessage::CheckPlayer{}),
              (ServerMessage{ServerMessage::PlayerStatus{false, std::string("map_ann")}}));
    EXPECT_TRUE(cm.rooms.empty());  // embarking subscribes to nothing

    auto mine = one(1, ClientMessage::GetMyColonists{});
    // The pointer refers into the reply held by `mine`, which therefore has to stay alive as long
    // as `list` is used.
    const auto* list = mine.get_if<ServerMessage::MyColonists>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->colonists.size(), 3u);
    std::vector<std::string> names;
    for (const auto& c : list->colonists) {
        ASSERT_TRUE(c.name.has_value());
        names.push_back(c.name->full);
        EXPECT_EQ(c.owner_id, "ann");
    }
    // The reply promises no order for the colonists, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ada One", "Bo Two", "Cy Three"}));

    // Another player sees none of them.
    connect_client(2);
    // Bob has connected but not embarked, so he owns no colonists, and ann's must not leak into
    // his list.
    one(2, ClientMessage::Connect{"bob"});
    EXPECT_EQ(one(2, ClientMessage::GetMyColonists{}), ServerMessage{ServerMessage::MyColonists{}});
}

// FetchAreaState and GoToArea give the same area state; they differ in that GoToArea also joins
// the area's room and FetchAreaState leaves the rooms alone.
TEST_F(CommandsTest, FetchAndGoToArea) {
    connect_client(1);
    embark(1, "ann");
    logging::Capture cap;
    auto fetched = one(1, ClientMessage::FetchAreaState{"map_ann"});
    const auto* state = fetched.get_if<ServerMessage::AreaState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->area_id, "map_ann");
    EXPECT_EQ(state->map_width, 48u);
    EXPECT_EQ(state->map_height, 36u);
    // The grid is stored row by row: the outer size is the height, 36, and each row is as long as
    // the width, 48. A tile is thus reached as grid[y][x].
    ASSERT_EQ(state->grid.size(), 36u);
    EXPECT_EQ(state->grid[0].size(), 48u);
    EXPECT_EQ(state->map_display_name, "ann's Island");
    EXPECT_EQ(state->map_owner_id, "ann");
    // The fixture sets the world's tick to 77 and nothing here advances it, which is also why the
    // whole reply can be compared with a later one further down.
    EXPECT_EQ(state->world_tick, 77u);
    EXPECT_EQ(state->entities, world::serialize::serialize_entities_in_area(world, "map_ann"));
    EXPECT_EQ(cap.lines(), Lines{"[game] FetchAreaState 'map_ann': " + std::to_string(state->entities.size()) +
                                 " entities"});
    EXPECT_TRUE(cm.rooms.empty());  // fetching does not subscribe

    // The lines of the successful fetch are dropped so that the final comparison covers the two
    // failures and the last GoToArea. The failed look-ups add no "[game]" line of their own.
    cap.clear();
    EXPECT_EQ(one(1, ClientMessage::FetchAreaState{"nowhere"}), error("Area 'nowhere' not found"));
    EXPECT_EQ(one(1, ClientMessage::GoToArea{"nowhere"}), error("Area 'nowhere' not found"));
    EXPECT_TRUE(cm.rooms.at("nowhere").contains(1));  // the room was joined before the look-up failed
    auto went = one(1, ClientMessage::GoToArea{"map_ann"});
    ASSERT_TRUE(went.holds<ServerMessage::AreaState>());
    // Nothing changes the world between the two commands, so the states must be equal in every
    // field, entities included.
    EXPECT_EQ(went, fetched);
    EXPECT_TRUE(cm.rooms.at("map_ann").contains(1));
    EXPECT_TRUE(cm.rooms.at("nowhere").contains(1));  // still in both rooms
    // The order of the lines is part of the check: the room is joined before the area state is
    // built and logged.
    EXPECT_EQ(cap.lines(), (Lines{"[net] Connection 1 joined room 'nowhere'", "[net] Connection 1 joined room 'map_ann'",
                                  "[game] GoToArea 'map_ann': " + std::to_string(state->entities.size()) +
                                      " entities (conn 1)"}));
}

// Subscribing deals with rooms alone and never asks whether a map of that name exists. Leaving a
// room that was not joined is answered with Ok too.
TEST_F(CommandsTest, SubscribeAndUnsubscribeAlwaysAnswerOk) {
    connect_client(1);
    EXPECT_EQ(one(1, ClientMessage::SubscribeToArea{"no_map"}), ServerMessage{ServerMessage::Ok{}});
    EXPECT_TRUE(cm.rooms.at("no_map").contains(1));
    EXPECT_EQ(one(1, ClientMessage::UnsubscribeFromArea{"never_joined"}), ServerMessage{ServerMessage::Ok{}});
    EXPECT_EQ(one(1, ClientMessage::UnsubscribeFromArea{"no_map"}), ServerMessage{ServerMessage::Ok{}});
    // The room itself goes away with its last member, so an id that nobody subscribes to leaves no
    // empty entry in cm.rooms.
    EXPECT_FALSE(cm.rooms.contains("no_map"));
}

// Covers the refusals of Move first, then an accepted order that has to undo the pawn's earlier
// work before the new job takes its place.
TEST_F(CommandsTest, MoveChecksAndOrders) {
    connect_client(1);
    connect_client(2);
    embark(1, "ann");
    one(2, ClientMessage::Connect{"bob"});
    // Only ann has embarked, so these three are her colonists; bob's connection gives him a
    // faction but no pawns.
    auto pawns = world.store.query<Owner, Pawn>();
    ASSERT_EQ(pawns.size(), 3u);
    const std::string pawn_id = *world.id_of(pawns[0]);
    auto tree = world::spawn::spawn(world, "Tree", at("map_ann", 2, 2));
    ASSERT_TRUE(tree.has_value());

    EXPECT_EQ(one(1, ClientMessage::Move{"no-such-id", 1, 1, "map_ann"}), error("Entity not found"));
    EXPECT_EQ(one(2, ClientMessage::Move{pawn_id, 1, 1, "map_ann"}), error("You don't own that entity"));
    // A tree that ann does not own gets the same refusal as somebody else's pawn. Existence is
    // reported first, ownership second.
    EXPECT_EQ(one(1, ClientMessage::Move{*world.id_of(*tree), 1, 1, "map_ann"}), error("You don't own that entity"));

    // A previous job and its running task are cleared first.
    world.insert(pawns[0], Job{JobType::Chop, 3, job_data::TargetEntity{*tree}, {}});
    // The three inserts build the state of a pawn in the middle of chopping: the job, the tree
    // reserved under the pawn's id, and the running task. Each lives in its own component, two on
    // the pawn and one on the tree, so clearing just the job would leave the others behind.
    world.insert(*tree, Reserved{pawn_id});
    world.insert(pawns[0], ActiveTask{task::Chop{*tree}, 4});
    logging::Capture cap;
    // An accepted order sends no reply, which is why run() is used here and not one(), which
    // expects exactly one message. The negative coordinate and the area without a map are accepted
    // as they stand: Move stores the target and does not check it against a map.
    EXPECT_TRUE(run(1, ClientMessage::Move{pawn_id, 20, -3, "map_elsewhere"}).empty());
    EXPECT_EQ(cap.lines(), Lines{"[game] Move command: '" + pawn_id + "' -> (20,-3)"});
    const Job* job = world.store.get<Job>(pawns[0]);
    ASSERT_NE(job, nullptr);
    // The old job's 3 does not carry over; the replacement starts from 0 with the target from the
    // message.
    EXPECT_EQ(*job, (Job{JobType::MoveCommand, 0, job_data::MoveCommand{20, -3, "map_elsewhere"}, {}}));
    EXPECT_FALSE(world.store.has<ActiveTask>(pawns[0]));
    // If the reservation outlived the job, the tree would stay marked for a pawn that no longer
    // works on it.
    EXPECT_FALSE(world.store.has<Reserved>(*tree));
}

// Move does not answer "Not connected" to an unbound connection. It compares owners against the
// empty name instead, so an entity whose Owner is "" can be ordered about and one owned by "ann"
// cannot.
TEST_F(CommandsTest, MoveBeforeConnectOnlyMovesEntitiesOwnedByTheEmptyName) {
    connect_client(1);
    auto [e, id] = world.spawn_raw(Position{1, 1, "map_x"}, Owner{""}, Pawn{});
    auto [other, other_id] = world.spawn_raw(Position{1, 2, "map_x"}, Owner{"ann"}, Pawn{});
    EXPECT_TRUE(run(1, ClientMessage::Move{id, 5, 5, "map_x"}).empty());
    EXPECT_TRUE(world.store.has<Job>(e));
    EXPECT_EQ(one(1, ClientMessage::Move{other_id, 5, 5, "map_x"}), error("You don't own that entity"));
}

// Asks for the world's figures twice, once while the world is bare and once after an embark with
// extra maps and rooms, to show which values are counts and which are sorted lists.
TEST_F(CommandsTest, DebugWorldMeta) {
    connect_client(1);
    connect_client(2);  // registered, never connected: counted, no row
    auto before = one(2, ClientMessage::GetDebugWorldMeta{});
    const auto* empty = before.get_if<ServerMessage::DebugWorldMeta>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->connections, 2u);
    EXPECT_TRUE(empty->connected_players.empty());
    EXPECT_TRUE(empty->area_ids.empty());
    EXPECT_EQ(empty->tick, 77u);
    EXPECT_EQ(empty->registry_entity_defs, world.registry().entities.size());
    EXPECT_EQ(empty->registry_recipes, world.registry().recipes.size());
    // Before any window: the initial figures with a fresh process sample.
    EXPECT_EQ(empty->perf.tick_budget_ms, 50u);
    // No performance window has been completed, so the tick figures stand at their start values;
    // the process memory is still above zero because it is sampled for the reply.
    EXPECT_EQ(empty->perf.window_ticks, 0u);
    EXPECT_TRUE(empty->perf.systems_ms_per_tick.empty());
    EXPECT_GT(empty->perf.process_memory_mb, 0.0);

    embark(1, "ann");
    // An interior-style id and an upper-case one sort before the lower-case "map_" ids.
    world.cartographer().insert_map(Carte{"map_Zed", {}, 0, 0, "", std::nullopt});
    world.cartographer().insert_map(Carte{"interior_map_ann_0a1b2c3d", {}, 0, 0, "", std::nullopt});
    // The rooms are joined in the order b, a and expected back as a, b, so the reply lists them
    // sorted and not in order of joining.
    cm.join_room(1, "map_b");
    cm.join_room(1, "map_a");
    auto after = one(1, ClientMessage::GetDebugWorldMeta{});
    const auto* meta = after.get_if<ServerMessage::DebugWorldMeta>();
    ASSERT_NE(meta, nullptr);
    // The ids compare by character code: "i" comes before "m", and after the shared "map_" the
    // capital "Z" (90) comes before "a" (97).
    EXPECT_EQ(meta->area_ids, (std::vector<std::string>{"interior_map_ann_0a1b2c3d", "map_Zed", "map_ann"}));
    EXPECT_EQ(meta->ecs_entities, world.store.size());
    // More than three, because the island holds other entities besides the three colonists.
    EXPECT_GT(meta->ecs_entities, 3u);
    // Connection 2 has no name, so it appears in the connection count checked earlier but gets no
    // row here.
    EXPECT_EQ(meta->connected_players, (std::vector<DebugConnectionInfo>{{"ann", 1, {"map_a", "map_b"}}}));
}

// An empty id stands for "npc:bandits" and a count of 0 for three colonists. Founding a camp makes
// the map, its faction with four goals and the colonists, then subscribes the caller and answers
// with the new area's state.
TEST_F(CommandsTest, DebugSpawnFaction) {
    connect_client(1);
    logging::Capture cap;
    auto got = one(1, ClientMessage::DebugSpawnFaction{"", 0});
    const auto* state = got.get_if<ServerMessage::AreaState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->area_id, "map_npc:bandits");
    EXPECT_EQ(state->map_display_name, "npc:bandits Camp");
    EXPECT_EQ(state->map_owner_id, "npc:bandits");
    EXPECT_EQ(state->entities, world::serialize::serialize_entities_in_area(world, "map_npc:bandits"));
    auto faction = world.entity_by_id("npc:bandits");
    ASSERT_TRUE(faction.has_value());
    EXPECT_EQ(world.store.get<Faction>(*faction)->display_name, "npc:bandits Camp");
    // The goals are compared in order, and each one names the camp's own map as its area.
    EXPECT_EQ(world.store.get<FactionGoals>(*faction)->goals,
              (std::vector<FactionGoal>{{"FoodStockpile", "map_npc:bandits"}, {"LogReserve", "map_npc:bandits"},
                                        {"WorkbenchInfrastructure", "map_npc:bandits"},
                                        {"PlankReserve", "map_npc:bandits"}}));
    std::size_t members = 0;
    world.store.each<Pawn, FactionMember>([&](EntityHandle, const Pawn&, const FactionMember& m) {
        // Membership is recorded as the faction's handle, not its id, so the handles are compared;
        // each match adds true, that is 1.
        members += m.faction == *faction;
    });
    EXPECT_EQ(members, 3u);
    EXPECT_TRUE(cm.rooms.at("map_npc:bandits").contains(1));
    auto lines = cap.lines();
    // The line is searched for instead of comparing the whole capture, since other lines, such as
    // the one for joining a room, can stand beside it.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[game] DebugSpawnFaction 'npc:bandits' -> area 'map_npc:bandits' (3 colonists)"),
              lines.end());

    // Taken before the refused command, to prove that a second camp under the same id adds nothing
    // to the store.
    const std::size_t entities = world.store.size();
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{"npc:bandits", 5}), error("Faction 'npc:bandits' already exists"));
    EXPECT_EQ(world.store.size(), entities);
    // A player's island has the same kind of id: the player's name is refused as a faction id.
    embark(1, "ann");
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{"ann", 1}), error("Faction 'ann' already exists"));
}

TEST_F(CommandsTest, DebugSpawnFactionUsesAnExistingFactionAsItIs) {
    connect_client(1);
    // A connected player without an island: the camp is founded for the player's own faction, which
    // keeps its handle and name; only its goals become the camp's.
    one(1, ClientMessage::Connect{"bob"});
    // The handle is kept so that the later comparison can tell a reused faction from one created
    // anew under the same id.
    const EntityHandle bob = *world.entity_by_id("bob");
    // This goal points at another area and must be gone afterwards: the camp's four goals replace
    // the old list and are not appended to it.
    ASSERT_TRUE(world::actions::add_faction_goal(world, "bob", "LogReserve", "map_x").ok());
    logging::Capture cap;
    auto got = one(1, ClientMessage::DebugSpawnFaction{"bob", 2});
    const auto* state = got.get_if<ServerMessage::AreaState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->area_id, "map_bob");
    EXPECT_EQ(state->map_display_name, "bob Camp");
    EXPECT_EQ(state->map_owner_id, "bob");
    EXPECT_EQ(world.entity_by_id("bob"), bob);
    // Still one faction in the store, so the camp did not bring a second one. The map is called
    // "bob Camp" while the faction itself keeps the display name "bob".
    EXPECT_EQ(world.store.count<Faction>(), 1u);
    EXPECT_EQ(*world.store.get<Faction>(bob), (Faction{"bob", "bob"}));
    EXPECT_EQ(world.store.get<FactionGoals>(bob)->goals,
              (std::vector<FactionGoal>{{"FoodStockpile", "map_bob"}, {"LogReserve", "map_bob"},
                                        {"WorkbenchInfrastructure", "map_bob"}, {"PlankReserve", "map_bob"}}));
    EXPECT_EQ(commands::collect_my_colonists(world, "bob").size(), 2u);
    auto lines = cap.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[game] DebugSpawnFaction 'bob' -> area 'map_bob' (2 colonists)"),
              lines.end());
    // The player still holds the name, and the camp is the player's home now.
    EXPECT_EQ(one(1, ClientMessage::Connect{"bob"}), ServerMessage{ServerMessage::Welcome{"bob"}});
    EXPECT_EQ(one(1, ClientMessage::CheckPlayer{}),
              (ServerMessage{ServerMessage::PlayerStatus{false, std::string("map_bob")}}));
    // A second camp for the same id: the map stands.
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{"bob", 2}), error("Faction 'bob' already exists"));
}

// The camp's id becomes an entity id, so an id already held by something as plain as a bare
// positioned entity is refused. The checks below show that the refusal comes before any map,
// entity, room or log line is made.
TEST_F(CommandsTest, DebugSpawnFactionRefusesTheIdOfAnyOtherEntity) {
    connect_client(1);
    const auto [tree, tree_id] = world.spawn_raw(Position{1, 1, "map_elsewhere"});
    const std::size_t entities = world.store.size();
    logging::Capture cap;
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{tree_id, 2}), error("Faction '" + tree_id + "' already exists"));
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_EQ(world.store.size(), entities);
    EXPECT_EQ(world.cartographer().get_map("map_" + tree_id), nullptr);
    EXPECT_EQ(world.entity_by_id(tree_id), tree);
    EXPECT_FALSE(cm.rooms.contains("map_" + tree_id));
    // Once the entity is gone, its id may found a camp.
    WorldInternals::despawn_bare(world, tree);
    EXPECT_NE(one(1, ClientMessage::DebugSpawnFaction{tree_id, 1}).get_if<ServerMessage::AreaState>(), nullptr);
}

// The count logged is the number really spawned, which differs from the number asked for whenever
// the request is 0 or above the limit.
TEST_F(CommandsTest, DebugSpawnFactionLogsTheColonistsItSpawned) {
    connect_client(1);
    struct Case {
        std::uint32_t asked, spawned;
    };
    // 0 means the default of three, and anything above 18 is cut to 18. The last value exceeds
    // 2147483647, so it would turn negative if it were handled as a signed 32-bit number before
    // being limited.
    const Case cases[] = {{0, 3}, {1, 1}, {18, 18}, {19, 18}, {1000, 18}, {4000000000u, 18}};
    for (const auto& c : cases) {
        // Every case needs an id of its own, since a camp that stands would have the next one
        // under its id refused.
        const std::string id = "npc:c" + std::to_string(c.asked);
        logging::Capture cap;
        ASSERT_NE(one(1, ClientMessage::DebugSpawnFaction{id, c.asked}).get_if<ServerMessage::AreaState>(), nullptr);
        EXPECT_EQ(commands::collect_my_colonists(world, id).size(), c.spawned) << c.asked;
        const auto lines = cap.lines();
        const std::string line = "[game] DebugSpawnFaction '" + id + "' -> area 'map_" + id + "' (" +
                                 std::to_string(c.spawned) + " colonists)";
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

// Counts camps as islands whose faction has goals, which is why ann's island leaves room for all
// 64. An id that is already taken is reported as such even when the limit is reached, so that
// check runs ahead of the limit.
TEST_F(CommandsTest, AtMost64Camps) {
    connect_client(1);
    embark(1, "ann");  // a player's island without goals is no camp
    for (int i = 0; i < 64; ++i) {
        ASSERT_NE(one(1, ClientMessage::DebugSpawnFaction{"npc:c" + std::to_string(i), 1}).get_if<ServerMessage::AreaState>(),
                  nullptr)
            << i;
    }
    const std::size_t entities = world.store.size();
    const std::size_t maps = world.cartographer().maps().size();
    logging::Capture cap;
    // The empty id goes through the default name, which no camp holds here, so both requests reach
    // the limit and not the check for an existing id.
    for (const std::string id : {"npc:c64", ""}) {
        EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{id, 1}), error("Too many factions (at most 64)")) << id;
    }
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_EQ(world.store.size(), entities);
    EXPECT_EQ(world.cartographer().maps().size(), maps);
    EXPECT_FALSE(world.entity_by_id("npc:c64").has_value());
    EXPECT_FALSE(cm.rooms.contains("map_npc:c64"));
    // The id of a camp that stands is refused as before.
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{"npc:c0", 1}), error("Faction 'npc:c0' already exists"));

    // A camp whose faction has no goals left costs the planner nothing and no longer counts.
    world.store.get<FactionGoals>(*world.entity_by_id("npc:c3"))->goals.clear();
    // Clearing npc:c3's goals brought the count from 64 to 63, so one more camp fits and makes it
    // 64 again; the request after it is refused.
    EXPECT_NE(one(1, ClientMessage::DebugSpawnFaction{"npc:c64", 1}).get_if<ServerMessage::AreaState>(), nullptr);
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{"npc:c65", 1}), error("Too many factions (at most 64)"));
}

// Founding a camp and embarking share one limit of 2000 islands, so neither can get past a world
// that the other has filled.
TEST_F(CommandsTest, ACampIsAnIslandOfTheWorld) {
    connect_client(1);
    for (int i = 0; i < 2000; ++i) {
        // Each island is a single grass tile with an id and owner of its own. The maps go straight
        // into the cartographer, so none of them adds an entity to the store.
        Carte island{"map_s" + std::to_string(i), {{TileKind::Grass}}, 1, 1, "S", "s" + std::to_string(i)};
        world.cartographer().insert_map(std::move(island));
    }
    const std::size_t entities = world.store.size();
    logging::Capture cap;
    EXPECT_EQ(one(1, ClientMessage::DebugSpawnFaction{"npc:late", 1}), error("The world is full (at most 2000 islands)"));
    one(1, ClientMessage::Connect{"ann"});
    EXPECT_EQ(one(1, ClientMessage::InitializeNewPlayer{"", {colonist("Ada", "One")}}),
              error("The world is full (at most 2000 islands)"));
    // The two refusals added nothing themselves: the store grew by 1 and not by 2 or more, so
    // neither the camp's faction nor the colonist was left behind.
    EXPECT_EQ(world.store.size(), entities + 1);  // ann's faction, made by Connect
    EXPECT_EQ(world.cartographer().maps().size(), 2000u);
    EXPECT_FALSE(cm.rooms.contains("map_npc:late"));
}

// A standing map does not by itself make a player initialized. When nothing the player owns is
// left on it, the player counts as new again and may embark, and the existing island is reused.
TEST_F(CommandsTest, APlayerWhoseColonistsAreAllGoneEmbarksAgainOnTheSameIsland) {
    connect_client(1);
    embark(1, "ann");
    EXPECT_TRUE(run(1, ClientMessage::CreateZone{"", 3, 3, 2, 2, ZoneType::Stockpile, false}).empty());
    EXPECT_EQ(one(1, ClientMessage::CheckPlayer{}),
              (ServerMessage{ServerMessage::PlayerStatus{false, std::string("map_ann")}}));
    // Everything ann owns on the map is gone; the map and the rest of its things stand.
    std::vector<EntityHandle> owned;
    // The handles are collected first and despawned in a second loop, because removing entities
    // while each() walks the store would change what is being walked. Asking for a Position leaves
    // out anything owned that has no place in the world.
    world.store.each<Owner>([&](EntityHandle e, const Owner& o) {
        if (o.id == "ann" && world.store.has<Position>(e)) owned.push_back(e);
    });
    ASSERT_EQ(owned.size(), 4u);  // three colonists and the zone
    for (EntityHandle e : owned) WorldInternals::despawn_bare(world, e);
    // A copy, not a pointer: compared through a pointer, the map would be measured against itself
    // and a change could not show.
    const Carte island = *world.cartographer().get_map("map_ann");
    const std::size_t entities = world.store.size();

    EXPECT_EQ(one(1, ClientMessage::CheckPlayer{}), (ServerMessage{ServerMessage::PlayerStatus{true, std::nullopt}}));
    EXPECT_EQ(one(1, ClientMessage::InitializeNewPlayer{"Elsewhere", {colonist("Di", "Four"), colonist("Ed", "Five")}}),
              ServerMessage{ServerMessage::PlayerInitialized{"map_ann"}});
    // The new name "Elsewhere" is not applied: the map keeps its old name, tiles and owner.
    EXPECT_EQ(*world.cartographer().get_map("map_ann"), island);
    // Exactly the two new colonists are added, so the island's other things are not generated a
    // second time.
    EXPECT_EQ(world.store.size(), entities + 2);
    const auto mine = commands::collect_my_colonists(world, "ann");
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(one(1, ClientMessage::CheckPlayer{}),
              (ServerMessage{ServerMessage::PlayerStatus{false, std::string("map_ann")}}));
}

// This command never replies, so a refused spawn and a successful one look alike to the client.
// The log and the number of Hostile entities tell them apart.
TEST_F(CommandsTest, DebugSpawnGoblin) {
    connect_client(1);
    logging::Capture cap;
    // No room and no area: "map_0", which has no map, so nothing happens at all.
    EXPECT_TRUE(run(1, ClientMessage::DebugSpawnGoblin{"", 5, 5}).empty());
    EXPECT_TRUE(cap.lines().empty());
    embark(1, "ann");
    // Embarking joins no room, so this subscription is what lets the empty area further down
    // resolve to "map_ann".
    one(1, ClientMessage::SubscribeToArea{"map_ann"});
    cap.clear();
    // A negative coordinate and a water tile (the island's border) are blocking.
    EXPECT_TRUE(run(1, ClientMessage::DebugSpawnGoblin{"map_ann", -1, 3}).empty());
    EXPECT_TRUE(run(1, ClientMessage::DebugSpawnGoblin{"map_ann", 0, 0}).empty());
    EXPECT_TRUE(cap.lines().empty());
    // A free land tile, found on the map; the empty area means the connection's room.
    const Carte* map = world.cartographer().get_map("map_ann");
    ASSERT_NE(map, nullptr);
    std::optional<std::pair<int, int>> free;
    // Both loop conditions test `free`, so the search ends at the first free tile in row order and
    // does not run on to the last one.
    for (int y = 0; y < 36 && !free; ++y)
        for (int x = 0; x < 48 && !free; ++x)
            if (!world.cartographer().is_blocking("map_ann", x, y)) free = {x, y};
    ASSERT_TRUE(free.has_value());
    // Counted beforehand and compared as a difference, so the check holds whatever hostiles the
    // island already has.
    const std::size_t hostiles = world.store.count<Hostile>();
    EXPECT_TRUE(run(1, ClientMessage::DebugSpawnGoblin{"", free->first, free->second}).empty());
    EXPECT_EQ(cap.lines(), Lines{"[game] DebugSpawnGoblin at (" + std::to_string(free->first) + "," +
                                 std::to_string(free->second) + ") in 'map_ann'"});
    EXPECT_EQ(world.store.count<Hostile>(), hostiles + 1);
}

// Takes the goblin and the faction goals out of the registry and shows that both debug commands
// still run through without an error reply.
TEST_F(CommandsTest, WithoutTheirDefinitionsTheDebugSpawnsDoWithout) {
    connect_client(1);
    embark(1, "ann");
    world.registry().entities.erase("Goblin");
    world.registry().faction_goals.clear();
    const Carte* map = world.cartographer().get_map("map_ann");
    ASSERT_NE(map, nullptr);
    std::optional<std::pair<int, int>> free;
    for (int y = 0; y < 36 && !free; ++y)
        for (int x = 0; x < 48 && !free; ++x)
            if (!world.cartographer().is_blocking("map_ann", x, y)) free = {x, y};
    ASSERT_TRUE(free.has_value());
    const std::size_t entities = world.store.size();
    logging::Capture cap;
    EXPECT_TRUE(run(1, ClientMessage::DebugSpawnGoblin{"map_ann", free->first, free->second}).empty());
    // The line is logged although no goblin appears: it records the command on a free tile, not a
    // successful spawn, and the unchanged entity count below shows the difference.
    EXPECT_EQ(cap.lines(), Lines{"[game] DebugSpawnGoblin at (" + std::to_string(free->first) + "," +
                                 std::to_string(free->second) + ") in 'map_ann'"});
    EXPECT_EQ(world.store.size(), entities);

    // The camp's goals are stored by id; the planner passes over them.
    ASSERT_NE(one(1, ClientMessage::DebugSpawnFaction{"npc:idle", 2}).get_if<ServerMessage::AreaState>(), nullptr);
    EXPECT_EQ(world.store.get<FactionGoals>(*world.entity_by_id("npc:idle"))->goals,
              (std::vector<FactionGoal>{{"FoodStockpile", "map_npc:idle"}, {"LogReserve", "map_npc:idle"},
                                        {"WorkbenchInfrastructure", "map_npc:idle"}, {"PlankReserve", "map_npc:idle"}}));
}

// Walks the goal commands through their refusals and successes. Each successful change answers
// with the whole list that results from it, so a client need not ask again.
TEST_F(CommandsTest, FactionGoals) {
    connect_client(1);
    EXPECT_EQ(one(1, ClientMessage::GetMyFactionGoals{}), ServerMessage{ServerMessage::MyFactionGoals{}});
    EXPECT_FALSE(world.entity_by_id("").has_value());  // nothing created before Connect
    one(1, ClientMessage::Connect{"ann"});
    // An empty area means the player's home, and ann has none until she embarks.
    EXPECT_EQ(one(1, ClientMessage::AddFactionGoal{"LogReserve", ""}), error("No home area for player"));
    embark(1, "ann");
    EXPECT_EQ(one(1, ClientMessage::AddFactionGoal{"NoSuchGoal", ""}), error("Unknown faction goal 'NoSuchGoal'"));
    // Naming an area, even one's own home, requires being subscribed to it. The empty area reaches
    // the same map without that condition, as the next command shows.
    EXPECT_EQ(one(1, ClientMessage::AddFactionGoal{"LogReserve", "map_ann"}),
              error("Subscribe to that area before building (use GoToArea / SubscribeToArea)"));
    using Goals = std::vector<FactionGoal>;
    EXPECT_EQ(one(1, ClientMessage::AddFactionGoal{"LogReserve", ""}),
              (ServerMessage{ServerMessage::MyFactionGoals{Goals{{"LogReserve", "map_ann"}}}}));
    // A goal counts as a duplicate by name and area together, and the empty area has been resolved
    // to "map_ann" before that comparison.
    EXPECT_EQ(one(1, ClientMessage::AddFactionGoal{"LogReserve", ""}),
              error("Goal 'LogReserve' already active in area 'map_ann'"));
    // A new goal goes to the end, so the list keeps the order in which the goals were added.
    EXPECT_EQ(one(1, ClientMessage::AddFactionGoal{"FoodStockpile", ""}),
              (ServerMessage{ServerMessage::MyFactionGoals{Goals{{"LogReserve", "map_ann"}, {"FoodStockpile", "map_ann"}}}}));
    EXPECT_EQ(one(1, ClientMessage::RemoveFactionGoal{"PlankReserve", ""}),
              error("No active goal 'PlankReserve' in area 'map_ann'"));
    EXPECT_EQ(one(1, ClientMessage::RemoveFactionGoal{"LogReserve", ""}),
              (ServerMessage{ServerMessage::MyFactionGoals{Goals{{"FoodStockpile", "map_ann"}}}}));
    EXPECT_EQ(one(1, ClientMessage::GetMyFactionGoals{}),
              (ServerMessage{ServerMessage::MyFactionGoals{Goals{{"FoodStockpile", "map_ann"}}}}));
}

}  // namespace

namespace outcome_tables {

// The values run 0, 1, 2 without a gap, which lets a table be indexed directly by value.
enum class Trial : std::uint8_t { First, Second, Third };
// Describing the enum makes its enumerators listable at compile time, which a check for
// completeness depends on: plain C++ enums do not offer that list.
BOOST_DESCRIBE_ENUM(Trial, First, Second, Third)
// Numbered with a gap: no table indexed by value can hold it.
enum class Gapped : std::uint8_t { First, Far = 5 };
BOOST_DESCRIBE_ENUM(Gapped, First, Far)

using commands::OutcomeText;
using commands::covers_every_outcome;

// The placeholders are numbered, so a text may use its values in another order than they are
// passed, as the third one does.
constexpr auto kComplete = std::to_array<OutcomeText<Trial>>(
    {{Trial::First, "one"}, {Trial::Second, "two {0}"}, {Trial::Third, "{1} then {0}"}});
constexpr auto kMissing = std::to_array<OutcomeText<Trial>>({{Trial::First, "one"}, {Trial::Second, "two"}});
constexpr auto kOutOfOrder =
    std::to_array<OutcomeText<Trial>>({{Trial::First, "one"}, {Trial::Third, "three"}, {Trial::Second, "two"}});
// It has three entries, the right number for Trial, so comparing sizes alone would not find the
// mistake; position 1 holds First where Second belongs.
constexpr auto kTwice =
    std::to_array<OutcomeText<Trial>>({{Trial::First, "one"}, {Trial::First, "one"}, {Trial::Third, "three"}});
// Both enumerators have a text, but Far has the value 5 and the table ends at index 1, so a
// look-up by value would read past its end.
constexpr auto kGapped = std::to_array<OutcomeText<Gapped>>({{Gapped::First, "near"}, {Gapped::Far, "far"}});

// The checks run while compiling, so a table that stops matching its enum breaks the build before
// any test runs.
static_assert(covers_every_outcome(kComplete));
static_assert(!covers_every_outcome(kMissing), "an outcome without its text");
static_assert(!covers_every_outcome(kOutOfOrder), "an entry that is not its value's");
static_assert(!covers_every_outcome(kTwice), "an outcome listed twice, another left out");
static_assert(!covers_every_outcome(kGapped), "values that do not index the table");

// Covers a text without placeholders, where a surplus value is ignored, then a value that itself
// contains braces, which is copied in unread. Last come mixed types in swapped order: 7 is value 0
// and "x" is value 1, so "{1} then {0}" gives "x then 7".
TEST(OutcomeTexts, EachOutcomeReadsItsOwnTextWithTheValuesInPlace) {
    EXPECT_EQ(commands::text_of(kComplete, Trial::First), "one");
    EXPECT_EQ(commands::text_with(kComplete, Trial::First, "unused"), "one");
    EXPECT_EQ(commands::text_with(kComplete, Trial::Second, "{braces}"), "two {braces}") << "a value is not a format";
    EXPECT_EQ(commands::text_with(kComplete, Trial::Third, 7, std::string("x")), "x then 7");
}

}  // namespace outcome_tables

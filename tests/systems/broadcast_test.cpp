/*
 * Runs the broadcast step on a real world and connection manager and compares the bytes left in
 * the subscribers' queues with messages the tests encode themselves. Spawns, despawns, moves and
 * area exits gather in the world until a broadcast turns them into one update per area and queues
 * it for that area's room. World, connections and counters last through a whole test, so a setup
 * broadcast has to be drained, and its counts taken, before a later tick can be judged alone. Ids
 * and snapshots of despawned entities must be read before the broadcast, which removes those
 * entities from the world.
 */
#include "common/world_internals.hpp"
#include "components/zone.hpp"
#include "registry/registry.hpp"
#include "systems/broadcast.hpp"

#include "base/metrics.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"
#include "world/core/area_index.hpp"
#include "world/core/game_world.hpp"
#include "world/serialize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using systems::broadcast::BroadcastStats;

// The random seed is fixed, so every run draws the same numbers. The log capture already runs
// while connections are registered, so a test that compares the complete list of lines clears it
// first.
struct BroadcastStep : ::testing::Test {
    GameWorld world{Registry{}, Events{}, ChaCha12::from_seed_u64(7)};
    ConnectionManager conns;
    // Each receiver sits behind its own pointer, so the references handed out by connect stay
    // valid when this vector grows and moves its elements.
    std::vector<std::pair<std::uint64_t, std::unique_ptr<OutboundReceiver>>> receivers;
    logging::Capture capture;  // keeps the registration lines out of the output; tests read it too
    systems::BroadcastState state;

    void broadcast() { systems::broadcast::broadcast_system(world, conns, state); }
    const BroadcastStats& read_stats() const { return state.stats; }

    // Hands the sending end to the connection manager and keeps the receiving end in the fixture.
    // A capacity of 1 lets a test fill the queue with a single message and provoke failed sends.
    OutboundReceiver& connect(std::uint64_t id, std::size_t capacity = kOutboundCapacity) {
        auto [tx, rx] = make_bounded_queue<OutboundItem>(capacity);
        conns.register_connection(id, std::move(tx));
        receivers.emplace_back(id, std::make_unique<OutboundReceiver>(std::move(rx)));
        return *receivers.back().second;
    }

    // Everything waiting in a connection's queue.
    static std::vector<OutboundItem> drain(OutboundReceiver& rx) {
        std::vector<OutboundItem> out;
        // One item serves every receive: its content is moved into the result and the next
        // successful receive assigns it anew. Any status other than Item ends the loop.
        OutboundItem item;
        while (rx.try_receive(item) == RecvStatus::Item) out.push_back(std::move(item));
        return out;
    }

    // The new entity counts as changed, so the next broadcast sends it as a Full delta unless the
    // test clears the changed set first.
    EntityHandle spawn_at(const std::string& area, int x, int y) {
        return world.spawn_raw(Position{x, y, area}, Render{}).first;
    }

    // Dereferences the lookup unchecked, so the entity must still have its id. For a despawned
    // entity this means calling it before the broadcast that removes the entity.
    std::string id(EntityHandle e) { return *world.id_of(e); }

    // Takes the encoded value without looking at the result, so it is only for messages known to
    // encode; the test with the unencodable area calls the encoder directly instead.
    static std::vector<std::uint8_t> bytes_of(const ServerMessage& m) { return encode_server_message(m).value(); }
};

// Records a failure and returns no bytes when the item holds another kind of message or a null
// buffer, so the caller's comparison can go on without dereferencing null.
std::vector<std::uint8_t> shared_bytes(const OutboundItem& item) {
    const auto* shared = std::get_if<SharedBytes>(&item);
    if (shared == nullptr || *shared == nullptr) {
        ADD_FAILURE() << "the item is not shared bytes";
        return {};
    }
    return **shared;
}

TEST_F(BroadcastStep, TickWithoutChangesSendsNothingAndCountsNothing) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    spawn_at("map_a", 1, 1);
    broadcast();  // the spawn itself
    drain(rx);
    // Drops the counts of the spawn's own broadcast; without this the comparison with zero below
    // would see the first tick's totals.
    systems::broadcast::take_window(state.stats);

    broadcast();
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_EQ(read_stats(), BroadcastStats{});
}

TEST_F(BroadcastStep, TwoAreasOneWithTwoSubscribersShareOneEncoding) {
    auto& rx1 = connect(1);
    auto& rx2 = connect(2);
    auto& rx3 = connect(3);
    conns.join_room(1, "map_a");
    conns.join_room(2, "map_a");
    conns.join_room(3, "map_c");  // an area without changes
    EntityHandle a = spawn_at("map_a", 2, 3);
    spawn_at("map_b", 4, 5);  // an area without subscribers

    // Both the id and the snapshot are read before the broadcast, from the same state that the
    // step will serialize.
    const ServerMessage expected = ServerMessage::StateUpdate{
        "map_a", {EntityDelta{id(a), DeltaKind::Full{world::serialize::serialize_entity(world, a)}}}};
    const auto expected_bytes = bytes_of(expected);

    broadcast();

    auto got1 = drain(rx1);
    auto got2 = drain(rx2);
    ASSERT_EQ(got1.size(), 1u);
    ASSERT_EQ(got2.size(), 1u);
    EXPECT_EQ(shared_bytes(got1[0]), expected_bytes);
    // One encoding, the same immutable buffer in both queues.
    EXPECT_EQ(std::get<SharedBytes>(got1[0]).get(), std::get<SharedBytes>(got2[0]).get());
    // Connection 3 is in a room without deltas and must get nothing at all, not an update with an
    // empty list.
    EXPECT_TRUE(drain(rx3).empty());

    // Both areas count, though nobody listens to map_b. The two sends are those to connections 1
    // and 2, and serialize_calls and payload_bytes also grow per subscriber although the buffer is
    // shared: an update of 80 bytes would count as 160.
    EXPECT_EQ(read_stats(), (BroadcastStats{1, 2, 2, 2, 2 * expected_bytes.size()}));
    EXPECT_TRUE(WorldInternals::changed(world).empty());
    EXPECT_FALSE(capture.contains("Failed to send"));
}

// Each broadcast counts into the state it is given and keeps its buffers there: a world broadcast
// with one state, then with another that has never run, sends the same updates either way.
TEST_F(BroadcastStep, CountsAndKeepsItsBuffersInTheStateItIsGiven) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    systems::BroadcastState other;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Rounds 0 and 2 use the fixture's state, rounds 1 and 3 the other one, so round 1 is the
        // first run of a fresh state on a world that has been broadcast before.
        const bool mine = round % 2 == 0;
        EntityHandle e = spawn_at("map_a", round, 1);
        const EntityDelta delta{id(e), DeltaKind::Full{world::serialize::serialize_entity(world, e)}};
        const auto expected = bytes_of(ServerMessage::StateUpdate{"map_a", {delta}});
        systems::broadcast::broadcast_system(world, conns, mine ? state : other);
        auto got = drain(rx);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(shared_bytes(got[0]), expected);
        const BroadcastStats once{1, 1, 1, 1, expected.size()};
        EXPECT_EQ(systems::broadcast::take_window(mine ? state.stats : other.stats), once);
        // The state left out of this round must read zero; its own earlier counts were already
        // taken at the end of the round that used it.
        EXPECT_EQ(systems::broadcast::take_window(mine ? other.stats : state.stats), BroadcastStats{});
    }
}

// The areas' updates of one tick reach a connection in the order the tick first touched the areas,
// and each holds only that tick's deltas of its area.
TEST_F(BroadcastStep, AreasGoOutInFirstTouchOrderWithOnlyTheirOwnDeltas) {
    auto& rx = connect(1);
    for (const char* area : {"map_a", "map_b", "map_c"}) conns.join_room(1, area);
    const auto exit = [](const char* eid) { return EntityDelta{eid, DeltaKind::Destroy{}}; };
    struct Tick {
        std::vector<std::pair<const char*, const char*>> exits;  // (id, area) in queue order
        std::vector<ServerMessage> want;
    };
    // In the first tick the exits touch map_c, map_a, map_c, map_b, which makes three updates,
    // with c2 joining c1 in the first one. The second tick touches map_b before map_c, the reverse
    // of the first, so an order kept over from the tick before would show up as a mismatch.
    const std::vector<Tick> ticks = {
        {{{"c1", "map_c"}, {"a1", "map_a"}, {"c2", "map_c"}, {"b1", "map_b"}},
         {ServerMessage::StateUpdate{"map_c", {exit("c1"), exit("c2")}},
          ServerMessage::StateUpdate{"map_a", {exit("a1")}},
          ServerMessage::StateUpdate{"map_b", {exit("b1")}}}},
        {{{"b2", "map_b"}, {"c3", "map_c"}},
         {ServerMessage::StateUpdate{"map_b", {exit("b2")}},
          ServerMessage::StateUpdate{"map_c", {exit("c3")}}}},
        {{{"a2", "map_a"}}, {ServerMessage::StateUpdate{"map_a", {exit("a2")}}}},
    };
    for (std::size_t t = 0; t < ticks.size(); ++t) {
        // Nothing is ever spawned in these areas and joining a room gives a name no id, so the
        // area has to be interned here before an exit can refer to it.
        for (const auto& [eid, area] : ticks[t].exits) WorldInternals::pending_area_exits(world).push_back({eid, WorldInternals::intern_area(world, area)});
        broadcast();
        const auto got = drain(rx);
        ASSERT_EQ(got.size(), ticks[t].want.size()) << "tick " << t;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(shared_bytes(got[i]), bytes_of(ticks[t].want[i])) << "tick " << t << ", update " << i;
        }
    }
}

// Areas touched once and never again are let go in time; the areas still in use keep sending what
// their tick gathered, nothing left over from before.
TEST_F(BroadcastStep, AreasThatComeAndGoLeaveNothingBehind) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    for (int t = 0; t < 400; ++t) {
        const std::string passing = "passing_" + std::to_string(t);
        // The connection joins only every fiftieth passing area. The exits of the others are still
        // gathered, but have no subscriber to go to.
        if (t % 50 == 0) conns.join_room(1, passing);
        WorldInternals::pending_area_exits(world).push_back({"p" + std::to_string(t), WorldInternals::intern_area(world, passing)});
        if (t % 3 == 0) WorldInternals::pending_area_exits(world).push_back({"a" + std::to_string(t), WorldInternals::intern_area(world, "map_a")});
        broadcast();

        // Tick 0 wants both updates, as do 150 and 300; tick 50 wants only the passing area's,
        // tick 3 only map_a's, and tick 1 none.
        std::vector<std::vector<std::uint8_t>> want;
        if (t % 3 == 0) {
            want.push_back(bytes_of(
                ServerMessage::StateUpdate{"map_a", {EntityDelta{"a" + std::to_string(t), DeltaKind::Destroy{}}}}));
        }
        if (t % 50 == 0) {
            // Goes to the front because the passing area's exit was queued before map_a's, and
            // updates leave in the order in which the areas were first touched.
            want.insert(want.begin(), bytes_of(ServerMessage::StateUpdate{
                                         passing, {EntityDelta{"p" + std::to_string(t), DeltaKind::Destroy{}}}}));
        }
        const auto got = drain(rx);
        ASSERT_EQ(got.size(), want.size()) << "tick " << t;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(shared_bytes(got[i]), want[i]) << "tick " << t;
    }
}

// Each round a new area is filled and the last one emptied into map_a, past the count at which idle
// areas' batches are let go: every connection receives the updates of the rooms it is in and of no
// other, each with its own area's deltas; a room joined before its area had an id (conn 3 joins the
// next round's area ahead) hears it once it has one; a room whose name the world never placed
// anything in hears nothing.
TEST_F(BroadcastStep, EachRoomHearsItsOwnAreaAloneAsAreasComeAndGo) {
    auto& map_a = connect(1);
    auto& current = connect(2);  // the round's new area alone
    auto& ahead = connect(3);    // the next round's area, joined a round ahead, and a name never placed
    auto& every = connect(4);    // every new area, never left
    conns.join_room(1, "map_a");
    conns.join_room(3, "never_placed");
    conns.join_room(3, "fresh_0");
    const auto full = [&](const std::string& area, EntityHandle e) {
        return bytes_of(ServerMessage::StateUpdate{
            area, {EntityDelta{id(e), DeltaKind::Full{world::serialize::serialize_entity(world, e)}}}});
    };
    const auto gone = [&](const std::string& area, EntityHandle e) {
        return bytes_of(ServerMessage::StateUpdate{area, {EntityDelta{id(e), DeltaKind::Destroy{}}}});
    };
    const auto got = [&](OutboundReceiver& rx) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const OutboundItem& item : drain(rx)) out.push_back(shared_bytes(item));
        return out;
    };
    using Sent = std::vector<std::vector<std::uint8_t>>;
    std::optional<EntityHandle> last;
    for (int t = 0; t < 100; ++t) {
        const std::string fresh = "fresh_" + std::to_string(t);
        // In round 0 this gives the name fresh_-1, which is never used: leaving the room and
        // expecting its Destroy both wait until an earlier round exists.
        const std::string before = "fresh_" + std::to_string(t - 1);
        conns.join_room(2, fresh);
        if (t > 0) conns.leave_room(2, before);
        conns.join_room(3, "fresh_" + std::to_string(t + 1));
        conns.join_room(4, fresh);
        const EntityHandle e = spawn_at(fresh, t % 7, 0);
        // The move queues two things at once: a Full of the entity for map_a and a Destroy for the
        // area it leaves. That area held nothing else, so it is empty from here on.
        if (last) world.move_to_area(*last, Position{t % 5, 1, "map_a"});  // `before` empties

        // Snapshots are taken after the move and before the broadcast, so the one for map_a
        // already holds the new position.
        const Sent in_fresh{full(fresh, e)};
        Sent in_map_a, in_every = in_fresh;
        if (last) {
            in_map_a.push_back(full("map_a", *last));
            // Connection 4 never leaves a room, so from round 1 on it also hears the previous
            // area's Destroy, after the new area's Full. Connection 2 has left that room and must
            // not hear it.
            in_every.push_back(gone(before, *last));
        }
        broadcast();
        EXPECT_EQ(got(map_a), in_map_a) << "round " << t;
        EXPECT_EQ(got(current), in_fresh) << "round " << t;
        EXPECT_EQ(got(ahead), in_fresh) << "round " << t;
        EXPECT_EQ(got(every), in_every) << "round " << t;
        // Left only after the broadcast, so in each round connection 3 hears the current area
        // through the subscription it made one round earlier.
        conns.leave_room(3, fresh);
        last = e;
    }
    EXPECT_EQ(world.areas().id_of("never_placed"), std::nullopt) << "a subscription gives a name no id";
}

TEST_F(BroadcastStep, DespawnedDirtyEntityArrivesAsFullThenDestroyAndLeavesTheWorld) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    EntityHandle e = spawn_at("map_a", 6, 7);
    const std::string eid = id(e);
    // Taken while the entity is still whole; after the broadcast there would be nothing left to
    // serialize for the expected Full.
    const SerializedEntity snapshot = world::serialize::serialize_entity(world, e);
    ASSERT_TRUE(world.areas().tile_occupied("map_a", 6, 7));
    world.destroy_entity(e);  // still marked dirty from its spawn

    broadcast();

    auto got = drain(rx);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(shared_bytes(got[0]),
              bytes_of(ServerMessage::StateUpdate{
                  "map_a", {EntityDelta{eid, DeltaKind::Full{snapshot}}, EntityDelta{eid, DeltaKind::Destroy{}}}}));
    EXPECT_FALSE(world.store.alive(e));
    EXPECT_FALSE(WorldInternals::id_to_entity(world).contains(eid));
    EXPECT_FALSE(WorldInternals::entity_to_id(world).contains(e));
    EXPECT_FALSE(world.areas().tile_occupied("map_a", 6, 7));
    // The entity was the only one in map_a, so the area's entry itself has to go, not just the
    // entity inside it.
    EXPECT_FALSE(WorldInternals::entities_by_area(world).contains("map_a"));
    EXPECT_TRUE(WorldInternals::pending_despawns(world).empty());
}

TEST_F(BroadcastStep, OrderIsFullThenAreaExitsThenDespawns) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    EntityHandle stays = spawn_at("map_a", 1, 1);
    EntityHandle goes = spawn_at("map_a", 2, 2);
    broadcast();
    // The first broadcast used up both spawns' change marks, so the despawn below yields a Destroy
    // without a Full before it.
    drain(rx);

    const std::string goes_id = id(goes);
    world.destroy_entity(goes);  // not dirty this time
    WorldInternals::pending_area_exits(world).push_back(PendingAreaExit{"picked-up-item", WorldInternals::area_id(world, "map_a")});
    WorldInternals::pending_area_exits(world).push_back(PendingAreaExit{"walked-away", WorldInternals::area_id(world, "map_a")});
    // The despawn was queued first, the exits next and the change last, yet the update lists them
    // the other way round. The kind of delta decides the order between groups, while the two exits
    // keep their queue order.
    WorldInternals::changed(world).insert(stays);

    broadcast();
    auto got = drain(rx);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(shared_bytes(got[0]),
              bytes_of(ServerMessage::StateUpdate{
                  "map_a",
                  {EntityDelta{id(stays), DeltaKind::Full{world::serialize::serialize_entity(world, stays)}},
                   EntityDelta{"picked-up-item", DeltaKind::Destroy{}},
                   EntityDelta{"walked-away", DeltaKind::Destroy{}}, EntityDelta{goes_id, DeltaKind::Destroy{}}}}));
    EXPECT_TRUE(WorldInternals::pending_area_exits(world).empty());
}

TEST_F(BroadcastStep, EntityThatChangedAreaIsFullInTheNewAreaAndDestroyInTheOld) {
    auto& old_rx = connect(1);
    auto& new_rx = connect(2);
    conns.join_room(1, "map_a");
    conns.join_room(2, "map_b");
    EntityHandle pawn = world.spawn_raw(Position{1, 1, "map_a"}, Pawn{}).first;
    broadcast();
    // Only the old room needs draining: no change touched map_b in the first tick, so the other
    // queue is still empty.
    drain(old_rx);

    world.patch<Position>(pawn, [](Position& p) { p.area = "map_b"; });
    broadcast();

    // Indexing with at() makes an empty queue throw, which fails the test instead of reading past
    // the end of the vector.
    EXPECT_EQ(shared_bytes(drain(old_rx).at(0)),
              bytes_of(ServerMessage::StateUpdate{"map_a", {EntityDelta{id(pawn), DeltaKind::Destroy{}}}}));
    EXPECT_EQ(shared_bytes(drain(new_rx).at(0)),
              bytes_of(ServerMessage::StateUpdate{
                  "map_b", {EntityDelta{id(pawn), DeltaKind::Full{world::serialize::serialize_entity(world, pawn)}}}}));
}

TEST_F(BroadcastStep, FullSubscriberQueueIsLoggedAndSkippedOthersServed) {
    auto& full = connect(1, 1);
    auto& ok = connect(2);
    conns.join_room(1, "map_a");
    conns.join_room(2, "map_a");
    conns.send_to(1, ServerMessage::Pong{});  // fills the one place
    spawn_at("map_a", 3, 3);

    // Removes the lines written while connecting, so that the list below can be compared whole.
    capture.clear();
    broadcast();

    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[net] Failed to send state update to subscriber"});
    auto waiting = drain(full);
    ASSERT_EQ(waiting.size(), 1u);  // the earlier message is untouched
    EXPECT_TRUE(std::holds_alternative<ServerMessage>(waiting[0]));
    ASSERT_EQ(drain(ok).size(), 1u);
    EXPECT_EQ(read_stats().sends, 2u);  // counted before the attempt

    // With room again, the next tick's update arrives.
    spawn_at("map_a", 4, 4);
    capture.clear();
    broadcast();
    // A failed send leaves the connection registered and in its room. Only one item arrives, so
    // the update lost in the earlier tick is not queued again beside the new one.
    EXPECT_EQ(drain(full).size(), 1u);
    EXPECT_FALSE(capture.contains("Failed to send"));
}

TEST_F(BroadcastStep, AFullQueueInManyAreasWritesTwentyLinesAndTheOthersAreServed) {
    auto& full = connect(1, 1);
    auto& ok = connect(2);
    conns.send_to(1, ServerMessage::Pong{});  // fills the one place
    constexpr int kAreas = 30;
    for (int i = 0; i < kAreas; ++i) {
        const std::string area = "map_" + std::to_string(i);
        conns.join_room(1, area);
        conns.join_room(2, area);
        spawn_at(area, 3, 3);
    }
    capture.clear();
    broadcast();
    const auto lines = capture.lines();
    // All 30 sends to the full queue fail, but only 20 of them are written out. The remaining 10
    // are counted and reported in one line when the connection is unregistered, as checked at the
    // end.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[net] Failed to send state update to subscriber"), 20);
    EXPECT_EQ(lines.size(), 20u) << "the rest counted, within the second";
    // This one item is the Pong from the setup; none of the 30 updates found room.
    EXPECT_EQ(drain(full).size(), 1u);
    EXPECT_EQ(drain(ok).size(), std::size_t(kAreas));
    capture.clear();
    conns.unregister_connection(1);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[net] Connection 1 unregistered",
                                                         "[net] 10 more state updates to conn 1 dropped"}));
}

TEST_F(BroadcastStep, ClosedSubscriberQueueIsLoggedToo) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    rx.reset();  // the writer has gone, the connection is still registered
    spawn_at("map_a", 3, 3);
    capture.clear();
    broadcast();
    // A closed queue gives the same line as a full one, so the log alone does not tell the two
    // apart.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[net] Failed to send state update to subscriber"});
}

TEST_F(BroadcastStep, RoomMembersThatAreNotRegisteredAreSkippedSilently) {
    conns.rooms["map_a"].insert(42);  // a member without a registered connection
    spawn_at("map_a", 3, 3);
    capture.clear();
    broadcast();
    EXPECT_TRUE(capture.lines().empty());
    // The tick and the area count because there was a delta, but a member without a connection is
    // passed over before anything is counted as a send or a serialize call.
    EXPECT_EQ(read_stats(), (BroadcastStats{1, 1, 0, 0, 0}));
}

TEST_F(BroadcastStep, DespawnWithoutPositionGoesToTheEmptyAreaId) {
    auto& empty_rx = connect(1);
    auto& map_rx = connect(2);
    conns.join_room(1, "");
    conns.join_room(2, "map_a");
    auto [item, item_id] = world.spawn_raw(Render{});
    // Without the spawn's change mark, the Destroy is the only delta this entity can produce.
    WorldInternals::changed(world).clear();
    world.destroy_entity(item);
    ASSERT_EQ(WorldInternals::pending_despawns(world).size(), 1u);

    broadcast();

    EXPECT_EQ(shared_bytes(drain(empty_rx).at(0)),
              bytes_of(ServerMessage::StateUpdate{"", {EntityDelta{item_id, DeltaKind::Destroy{}}}}));
    EXPECT_TRUE(drain(map_rx).empty());
    EXPECT_FALSE(world.store.alive(item));
    EXPECT_FALSE(WorldInternals::id_to_entity(world).contains(item_id));
    // The empty area id is counted like any other area.
    EXPECT_EQ(read_stats().areas, 1u);
}

// The two flags choose which component the despawned entity gets on top of a plain spawn; what
// names the case in failure messages.
struct OccupancyCase {
    const char* what;
    bool pawn;
    bool zone;
    std::uint32_t count_after;  // occupancy of the shared tile after the despawn
};

TEST_F(BroadcastStep, DespawnLowersTileOccupancyExceptForPawnsAndZones) {
    const OccupancyCase cases[] = {
        {"plain entity", false, false, 1},
        {"pawn", true, false, 2},
        {"zone", false, true, 2},
    };
    int x = 0;
    for (const auto& c : cases) {
        // Each case has its own tile, at x = 10, 20 and 30, so one case's leftover count cannot
        // reach the next.
        x += 10;
        // Two ordinary entities share the tile, so its count is 2 before the despawn.
        spawn_at("map_a", x, 0);
        EntityHandle target = spawn_at("map_a", x, 0);
        if (c.pawn) world.insert(target, Pawn{});
        if (c.zone) world.insert(target, Zone{});
        // The component is added after the spawn, so the tile has already been counted and each
        // case starts from 2. The plain entity's despawn brings it to 1; the pawn's and the zone's
        // leave it at 2.
        ASSERT_EQ(WorldInternals::tile_occupancy(world).at(TileKey{"map_a", x, 0}), 2u) << c.what;
        world.destroy_entity(target);
        broadcast();
        EXPECT_EQ(WorldInternals::tile_occupancy(world).at(TileKey{"map_a", x, 0}), c.count_after) << c.what;
        EXPECT_FALSE(world.store.alive(target)) << c.what;
    }
}

TEST_F(BroadcastStep, DespawnUsesThePositionHeldNowNotTheOneQueued) {
    EntityHandle e = spawn_at("map_a", 1, 1);
    // Not sent as a Full: the entity's kept area id no longer matches the Position set by hand below.
    WorldInternals::changed(world).clear();
    world.destroy_entity(e);
    *WorldInternals::edit<Position>(world, e) = Position{5, 5, "map_b"};  // moved after it was queued
    // The direct edit changes the component alone, so the new tile's count and the new area's
    // member set are filled in by hand, to give the despawn something to clear there.
    WorldInternals::tile_occupancy_inc(world, "map_b", 5, 5);
    WorldInternals::entities_by_area(world)["map_b"].insert(e);

    broadcast();

    // The old tile stays counted because nothing lowered it: the edit skipped the bookkeeping, and
    // the despawn worked on map_b. That shows which of the two positions was used.
    EXPECT_TRUE(world.areas().tile_occupied("map_a", 1, 1));
    EXPECT_FALSE(world.areas().tile_occupied("map_b", 5, 5));
    EXPECT_FALSE(WorldInternals::entities_by_area(world).contains("map_b"));
}

TEST_F(BroadcastStep, EntityQueuedTwiceIsRemovedOnceAndAnnouncedTwice) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    EntityHandle e = spawn_at("map_a", 1, 1);
    const std::string eid = id(e);
    WorldInternals::changed(world).clear();
    world.destroy_entity(e);
    // Puts a second entry in the queue for the same entity. Both are announced, but the second
    // must cope with an entity that the first has already removed.
    world.destroy_entity(e);
    broadcast();
    EXPECT_EQ(shared_bytes(drain(rx).at(0)),
              bytes_of(ServerMessage::StateUpdate{
                  "map_a", {EntityDelta{eid, DeltaKind::Destroy{}}, EntityDelta{eid, DeltaKind::Destroy{}}}}));
    EXPECT_FALSE(world.store.alive(e));
    EXPECT_FALSE(world.areas().tile_occupied("map_a", 1, 1));
}

TEST_F(BroadcastStep, AreaWhoseUpdateCannotBeEncodedCountsNoBytesAndOthersStillGo) {
    auto& bad_rx1 = connect(1);
    auto& bad_rx2 = connect(2);
    auto& good_rx = connect(3);
    conns.join_room(1, "map_bad");
    conns.join_room(2, "map_bad");
    conns.join_room(3, "map_good");
    EntityHandle bad = spawn_at("map_bad", 1, 1);
    world.insert(bad, static_cast<CombatDisposition>(99));  // a value without a name
    EntityHandle good = spawn_at("map_good", 1, 1);
    const auto good_bytes = bytes_of(ServerMessage::StateUpdate{
        "map_good", {EntityDelta{id(good), DeltaKind::Full{world::serialize::serialize_entity(world, good)}}}});
    // Makes sure that the setup really produces an update that cannot be encoded; otherwise the
    // empty queues below would prove nothing.
    ASSERT_FALSE(encode_server_message(
                     ServerMessage::StateUpdate{
                         "map_bad", {EntityDelta{id(bad), DeltaKind::Full{world::serialize::serialize_entity(world, bad)}}}})
                     .ok());
    capture.clear();

    broadcast();

    EXPECT_TRUE(drain(bad_rx1).empty());
    EXPECT_TRUE(drain(bad_rx2).empty());
    EXPECT_EQ(shared_bytes(drain(good_rx).at(0)), good_bytes);
    // Two lines for one bad area, because the failure is reported once for each of its two
    // subscribers.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[writer] serialize error: enumeration value 99 has no name",
                                                         "[writer] serialize error: enumeration value 99 has no name"}));
    // The three sends are two for map_bad and one for map_good. The failed ones still count as
    // sends and serialize calls, but only the good update adds bytes.
    EXPECT_EQ(read_stats(), (BroadcastStats{1, 2, 3, 3, good_bytes.size()}));
    // The change marks are cleared for the failed area too, so its update is not tried again on
    // the next tick.
    EXPECT_TRUE(WorldInternals::changed(world).empty());
}

TEST_F(BroadcastStep, ManyDeltasInOneAreaUseTheLongArrayForm) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    std::vector<EntityDelta> expected;
    for (int i = 0; i < 40; ++i) {
        EntityHandle e = spawn_at("map_a", i, 0);
        world.destroy_entity(e);
    }
    WorldInternals::changed(world).clear();
    // Copied from the queue before the broadcast empties it, which gives the 40 expected deltas in
    // the order they were queued.
    for (const auto& d : WorldInternals::pending_despawns(world)) expected.push_back(EntityDelta{d.id, DeltaKind::Destroy{}});
    broadcast();
    EXPECT_EQ(shared_bytes(drain(rx).at(0)), bytes_of(ServerMessage::StateUpdate{"map_a", expected}));
}

TEST_F(BroadcastStep, CloseWindowLogsTotalsAndResetsThem) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    spawn_at("map_a", 1, 1);
    broadcast();
    const auto size = shared_bytes(drain(rx).at(0)).size();
    capture.clear();
    base::metrics::MetricsState metrics;
    systems::broadcast::close_window(600, state.stats, metrics);
    // The window's averages are staged for the next publication.
    EXPECT_DOUBLE_EQ(metrics.staged_broadcast[2], 1.0 / 200);
    EXPECT_DOUBLE_EQ(metrics.staged_broadcast[4], static_cast<double>(size) / 200);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{fmt::format(
                  "[tick 600] bcast/200t ticks_with_deltas=1 areas=1 sends=1 serialize_calls=1 payload_bytes={}",
                  size)});
    // Closing the window also zeroes the counters, so the next window starts from nothing without
    // a separate reset.
    EXPECT_EQ(read_stats(), BroadcastStats{});
}

}  // namespace

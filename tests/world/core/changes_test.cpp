/*
 * Checks how writes to client-visible components are recorded and sent. Compile-time assertions
 * first pin which components can be written around GameWorld; the fixture then drives a real
 * world, one connection joined to map_a and the broadcast system. Its tests mostly go in one
 * rhythm: spawn, broadcast to clear the spawn's own mark, write, look at the change record,
 * broadcast again and compare the bytes with a freshly encoded update. The record keeps two things
 * apart, which components changed and whether the entity is marked for sending, and many tests
 * turn on that difference. The last tests drive ChangeRecord alone, through its log of written
 * entities and the readers of that log.
 */
#include "components/place.hpp"
#include "registry/registry.hpp"
#include "world/core/area_index.hpp"
#include "world/core/changes.hpp"

#include "common/world_internals.hpp"
#include "components/all.hpp"
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "systems/broadcast.hpp"
#include "wire/encode.hpp"
#include "world/core/game_world.hpp"
#include "world/serialize.hpp"
#include "world/area_walks.hpp"

#include <gtest/gtest.h>

#include <boost/mp11/algorithm.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace mp = boost::mp11;

// ---- Shown components cannot be changed behind the world's back ----

// Whether a component can be assigned through what the world's public access hands out.
template <class C>
concept assignable_through_store = requires(GameWorld& w, EntityHandle e, const C& c) { *w.store.get<C>(e) = c; };
// A requires-expression only asks whether the call would compile; no world is built and nothing is
// inserted. The component is taken by value so that std::move offers an rvalue, as a real caller
// would.
template <class C>
concept insertable_through_store = requires(GameWorld& w, EntityHandle e, C c) { w.store.insert(e, std::move(c)); };
template <class C>
concept removable_through_store = requires(GameWorld& w, EntityHandle e) { w.store.remove<C>(e); };

// The fold joins the components with &&, so a single open route (assign, insert or remove) on a
// single component makes the whole result false. The argument serves only to deduce Cs; its value
// is not used.
template <class... Cs>
constexpr bool none_writable_in_place(mp::mp_list<Cs...>) {
    return ((!assignable_through_store<Cs> && !insertable_through_store<Cs> &&
             !removable_through_store<Cs>) &&
            ...);
}
// This is not the negation of the function above: a component with one route open and another
// closed fails both. That is why the hidden list gets a check of its own.
template <class... Cs>
constexpr bool all_writable_in_place(mp::mp_list<Cs...>) {
    return ((assignable_through_store<Cs> && insertable_through_store<Cs> &&
             removable_through_store<Cs>) &&
            ...);
}

static_assert(none_writable_in_place(ShownComponents{}),
              "a shown component is written through GameWorld (patch, set, insert, remove, move_to_area) only");
static_assert(all_writable_in_place(HiddenComponents{}), "hidden components stay freely writable");
// A walk over the world hands shown components out read-only, hidden ones writable.
static_assert(std::is_same_v<world_access_t<Hunger>, const Hunger>);
static_assert(std::is_same_v<world_access_t<Job>, Job>);
// Compares the sizes only. If AllComponents grows while neither the shown nor the hidden list
// does, the sum falls short and the build stops, so a new component has to be put on one side.
static_assert(mp::mp_size<ShownComponents>::value + mp::mp_size<HiddenComponents>::value ==
              mp::mp_size<AllComponents>::value);

// ---- The mask ----

TEST(ComponentMask, OneBitPerShownComponent) {
    ComponentMask all;
    std::size_t n = 0;
    // mp_for_each passes a value-initialized object of each list element. Wrapping the types in
    // type_identity means an empty tag object is made instead of the component itself, and the
    // lambda reads the type back from it.
    mp::mp_for_each<mp::mp_transform<std::type_identity, ShownComponents>>([&](auto id) {
        using C = typename decltype(id)::type;
        const ComponentMask bit = ComponentMask::of<C>();
        EXPECT_EQ(bit.size(), 1u) << component_name<C>();
        // At this point the union holds the bits of the components visited earlier, so an overlap
        // with one of them shows here. The test has to come before the bit is added, or each
        // component would clash with itself.
        EXPECT_TRUE((all & bit).empty()) << component_name<C>() << " shares a bit";
        EXPECT_TRUE(bit.has<C>());
        all |= bit;
        ++n;
    });
    // Single bits that don't overlap give a union of exactly n bits. Equality with all() then
    // shows that the full mask has no bit beyond those of the shown components.
    EXPECT_EQ(all, ComponentMask::all());
    EXPECT_EQ(all.size(), n);
    EXPECT_FALSE(ComponentMask::of<Hunger>().has<Position>());
}

// ---- Writes through the world reach the next StateUpdate ----

struct WorldWrites : ::testing::Test {
    // The seed is fixed, so random draws repeat from run to run.
    GameWorld world{Registry{}, Events{}, ChaCha12::from_seed_u64(11)};
    ConnectionManager conns;
    // Held by pointer because the receiver comes into being only in SetUp, together with its
    // sender.
    std::unique_ptr<OutboundReceiver> rx;
    logging::Capture capture;
    // Handed to each broadcast of a test, so whatever the system keeps from one tick to the next
    // carries over. GoogleTest builds a new fixture for each test, so nothing carries over between
    // tests.
    systems::BroadcastState state;

    void SetUp() override {
        // The queue is split: the connection manager owns the sending half and the fixture keeps
        // the receiving half, so a test reads what a client of this connection would be sent.
        auto [tx, r] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        conns.register_connection(1, std::move(tx));
        // Without joining the room the connection would not be among the receivers of map_a's
        // updates. It joins no other room, which is why the tests look for map_a's messages alone.
        conns.join_room(1, "map_a");
        rx = std::make_unique<OutboundReceiver>(std::move(r));
    }

    // Broadcasts and gives the bytes sent to map_a (none when nothing was sent).
    std::vector<std::vector<std::uint8_t>> broadcast() {
        systems::broadcast::broadcast_system(world, conns, state);
        std::vector<std::vector<std::uint8_t>> out;
        OutboundItem item;
        // Drains the queue until it gives no further item, so the next call sees only its own
        // broadcast. Items of another kind, and null buffers, are passed over and don't count as a
        // message.
        while (rx->try_receive(item) == RecvStatus::Item) {
            const auto* shared = std::get_if<SharedBytes>(&item);
            if (shared && *shared) out.push_back(**shared);
        }
        return out;
    }

    // Builds the expected message from the entity as it stands at the call, so call it after the
    // write under test and before the next one. A broadcast that served an outdated view would
    // differ in its bytes. The entity must still have an id, since the result of id_of is
    // dereferenced.
    std::vector<std::uint8_t> full_update_of(EntityHandle e) {
        return encode_server_message(
                   ServerMessage::StateUpdate{
                       "map_a", {EntityDelta{*world.id_of(e), DeltaKind::Full{world::serialize::serialize_entity(world, e)}}}})
            .value();
    }
};

struct FamilyWrite {
    const char* name;
    // Gives the entity what the write needs, before the first broadcast.
    std::function<void(GameWorld&, EntityHandle)> prepare;
    // The write under test, through the world.
    std::function<void(GameWorld&, EntityHandle)> write;
    // The exact set of bits expected, compared for equality: a write that records a component too
    // many fails just as one that records too few.
    ComponentMask changed;
};

const std::vector<FamilyWrite>& family_writes() {
    static const std::vector<FamilyWrite> rows{
        {"pawn needs: Hunger patched", [](GameWorld& w, EntityHandle e) { w.insert(e, Hunger{10.0, 100.0}); },
         [](GameWorld& w, EntityHandle e) { w.patch<Hunger>(e, [](Hunger& h) { h.current = 42.5; }); },
         ComponentMask::of<Hunger>()},
        {"pawn body: Pawn activity replaced", [](GameWorld& w, EntityHandle e) { w.insert(e, Pawn{5.0, "Idle"}); },
         [](GameWorld& w, EntityHandle e) { w.insert(e, Pawn{5.0, "Hauling"}); }, ComponentMask::of<Pawn>()},
        {"things: ItemStack patched", [](GameWorld& w, EntityHandle e) { w.insert(e, ItemStack{3, 10}); },
         [](GameWorld& w, EntityHandle e) { w.patch<ItemStack>(e, [](ItemStack& s) { s.count = 7; }); },
         ComponentMask::of<ItemStack>()},
        {"things: a flag shown and taken away", [](GameWorld& w, EntityHandle e) { w.insert(e, Haulable{}); },
         [](GameWorld& w, EntityHandle e) {
             // The removal and the insertion touch different components, and both bits must stand
             // afterwards: taking a component away is a change to record, not an undoing of its
             // bit.
             w.remove<Haulable>(e);
             w.insert(e, Blocking{});
         },
         ComponentMask::of<Haulable>() | ComponentMask::of<Blocking>()},
        {"things: a step within the area", [](GameWorld&, EntityHandle) {},
         [](GameWorld& w, EntityHandle e) { w.patch<Position>(e, [](Position& p) { p.x += 1; }); },
         ComponentMask::of<Position>()},
        {"buildings: Workshop patched",
         [](GameWorld& w, EntityHandle e) { w.insert(e, Workshop{"kitchen", 0, 0}); },
         [](GameWorld& w, EntityHandle e) { w.patch<Workshop>(e, [](Workshop& ws) { ws.pickup_radius = 9; }); },
         ComponentMask::of<Workshop>()},
        {"buildings: Teleporter replaced", [](GameWorld& w, EntityHandle e) { w.insert(e, Teleporter{}); },
         [](GameWorld& w, EntityHandle e) { w.insert(e, Teleporter{"map_b", 2, 3, "Go"}); },
         ComponentMask::of<Teleporter>()},
        {"definitions: EntityType and InteriorLayout", [](GameWorld&, EntityHandle) {},
         [](GameWorld& w, EntityHandle e) {
             // The entity was spawned with Position and Render alone, so both inserts add
             // components it did not have, and the two writes must add up in one mask.
             w.insert(e, EntityType("tree"));
             w.insert(e, InteriorLayout{});
         },
         ComponentMask::of<EntityType>() | ComponentMask::of<InteriorLayout>()},
    };
    return rows;
}

TEST_F(WorldWrites, EveryFamilysWriteReachesTheNextStateUpdate) {
    for (const FamilyWrite& row : family_writes()) {
        SCOPED_TRACE(row.name);
        // Each row spawns its own entity into the same world. Those of earlier rows stay there,
        // but they have been sent and are no longer marked, so the single message expected below
        // holds this entity alone.
        const EntityHandle e = world.spawn_raw(Position{1, 1, "map_a"}, Render{}).first;
        row.prepare(world, e);
        // Sends the spawn and the preparation, which would otherwise mix their bits with those of
        // the write under test.
        broadcast();
        const SerializedEntity before = world::serialize::serialize_entity(world, e);
        ASSERT_TRUE(broadcast().empty()) << "a quiet tick sends nothing";

        row.write(world, e);
        EXPECT_TRUE(world.changes().contains(e));
        EXPECT_EQ(world.changes().components(e), row.changed);
        // Guards the byte comparison below: if the write left the serialized form as it was, a
        // stale update and a fresh one would look alike and the test would prove nothing.
        ASSERT_NE(world::serialize::serialize_entity(world, e), before) << "the write changes what clients see";
        const auto sent = broadcast();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], full_update_of(e));
        // Sending the entity clears both halves of the record, the mark and the component bits.
        EXPECT_FALSE(world.changes().contains(e));
        EXPECT_TRUE(world.changes().components(e).empty());
    }
}

// Every shown component, inserted and removed through the world, is recorded by its own bit and sent.
TEST_F(WorldWrites, InsertAndRemoveOfEveryShownComponentAreSent) {
    mp::mp_for_each<mp::mp_transform<std::type_identity, ShownComponents>>([&](auto id) {
        using C = typename decltype(id)::type;
        // Position is left out because its removal takes the entity off the map, where it is
        // recorded but not marked, so no full update could be expected. The test of moves further
        // down covers that case.
        if constexpr (!std::is_same_v<C, Position>) {
            SCOPED_TRACE(std::string(component_name<C>()));
            const EntityHandle e = world.spawn_raw(Position{2, 2, "map_a"}).first;
            broadcast();
            // A default value is enough, since it is the component's arrival that must be recorded
            // and sent, not a particular content.
            world.insert(e, C{});
            EXPECT_EQ(world.changes().components(e), ComponentMask::of<C>());
            auto sent = broadcast();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], full_update_of(e));

            // There is no separate message for a lost component: the entity goes out whole again,
            // now without it, so the expected bytes are built after the removal.
            ASSERT_TRUE(world.remove<C>(e).has_value());
            EXPECT_EQ(world.changes().components(e), ComponentMask::of<C>());
            sent = broadcast();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], full_update_of(e));
            EXPECT_FALSE(world.store.has<C>(e));
        }
    });
}

// ---- The record of changed components ----

TEST_F(WorldWrites, RecordsWhichComponentsChangedUntilTheBroadcast) {
    const EntityHandle e = world.spawn_raw(Position{1, 1, "map_a"}, Hunger{0.0, 100.0}, Mood{50.0}).first;
    EXPECT_EQ(world.changes().components(e), ComponentMask::all()) << "a new entity is sent whole";
    broadcast();
    EXPECT_TRUE(world.changes().components(e).empty());

    world.patch<Hunger>(e, [](Hunger& h) { h.current = 1.0; });
    // Bits are joined, not counted: two patches of Hunger leave the same single bit, and the patch
    // of Position adds its own beside it.
    world.patch<Hunger>(e, [](Hunger& h) { h.current = 2.0; });
    EXPECT_EQ(world.changes().components(e), ComponentMask::of<Hunger>());
    world.patch<Position>(e, [](Position& p) { p.y = 4; });
    EXPECT_EQ(world.changes().components(e), ComponentMask::of<Hunger>() | ComponentMask::of<Position>());

    // Hidden components are the server's own: writing them changes nothing clients see.
    world.insert(e, Job{});
    // The two hidden writes take the two possible routes, Job through the world and Reserved
    // straight into the store. Neither may add to the mask of Hunger and Position built up above.
    world.store.insert(e, Reserved{"x"});
    EXPECT_EQ(world.changes().components(e), ComponentMask::of<Hunger>() | ComponentMask::of<Position>());

    // A patch that says it changed nothing records nothing; absent components are not patched.
    const EntityHandle other = world.spawn_raw(Position{3, 3, "map_a"}, Mood{1.0}).first;
    broadcast();
    // The return value tells whether the component was there, not whether it changed: Mood exists,
    // so this gives true though the callback reports no change. The next line gives false because
    // the entity has no Hunger.
    EXPECT_TRUE(world.patch<Mood>(other, [](Mood&) { return false; }));
    EXPECT_FALSE(world.patch<Hunger>(other, [](Hunger& h) { h.current = 9.0; }));
    EXPECT_FALSE(world.changes().contains(other));
    EXPECT_TRUE(world.changes().components(other).empty());
    EXPECT_TRUE(world.changes().components(e).empty()) << "the broadcast forgot the earlier writes";
}

TEST_F(WorldWrites, QuietWritesAreRecordedAndSentWithTheNextUpdate) {
    const EntityHandle e = world.spawn_raw(Position{1, 1, "map_a"}, Pawn{10.0, "Idle"}, Mood{5.0}).first;
    broadcast();

    // A quiet write records the component's bit but does not mark the entity, so the broadcast
    // below has nothing to send and must leave the bit in place. An ordinary write to another
    // component then marks the entity, and the full update carries the new energy along.
    world.patch_quietly<Pawn>(e, [](Pawn& p) { p.energy = 3.0; });
    EXPECT_FALSE(world.changes().contains(e));
    EXPECT_EQ(world.changes().components(e), ComponentMask::of<Pawn>());
    EXPECT_TRUE(broadcast().empty());
    EXPECT_EQ(world.changes().components(e), ComponentMask::of<Pawn>()) << "kept until the entity is sent";

    world.patch<Mood>(e, [](Mood& m) { m.current = 6.0; });
    EXPECT_EQ(world.changes().components(e), ComponentMask::of<Pawn>() | ComponentMask::of<Mood>());
    const auto sent = broadcast();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], full_update_of(e));
    EXPECT_TRUE(world.changes().components(e).empty());
}

// A resend sends the entity as it is now, every field, though no write marked it: quiet writes
// recorded before it are sent with it rather than served stale from the kept view.
TEST_F(WorldWrites, ResendSendsTheEntityWholeWithWhatQuietWritesRecorded) {
    const EntityHandle e = world.spawn_raw(Position{1, 1, "map_a"}, Pawn{10.0, "Idle"}, Mood{5.0}).first;
    broadcast();
    world.patch<Mood>(e, [](Mood& m) { m.current = 6.0; });
    broadcast();  // written a second time: its view is kept from now on

    // The reverse of a quiet write: the entity is marked while its component mask stays empty. A
    // sender that went by the mask alone would find nothing to do here.
    world.resend(e);
    EXPECT_TRUE(world.changes().contains(e));
    EXPECT_TRUE(world.changes().components(e).empty()) << "nothing was written";
    auto sent = broadcast();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], full_update_of(e));

    // The entity's view is already kept, so the bit left by this quiet write is what tells the
    // next update that the Pawn part is out of date. The resend supplies the mark and must not
    // wipe that bit.
    world.patch_quietly<Pawn>(e, [](Pawn& p) { p.energy = 3.0; });
    world.resend(e);
    EXPECT_EQ(world.changes().components(e), ComponentMask::of<Pawn>());
    sent = broadcast();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], full_update_of(e));
    EXPECT_TRUE(broadcast().empty()) << "sent once";

    const EntityHandle gone = world.spawn_raw(Position{2, 2, "map_a"}).first;
    broadcast();
    world.despawn_now(gone);
    // A resend through the handle of a despawned entity leaves no mark, so callers need not check
    // first that it is alive.
    world.resend(gone);
    EXPECT_FALSE(world.changes().contains(gone));
}

// A walk's step records MovePath changed but its segments as they were; every other write of the
// path, and a mark of every component, records the segments changed too. The broadcast forgets both;
// a quiet write is kept until the entity is sent.
TEST_F(WorldWrites, AStepLeavesThePathsSegmentsUnchangedAndEveryOtherPathWriteDoesNot) {
    // A path of two steps in one area. The step below must move step_idx to 1 and leave the
    // segments equal to these, which is what lets the record call the path changed but not
    // reshaped.
    const MovePath path = MovePath::from_single_area("map_a", {{2, 1}, {3, 1}});
    const EntityHandle e = world.spawn_raw(Position{1, 1, "map_a"}, path).first;
    EXPECT_TRUE(world.changes().path_reshaped(e)) << "a new entity is sent whole";
    broadcast();
    EXPECT_FALSE(world.changes().path_reshaped(e));

    ASSERT_TRUE(world.step_path(e, 0, 1));
    EXPECT_EQ(world.store.get<MovePath>(e)->step_idx, 1u);
    EXPECT_EQ(world.store.get<MovePath>(e)->segments, path.segments);
    EXPECT_TRUE(world.changes().contains(e));
    EXPECT_EQ(world.changes().components(e), ComponentMask::of<MovePath>());
    EXPECT_FALSE(world.changes().path_reshaped(e));
    broadcast();

    struct Row {
        const char* what;
        std::function<void()> write;
        bool sent;  // the write marks the entity
    };
    // Each way of writing MovePath other than a step, with whether it marks the entity. The
    // patches touch only step_idx, yet must count as reshaping: the record goes by the kind of
    // write and does not compare segments.
    const std::vector<Row> rows{
        {"insert", [&] { world.insert(e, path); }, true},
        {"insert_quietly", [&] { world.insert_quietly(e, path); }, false},
        {"patch", [&] { world.patch<MovePath>(e, [](MovePath& p) { p.step_idx = 0; }); }, true},
        {"patch_quietly", [&] { world.patch_quietly<MovePath>(e, [](MovePath& p) { p.step_idx = 0; }); }, false},
        {"remove", [&] { world.remove<MovePath>(e); }, true},
        {"remove_quietly", [&] { world.remove_quietly<MovePath>(e); }, false},
        {"every component marked", [&] { world.mark_view_changed(e, ComponentMask::all()); }, true},
    };
    for (const Row& row : rows) {
        // The two removal rows leave the entity without a path. It is put back and broadcast here,
        // so the following row starts with a path and with nothing recorded.
        if (!world.store.has<MovePath>(e)) {
            world.insert(e, path);
            broadcast();
        }
        ASSERT_FALSE(world.changes().path_reshaped(e)) << row.what;
        row.write();
        EXPECT_TRUE(world.changes().path_reshaped(e)) << row.what;
        EXPECT_EQ(world.changes().contains(e), row.sent) << row.what;
        // After a quiet write the entity is unmarked, so this broadcast does not send it and must
        // not forget the reshaping either.
        if (!row.sent) {
            broadcast();
            EXPECT_TRUE(world.changes().path_reshaped(e)) << row.what << ": kept until the entity is sent";
        }
        if (world.store.has<MovePath>(e)) {
            // A step after it does not make the path's segments as they were.
            ASSERT_TRUE(world.step_path(e, 0, 1)) << row.what;
            EXPECT_TRUE(world.changes().path_reshaped(e)) << row.what;
        } else {
            // With the path gone no step can mark the entity. An empty mask marks it without
            // recording a component, so that after remove_quietly too the broadcast below sends it
            // and clears the flag.
            world.mark_view_changed(e, ComponentMask{});
        }
        EXPECT_TRUE(world.changes().contains(e)) << row.what;
        broadcast();
        EXPECT_FALSE(world.changes().path_reshaped(e)) << row.what << ": forgotten once sent";
    }

    // A pawn without a path takes no step.
    world.remove<MovePath>(e);
    broadcast();
    // The failed step is reported by the return value and leaves no mark, so nothing is sent for
    // it.
    EXPECT_FALSE(world.step_path(e, 0, 1));
    EXPECT_FALSE(world.changes().contains(e));
}

TEST_F(WorldWrites, AnUpdateListsItsEntitiesInTheOrderTheyWereFirstChanged) {
    // Slots 0, 1, 2 in spawn order; the marks come in another order, one of them twice.
    const EntityHandle a = world.spawn_raw(Position{1, 1, "map_a"}, Mood{1.0}).first;
    const EntityHandle b = world.spawn_raw(Position{2, 1, "map_a"}, Mood{2.0}).first;
    const EntityHandle c = world.spawn_raw(Position{3, 1, "map_a"}, Mood{3.0}).first;
    broadcast();
    // The order can be traced: c is marked first, then a; c's move finds it already marked and
    // keeps its first place; b's quiet write doesn't mark it, and its later patch does. The result
    // is c, a, b, where slot order would give a, b, c.
    world.patch<Mood>(c, [](Mood& m) { m.current = 30.0; });
    world.patch<Mood>(a, [](Mood& m) { m.current = 10.0; });
    world.patch<Position>(c, [](Position& p) { p.y = 2; });
    world.patch_quietly<Mood>(b, [](Mood& m) { m.current = 20.0; });  // recorded, not marked yet
    world.patch<Mood>(b, [](Mood& m) { m.current = 21.0; });
    EXPECT_EQ(world.changes().marked(), (std::vector<EntityHandle>{c, a, b}));

    auto full = [&](EntityHandle e) {
        return EntityDelta{*world.id_of(e), DeltaKind::Full{world::serialize::serialize_entity(world, e)}};
    };
    // The expected bytes are encoded from the state before the broadcast, with the deltas in the
    // order of marking. Comparing the encoded message checks the order as sent, not just the order
    // in the record.
    const std::vector<std::uint8_t> want =
        encode_server_message(ServerMessage::StateUpdate{"map_a", {full(c), full(a), full(b)}}).value();
    const auto sent = broadcast();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], want);
    EXPECT_TRUE(world.changes().marked().empty());
    for (EntityHandle e : {a, b, c}) EXPECT_TRUE(world.changes().components(e).empty());
}

// An entity that takes over a slot starts with no mark, no changed components and no id, however its
// slot's last holder left the store.
TEST_F(WorldWrites, AnEntityInAReusedSlotStartsClean) {
    const struct {
        const char* name;
        void (*remove)(GameWorld&, EntityHandle);
    } rows[] = {
        {"despawned by the world", [](GameWorld& w, EntityHandle e) { w.despawn_now(e); }},
        {"removed by the store alone", [](GameWorld& w, EntityHandle e) { WorldInternals::despawn_bare(w, e); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHandle before = world.spawn_raw(Position{5, 5, "map_a"}, Mood{1.0}, Pawn{1.0, "Idle"}).first;
        const EntityHandle other = world.spawn_raw(Position{6, 5, "map_a"}, Mood{1.0}).first;
        broadcast();
        // Leaves both kinds of trace on the entity about to go, a bit recorded quietly and a mark.
        // The other entity is marked as well and stays, so the list of marked entities has a
        // rightful entry to keep.
        world.patch_quietly<Pawn>(before, [](Pawn& p) { p.energy = 0.5; });
        world.patch<Mood>(before, [](Mood& m) { m.current = 2.0; });
        world.patch<Mood>(other, [](Mood& m) { m.current = 2.0; });
        row.remove(world, before);

        // Spawning straight into the store goes around the world's own recording and gives no id.
        // Anything the record shows for the new handle could only have come from the slot's last
        // holder.
        const EntityHandle after = world.store.spawn(Position{7, 7, "map_b"}, Mood{3.0});
        // The test means something only if the slot is reused, so that is asserted: same index,
        // different generation.
        ASSERT_EQ(after.index, before.index);
        ASSERT_NE(after.generation, before.generation);
        EXPECT_FALSE(world.changes().contains(after));
        EXPECT_TRUE(world.changes().components(after).empty());
        EXPECT_EQ(world.id_of(after), nullptr);

        world.mark_view_changed(after, ComponentMask::of<Mood>());
        EXPECT_EQ(world.changes().components(after), ComponentMask::of<Mood>()) << "nothing of the last holder's";
        // The despawned entity was marked before the other one, yet no longer appears. The other
        // keeps its place, and the newcomer follows it.
        EXPECT_EQ(world.changes().marked(), (std::vector<EntityHandle>{other, after}));
        EXPECT_FALSE(world.changes().contains(before));
        EXPECT_TRUE(world.changes().components(before).empty());

        world.register_id(after, "after");
        EXPECT_EQ(*world.id_of(after), "after");
        EXPECT_EQ(world.id_of(before), nullptr);
        EXPECT_EQ(world.entity_by_id("after"), after);
        // Clears the table for the next row, which registers the same id again and expects a freed
        // slot of its own.
        world.despawn_now(after);
        world.despawn_now(other);
        broadcast();
    }
}

// What an inventory slot shows of an item moves the item's stamp past the clock, and nothing else
// does; a broadcast, which clears the record, leaves the stamp.
TEST_F(WorldWrites, AStampMovesWithWhatASlotShowsAndOutlivesTheBroadcast) {
    const struct {
        const char* name;
        bool moves;
        void (*write)(GameWorld&, EntityHandle);
    } rows[] = {
        {"stack patched", true, [](GameWorld& w, EntityHandle e) { w.patch<ItemStack>(e, [](ItemStack& s) { ++s.count; }); }},
        {"expiry patched quietly", true,
         [](GameWorld& w, EntityHandle e) { w.patch_quietly<Perishable>(e, [](Perishable& p) { ++p.expires_at_tick; }); }},
        {"type replaced", true, [](GameWorld& w, EntityHandle e) { w.insert(e, EntityType{"Plank"}); }},
        {"expiry removed", true, [](GameWorld& w, EntityHandle e) { w.remove<Perishable>(e); }},
        {"id taken by another entity", true,
         [](GameWorld& w, EntityHandle e) { w.register_id(w.store.spawn(Mood{1.0}), *w.id_of(e)); }},
        {"mood patched", false, [](GameWorld& w, EntityHandle e) { w.patch<Mood>(e, [](Mood& m) { m.current += 1.0; }); }},
        {"moved", false, [](GameWorld& w, EntityHandle e) { w.patch<Position>(e, [](Position& p) { ++p.x; }); }},
        {"hidden component written", false, [](GameWorld& w, EntityHandle e) { w.store.insert(e, Reserved{"x"}); }},
        {"a new id of its own", false, [](GameWorld& w, EntityHandle e) { w.register_id(e, "renamed"); }},
    };
    // Two rows differ by whose id changes: when another entity registers the item's id, the item
    // loses it and its stamp moves; when the item itself gets a new id, the stamp stays.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHandle item =
            world.spawn_raw(Position{1, 1, "map_a"}, EntityType{"Log"}, ItemStack{1, 5}, Perishable{50}, Mood{1.0}).first;
        broadcast();
        const std::uint64_t stamp = world.changes().stamp(item);
        // Taken before the write as the line to compare against. A reader that remembers the clock
        // can later tell that an item changed from its stamp being greater, without any list of
        // changes.
        const std::uint64_t clock = world.changes().clock();
        EXPECT_GT(stamp, 0u) << "a spawn is a change of everything";
        EXPECT_LE(stamp, clock);
        row.write(world, item);
        if (row.moves) {
            // A moving write must both pass the old clock and land on the new one: the clock
            // advances and the item takes its value.
            EXPECT_GT(world.changes().stamp(item), clock);
            EXPECT_EQ(world.changes().stamp(item), world.changes().clock());
        } else {
            EXPECT_EQ(world.changes().stamp(item), stamp);
        }
        const std::uint64_t written = world.changes().stamp(item);
        // The quiet, hidden and id rows may leave the item unmarked. Marking it with an empty mask
        // makes the broadcast clear its record without adding a component that could move the
        // stamp again.
        world.mark_view_changed(item, ComponentMask{});  // sent, whatever the write was
        broadcast();
        EXPECT_TRUE(world.changes().components(item).empty());
        EXPECT_EQ(world.changes().stamp(item), written) << "the broadcast leaves the stamp";
        world.despawn_now(item);
        EXPECT_EQ(world.changes().stamp(world.store.spawn(Mood{2.0})), 0u) << "a new incarnation has no stamp";
        broadcast();
    }
}

// ---- Moves keep the area index, the tile counts and the exit record ----

TEST_F(WorldWrites, MovesKeepTheAreaIndexTileCountsAndExits) {
    const EntityHandle item = world.spawn_raw(Position{1, 1, "map_a"}, ItemStack{1, 5}).first;
    const std::string id = *world.id_of(item);
    broadcast();

    // A move inside the area must shift the tile count from (1,1) to (4,5) but record no exit,
    // since clients of map_a still see the item.
    world.move_to_area(item, Position{4, 5, "map_a"});
    EXPECT_FALSE(world.areas().tile_occupied("map_a", 1, 1));
    EXPECT_TRUE(world.areas().tile_occupied("map_a", 4, 5));
    EXPECT_TRUE(WorldInternals::pending_area_exits(world).empty()) << "a move within the area is no exit";

    // Changing the area through a plain patch must do the same bookkeeping as move_to_area: index,
    // tile count and exit are all checked after it.
    world.patch<Position>(item, [](Position& p) { p.area = "map_b"; });
    EXPECT_EQ(world::area_walks::entities_in_area(world, "map_a"), std::vector<EntityHandle>{});
    EXPECT_EQ(world::area_walks::entities_in_area(world, "map_b"), std::vector<EntityHandle>{item});
    EXPECT_TRUE(world.areas().tile_occupied("map_b", 4, 5));
    // An exit pairs the entity's id with the area it left, which is enough to tell that area's
    // clients to drop it. Here that becomes the Destroy delta sent to map_a.
    EXPECT_EQ(WorldInternals::pending_area_exits(world), (std::vector<PendingAreaExit>{{id, WorldInternals::area_id(world, "map_a")}}));
    const auto sent = broadcast();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], encode_server_message(ServerMessage::StateUpdate{"map_a", {EntityDelta{id, DeltaKind::Destroy{}}}})
                           .value());

    // Off the map and back: out of the index and the tile, an exit; recorded but not marked while away.
    ASSERT_TRUE(world.remove<Position>(item).has_value());
    EXPECT_FALSE(world.areas().tile_occupied("map_b", 4, 5));
    // An area with no entity left gives a null pointer here, not an empty list, so callers must
    // test for it.
    EXPECT_EQ(world.areas().members("map_b"), nullptr);
    // Only map_b's exit is pending: the broadcast above used up the one for map_a.
    EXPECT_EQ(WorldInternals::pending_area_exits(world), (std::vector<PendingAreaExit>{{id, WorldInternals::area_id(world, "map_b")}}));
    EXPECT_FALSE(world.changes().contains(item));
    EXPECT_EQ(world.changes().components(item), ComponentMask::of<Position>());
    EXPECT_FALSE(world.remove<Position>(item).has_value()) << "nothing to take twice";
    broadcast();

    // Giving the position back is an ordinary write again: the item returns to the index and its
    // tile, is marked, and goes out whole.
    world.insert(item, Position{2, 2, "map_a"});
    EXPECT_EQ(world::area_walks::entities_in_area(world, "map_a"), std::vector<EntityHandle>{item});
    EXPECT_TRUE(world.areas().tile_occupied("map_a", 2, 2));
    EXPECT_TRUE(world.changes().contains(item));
    const auto back = broadcast();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], full_update_of(item));
}

TEST_F(WorldWrites, PawnsMoveBetweenAreasWithoutTileCounts) {
    const EntityHandle pawn = world.spawn_raw(Position{1, 1, "map_a"}, Pawn{}).first;
    broadcast();
    world.move_to_area(pawn, Position{0, 0, "map_b"});
    EXPECT_FALSE(world.areas().tile_occupied("map_b", 0, 0));
    EXPECT_EQ(world::area_walks::entities_in_area(world, "map_b"), std::vector<EntityHandle>{pawn});
    // The whole table must be empty, not just the tile the pawn arrived on, so its spawn tile
    // (1,1) is covered as well.
    EXPECT_EQ(WorldInternals::tile_occupancy(world).size(), 0u);
}

TEST_F(WorldWrites, DespawnForgetsTheRecord) {
    const EntityHandle e = world.spawn_raw(Position{1, 1, "map_a"}, Mood{1.0}).first;
    // There is no broadcast before the despawn, so the spawn's mark and this quiet bit are both
    // still pending and must both go.
    world.patch_quietly<Mood>(e, [](Mood& m) { m.current = 2.0; });
    world.despawn_now(e);
    EXPECT_FALSE(world.changes().contains(e));
    EXPECT_TRUE(world.changes().components(e).empty());
    world.mark_view_changed(e, ComponentMask::all());
    EXPECT_FALSE(world.changes().contains(e)) << "a dead handle is never marked";
}

// A write through the handle of a despawned entity finds nothing, so it must mark nothing either: not
// the old handle, and not the record of the entity that took its slot.
TEST_F(WorldWrites, WritesThroughADeadHandleLeaveTheSlotsNewEntityAlone) {
    const EntityHandle old = world.spawn_raw(Position{1, 1, "map_a"}, Mood{1.0}).first;
    broadcast();
    world.despawn_now(old);
    const EntityHandle now = world.spawn_raw(Position{2, 2, "map_a"}, Mood{3.0}).first;
    ASSERT_EQ(now.index, old.index);
    broadcast();
    // Gives the living entity a recorded bit without a mark. A stray mark from the dead handle
    // would then show in contains, and a lost or added bit in its mask.
    world.patch_quietly<Mood>(now, [](Mood& m) { m.current = 4.0; });

    // Both forms of callback are tried, one returning nothing and one claiming a change. Neither
    // may record anything, because the handle's generation no longer matches the slot.
    EXPECT_FALSE(world.patch<Mood>(old, [](Mood& m) { m.current = 9.0; }));
    EXPECT_FALSE(world.patch<Mood>(old, [](Mood& m) {
        m.current = 9.0;
        return true;
    }));
    EXPECT_EQ(world.insert(old, Hunger{}), nullptr);
    EXPECT_FALSE(world.remove<Mood>(old).has_value());

    EXPECT_FALSE(world.changes().contains(old));
    EXPECT_FALSE(world.changes().contains(now));
    // Exactly the bit of its own quiet write remains, and the value is still 4.0, not the 9.0
    // offered through the dead handle.
    EXPECT_EQ(world.changes().components(now), ComponentMask::of<Mood>());
    EXPECT_EQ(world.store.get<Mood>(now)->current, 4.0);
    EXPECT_FALSE(world.store.has<Hunger>(now));
}

// ---- The log of written entities ----

std::vector<EntityHandle> sorted(std::vector<EntityHandle> v) {
    // Ordering by index and then generation brings equal handles together, which std::unique needs
    // to drop repeats. Two generations of one slot stay apart as different entities.
    std::sort(v.begin(), v.end(), [](EntityHandle a, EntityHandle b) {
        return a.index != b.index ? a.index < b.index : a.generation < b.generation;
    });
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// What a reader reads now: whether the log could tell, and the distinct entities.
std::pair<bool, std::vector<EntityHandle>> read(ChangeRecord& r, std::size_t reader) {
    std::vector<EntityHandle> out;
    const bool known = r.take_written(reader, out);
    return {known, sorted(std::move(out))};
}

TEST(WrittenLog, EachReaderReadsEveryEntityWrittenSinceItsLastRead) {
    // The last handle shares index 1 with the first but has generation 2, so it stands for a new
    // entity in the same slot.
    const EntityHandle a{1, 1}, b{2, 1}, c{3, 1}, d{70, 1}, reused{1, 2};
    ChangeRecord r;
    // Written before anybody reads. The first read therefore returns false with an empty list,
    // since earlier writes went unfollowed, and it starts the tracking for that reader.
    r.mark(a, ComponentMask::of<Hunger>());
    EXPECT_EQ(read(r, 0), std::pair(false, std::vector<EntityHandle>{})) << "a first read cannot tell";

    // Every kind of write, the same entity written again after another reader's read included.
    r.mark(a, ComponentMask::of<Hunger>());
    EXPECT_FALSE(read(r, 1).first);
    r.note(b, ComponentMask::of<Mood>());
    r.touch(c);
    r.insert(d);
    // Reader 1 began after the previous mark of a, so only this one can tell it about a. For
    // reader 0 the entity was already logged, and it must still be logged again; the helper folds
    // the repeats into one.
    r.mark(a, ComponentMask::of<Mood>());
    EXPECT_EQ(read(r, 0), std::pair(true, std::vector<EntityHandle>{a, b, c, d}));
    EXPECT_EQ(read(r, 1), std::pair(true, std::vector<EntityHandle>{a, b, c, d}));
    EXPECT_EQ(read(r, 0), std::pair(true, std::vector<EntityHandle>{})) << "nothing written since";

    // A reused slot is read under its new handle; the broadcast's clearing takes nothing from the log.
    r.mark(reused, ComponentMask::of<Position>());
    r.clear_marked();
    EXPECT_EQ(read(r, 0), std::pair(true, std::vector<EntityHandle>{reused}));

    // A reader that left, and every reader after a reset, cannot tell; they read again from then on.
    r.leave_written(1);
    // This write falls while reader 1 is away. Its next read returns false instead of a list with
    // a gap, and that same read takes it back in as a reader.
    r.mark(b, ComponentMask::of<Hunger>());
    EXPECT_FALSE(read(r, 1).first);
    r.reset();
    // The reset cuts off both readers. For each, the false answer is also the new starting point,
    // so the following mark is reported normally.
    EXPECT_FALSE(read(r, 0).first);
    EXPECT_FALSE(read(r, 1).first);
    r.mark(c, ComponentMask::of<Hunger>());
    EXPECT_EQ(read(r, 0), std::pair(true, std::vector<EntityHandle>{c}));
}

TEST(WrittenLog, AReaderThatStopsReadingLosesTrackRatherThanGrowTheLog) {
    ChangeRecord r;
    EXPECT_FALSE(read(r, 0).first);
    EXPECT_FALSE(read(r, 1).first);
    bool lost = false;
    // Reader 1 reads after every round, so every round logs the ten entities again for reader 0.
    for (int round = 0; round < 20000 && !lost; ++round) {
        // Ten entries a round for at most 20000 rounds makes up to 200000 entries if nothing is
        // dropped. The log must give up before that, so the cap keeps the test finite.
        for (std::uint32_t i = 0; i < 10; ++i) r.mark(EntityHandle{i, 1}, ComponentMask::of<Hunger>());
        std::vector<EntityHandle> out;
        // Dropping the log costs the diligent reader its place too, which is how the loop notices
        // it: its own read suddenly cannot tell.
        lost = !r.take_written(1, out);
    }
    EXPECT_TRUE(lost) << "the log was dropped";
    EXPECT_FALSE(read(r, 0).first);
    // Losing track is not final: the failed read just above started reader 0 afresh, so this
    // single write is reported exactly.
    r.mark(EntityHandle{4, 1}, ComponentMask::of<Hunger>());
    EXPECT_EQ(read(r, 0), std::pair(true, std::vector<EntityHandle>{EntityHandle{4, 1}}));
}

}  // namespace

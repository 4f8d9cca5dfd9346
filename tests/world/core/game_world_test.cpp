/*
 * Checks the bookkeeping a GameWorld keeps around its entity store: generated ids, the dirty set,
 * the index of entities by area, tile occupancy counts, the despawn queue and the per-entity line
 * limiters. The fixture builds a world whose create and destroy handlers append to two vectors
 * shared by the tests, so a test can see what was announced and in which state. Tests act mainly
 * through the world's own calls and read its tables through WorldInternals. Removal takes two
 * steps: destroy_entity tells the handlers and queues a record for an entity with an id, and
 * despawn_now later takes the entity and its entries out.
 */
#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "components/zone.hpp"
#include "world/core/area_index.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/limits.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "jobs/pawn_lines.hpp"
#include "log.hpp"
#include "world/core/id_index.hpp"
#include "world/line_limiters.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"
#include "world/world_fixture.hpp"
#include "world/area_walks.hpp"
#include "jobs/clear_job.hpp"

namespace {

// What an "on_create" handler saw: the effects of finalize_spawn that came before it.
struct CreateSeen {
    EntityHandle entity;
    // The defaults stay in place for an entity without a Position (not indexed, not occupied) or
    // without Eyes (radius 0).
    bool dirty = false;
    bool indexed = false;
    bool occupied = false;
    std::uint32_t eyes = 0;
};
// The handlers are free functions with no state of their own, so they leave their results at
// namespace scope. Tests share these vectors, which is why SetUp empties them.
std::vector<CreateSeen> g_created;
std::vector<EntityHandle> g_destroyed;

// Samples the world while the handler runs. Looking after finalize_spawn returned could not tell
// whether an effect came before or after the event.
void record_create(GameWorld& w, EntityHandle e, Payload p) {
    // Only events that carry the NoData payload are recorded; one with another payload leaves the
    // vectors as they were.
    if (!p.get<NoData>()) return;
    CreateSeen s{e};
    s.dirty = WorldInternals::changed(w).count(e) > 0;
    if (const Position* pos = w.store.get<Position>(e)) {
        auto it = WorldInternals::entities_by_area(w).find(pos->area);
        // An area without entities may have no entry at all, so the end check has to come before
        // the entity is looked up in the set.
        s.indexed = it != WorldInternals::entities_by_area(w).end() && it->second.count(e) > 0;
        s.occupied = w.areas().tile_occupied(pos->area, pos->x, pos->y);
    }
    if (const Eyes* eyes = w.store.get<Eyes>(e)) s.eyes = eyes->radius_tiles;
    g_created.push_back(s);
}
void record_destroy(GameWorld&, EntityHandle e, Payload p) {
    if (p.get<NoData>()) g_destroyed.push_back(e);
}

class WorldTest : public ::testing::Test {
protected:
    // The handlers are registered on the Events first, because the world receives them when it is
    // made.
    static Events recording_events() {
        Events ev;
        ev.add_handler(Event::OnCreate, "Test", &record_create);
        ev.add_handler(Event::OnDestroy, "Test", &record_destroy);
        return ev;
    }
    // Runs after the fixture, and with it the world, is constructed. Whatever the handlers
    // recorded during construction is therefore dropped too.
    void SetUp() override {
        g_created.clear();
        g_destroyed.clear();
    }
    GameWorld w = make_test_world(recording_events());
};

// The id as five big-endian numbers: bytes 0-3, 4-5, 6-7, 8-9 and 10-15.
std::string hex_id(const std::array<std::uint8_t, 16>& b) {
    // Folds n bytes into one number, most significant first: bytes 0x12, 0x34 give 0x1234. The
    // longest group has 6 bytes, which fits the 64-bit result.
    auto be = [&](std::size_t from, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[from + i];
        return v;
    };
    // Each width is twice the group's byte count, so leading zeros are kept. That makes 8+4+4+4+12
    // = 32 digits, and with four hyphens 36 characters.
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", be(0, 4), be(4, 2), be(6, 2), be(8, 2), be(10, 6));
}

TEST_F(WorldTest, IdsAreTheGeneratorsBytesInGroupsAndDoNotRepeat) {
    // A second generator with the seed the test world is expected to use. Both must advance in
    // step, 16 bytes per id, so an extra draw by the world before or between ids would break the
    // comparison.
    ChaCha12 same = ChaCha12::from_seed_u64(1);
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {  // crosses several refills of the generator
        std::array<std::uint8_t, 16> bytes{};
        same.fill_bytes(bytes);
        const std::string id = w.new_id();
        ASSERT_EQ(id, hex_id(bytes));
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t c = 0; c < id.size(); ++c) {
            // A hyphen follows each of the first four groups: after 8 digits, then every 4 digits
            // plus the previous hyphen, giving 8, 13, 18 and 23.
            if (c == 8 || c == 13 || c == 18 || c == 23) {
                ASSERT_EQ(id[c], '-');
            } else {
                // isxdigit also accepts A to F, so upper case is ruled out separately.
                ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(id[c])) && !std::isupper(id[c])) << id;
            }
        }
        ASSERT_TRUE(seen.insert(id).second);
    }
}

TEST_F(WorldTest, FinalizeSpawnEffectsComeBeforeOnCreate) {
    struct Case {
        const char* what;
        bool pawn, zone, has_eyes, positioned;
        // Whether the tile must read as occupied. Of the positioned rows only the item counts;
        // pawns and zones are indexed by area but do not occupy their tile.
        bool counted;
        std::uint32_t eyes_after;
    };
    // A pawn without Eyes is given radius 10, one that already has Eyes keeps its 7, and an entity
    // that is no pawn gets none.
    const Case cases[] = {
        {"pawn without eyes", true, false, false, true, false, 10},
        {"pawn with eyes", true, false, true, true, false, 7},
        {"item", false, false, false, true, true, 0},
        {"zone", false, true, false, true, false, 0},
        {"thing without position", false, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        // The rows share one world and one test, so SetUp does not run between them and the record
        // has to be emptied here.
        g_created.clear();
        EntityHandle e = w.store.spawn();
        if (c.positioned) WorldInternals::insert_bare(w, e, Position{4, 5, "map_a"});
        if (c.pawn) WorldInternals::insert_bare(w, e, Pawn{});
        if (c.zone) WorldInternals::insert_bare(w, e, Zone{ZoneType::Stockpile, 2, 2, false});
        if (c.has_eyes) w.insert(e, Eyes{7});
        w.finalize_spawn(e);
        ASSERT_EQ(g_created.size(), 1u) << c.what;
        const CreateSeen& s = g_created[0];
        EXPECT_EQ(s.entity, e) << c.what;
        // Being marked dirty does not depend on a position: the last row expects it as well.
        EXPECT_TRUE(s.dirty) << c.what;
        EXPECT_EQ(s.indexed, c.positioned) << c.what;
        EXPECT_EQ(s.occupied, c.counted) << c.what;
        EXPECT_EQ(s.eyes, c.eyes_after) << c.what;
        EXPECT_EQ(w.store.has<Eyes>(e), c.pawn || c.has_eyes) << c.what;
        // Positioned rows all use tile (4,5) of map_a. Without this the item's count would remain
        // and the zone row after it would see an occupied tile.
        WorldInternals::tile_occupancy(w).clear();
    }
}

TEST_F(WorldTest, SpawnRawRegistersTheIdBothWays) {
    auto [e, id] = w.spawn_raw(Position{1, 1, "map_a"}, Owner{"bob"});
    EXPECT_EQ(id.size(), 36u);
    ASSERT_NE(w.id_of(e), nullptr);
    EXPECT_EQ(*w.id_of(e), id);
    EXPECT_EQ(w.entity_by_id(id), e);
    EXPECT_EQ(w.store.get<Owner>(e)->id, "bob");
    // Exactly one create event: spawn_raw finalizes the entity itself, so callers must not
    // finalize it a second time.
    EXPECT_EQ(g_created.size(), 1u);
}

TEST(EntityIdTable, OneIdPerSlotForItsIncarnationInSlotOrder) {
    EntityIdTable ids;
    // A handle is a slot index and a generation. The slots are assigned out of order here so that
    // the walk at the end can prove it goes by slot.
    ids.assign(EntityHandle{9, 1}, "nine");
    ids.assign(EntityHandle{2, 3}, "two");
    ids.assign(EntityHandle{0, 1}, "zero");
    ids.assign(EntityHandle{5, 0}, "none");  // generation 0 names no entity
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.find(EntityHandle{5, 0}), nullptr);
    EXPECT_EQ(ids.find(EntityHandle{2, 2}), nullptr) << "another incarnation of the slot";
    EXPECT_EQ(ids.find(EntityHandle{40, 1}), nullptr) << "beyond the table";
    ASSERT_NE(ids.find(EntityHandle{2, 3}), nullptr);
    EXPECT_EQ(*ids.find(EntityHandle{2, 3}), "two");

    ids.assign(EntityHandle{2, 4}, "two again");  // a later holder of the slot replaces the id
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_FALSE(ids.contains(EntityHandle{2, 3}));
    // Slot 9 holds generation 1, so erasing with generation 2 matches nothing and the entry stays.
    EXPECT_EQ(ids.erase(EntityHandle{9, 2}), 0u);
    EXPECT_EQ(ids.erase(EntityHandle{0, 1}), 1u);
    EXPECT_EQ(ids.size(), 2u);

    std::vector<std::pair<EntityHandle, std::string>> walked;
    for (const auto& [handle, id] : ids) walked.emplace_back(handle, id);
    // Slot 9 was filled first but comes last. Slot 0 was erased, and slot 5 was never stored
    // because of its generation 0.
    const std::vector<std::pair<EntityHandle, std::string>> want = {{EntityHandle{2, 4}, "two again"},
                                                                    {EntityHandle{9, 1}, "nine"}};
    EXPECT_EQ(walked, want);
    ids.clear();
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(ids.begin(), ids.end());
}

TEST_F(WorldTest, EachIdWalksTheIdsInSlotOrder) {
    std::vector<EntityHandle> spawned;
    for (int i = 0; i < 5; ++i) spawned.push_back(w.spawn_raw(Name{"n", "n", ""}).first);
    w.despawn_now(spawned[1]);
    const EntityHandle reused = w.spawn_raw(Name{"r", "r", ""}).first;  // takes slot 1 again
    ASSERT_EQ(reused.index, spawned[1].index);
    std::vector<EntityHandle> walked;
    w.ids().each([&](EntityHandle e, const std::string& id) {
        // Compares addresses, not text: the walk must hand out the table's own string, the one
        // id_of points to.
        EXPECT_EQ(w.id_of(e), &id);
        walked.push_back(e);
    });
    // The last spawn appears second, since the order follows the slot it took and not the time it
    // was spawned.
    EXPECT_EQ(walked, (std::vector<EntityHandle>{spawned[0], reused, spawned[2], spawned[3], spawned[4]}));
    EXPECT_EQ(w.ids().size(), 5u);
}

TEST_F(WorldTest, DestroyIsDeferredAndRemembersTheArea) {
    auto [item, item_id] = w.spawn_raw(Position{2, 3, "map_a"}, ItemStack{1, 5});
    auto [carried, carried_id] = w.spawn_raw(ItemStack{1, 5});
    w.destroy_entity(item);
    w.destroy_entity(carried);
    // The handlers run inside destroy_entity, in call order, while the entities still exist.
    EXPECT_EQ(g_destroyed, (std::vector<EntityHandle>{item, carried}));
    ASSERT_EQ(WorldInternals::pending_despawns(w).size(), 2u);
    EXPECT_EQ(WorldInternals::pending_despawns(w)[0], (PendingDespawn{item, item_id, WorldInternals::area_id(w, "map_a")}));
    // An entity without a Position is queued too, under the area id of the empty name.
    EXPECT_EQ(WorldInternals::pending_despawns(w)[1], (PendingDespawn{carried, carried_id, WorldInternals::area_id(w, "")}));
    // Still whole until the broadcast removes it.
    EXPECT_TRUE(w.store.alive(item));
    EXPECT_EQ(w.store.get<Position>(item)->x, 2);
    EXPECT_TRUE(w.areas().tile_occupied("map_a", 2, 3));
    EXPECT_EQ(w.entity_by_id(item_id), item);
}

TEST_F(WorldTest, DestroyingTwiceQueuesTwoRecordsAndTheSecondRemovalIsANoOp) {
    auto [a, a_id] = w.spawn_raw(Position{2, 3, "map_a"}, ItemStack{1, 5});
    auto [b, b_id] = w.spawn_raw(Position{2, 3, "map_a"}, ItemStack{1, 5});
    w.destroy_entity(a);
    w.destroy_entity(a);
    EXPECT_EQ(g_destroyed.size(), 2u);
    ASSERT_EQ(WorldInternals::pending_despawns(w).size(), 2u);
    // The first record removes the entity; the second holds a handle that is already dead and must
    // change nothing.
    for (const PendingDespawn& d : WorldInternals::pending_despawns(w)) w.despawn_now(d.entity);
    EXPECT_FALSE(w.store.alive(a));
    EXPECT_EQ(w.id_of(a), nullptr);
    EXPECT_FALSE(w.entity_by_id(a_id).has_value());
    // The other entity on the tile keeps its count and its index entry.
    EXPECT_TRUE(w.areas().tile_occupied("map_a", 2, 3));
    // Two items on the tile made the count 2 and one removal leaves 1. If the second record were
    // counted as well, the count would reach 0 and the tile would read as free with b still on it.
    EXPECT_EQ(WorldInternals::tile_occupancy(w).at(TileKey{"map_a", 2, 3}), 1u);
    EXPECT_EQ(WorldInternals::entities_by_area(w).at("map_a"), AreaSet{b});
    EXPECT_EQ(w.entity_by_id(b_id), b);
}

TEST_F(WorldTest, AQueuedEntityIsPendingDespawnUntilTheRemoval) {
    auto [a, a_id] = w.spawn_raw(Position{2, 3, "map_a"}, ItemStack{1, 5});
    auto [b, b_id] = w.spawn_raw(Position{2, 3, "map_a"}, ItemStack{1, 5});
    EXPECT_FALSE(w.is_pending_despawn(a));
    w.destroy_entity(a);
    EXPECT_TRUE(w.is_pending_despawn(a));
    EXPECT_FALSE(w.is_pending_despawn(b));
    w.despawn_now(a);
    EXPECT_FALSE(w.is_pending_despawn(a));
    // despawn_now also takes the entity out of the queued set, so no stale entry is left behind.
    EXPECT_TRUE(WorldInternals::despawn_queued(w).empty());
    // Without an id nothing is queued, so nothing is pending.
    EntityHandle anonymous = w.store.spawn(Position{0, 0, "m"});
    w.destroy_entity(anonymous);
    EXPECT_FALSE(w.is_pending_despawn(anonymous));
}

TEST_F(WorldTest, DestroyWithoutIdOnlyTellsTheHandlers) {
    EntityHandle e = w.store.spawn(Position{0, 0, "m"});
    w.finalize_spawn(e);
    w.destroy_entity(e);
    // The handlers hear of it, but nothing is queued without an id, so the entity stays alive
    // until something else removes it.
    EXPECT_EQ(g_destroyed, std::vector<EntityHandle>{e});
    EXPECT_TRUE(WorldInternals::pending_despawns(w).empty());
    EXPECT_TRUE(w.store.alive(e));
}

TEST_F(WorldTest, DestroyingAnEntityAlreadyRemovedDoesNothing) {
    auto [e, id] = w.spawn_raw(Position{2, 3, "map_a"}, ItemStack{1, 5});
    w.destroy_entity(e);
    WorldInternals::despawn_bare(w, e);
    // Both records are emptied so that the checks below see only what the second destroy_entity
    // does.
    g_destroyed.clear();
    WorldInternals::pending_despawns(w).clear();
    w.destroy_entity(e);  // a handle kept past the broadcast
    EXPECT_TRUE(g_destroyed.empty());
    EXPECT_TRUE(WorldInternals::pending_despawns(w).empty());
}

TEST_F(WorldTest, DespawningUndoesTheSpawnBookkeeping) {
    auto [pawn, pawn_id] = w.spawn_raw(Position{1, 1, "map_a"}, Pawn{});
    auto [zone, zone_id] = w.spawn_raw(Position{1, 1, "map_a"}, Zone{ZoneType::Haul, 1, 1, false});
    auto [rock, rock_id] = w.spawn_raw(Position{1, 1, "map_b"});
    w.despawn_now(rock);
    EXPECT_FALSE(w.areas().tile_occupied("map_b", 1, 1));
    // The area's key goes together with its last entity; an empty set is not left in the index.
    EXPECT_EQ(WorldInternals::entities_by_area(w).count("map_b"), 0u);
    EXPECT_FALSE(w.areas().tile_occupied("map_a", 1, 1));  // pawns and zones are never counted
    w.despawn_now(pawn);
    w.despawn_now(zone);
    // With the pawn and the zone gone as well, the tables must be empty and not hold zero counts
    // or empty sets. A leftover here means a spawn effect that despawning does not undo.
    EXPECT_TRUE(WorldInternals::entities_by_area(w).empty());
    EXPECT_TRUE(WorldInternals::tile_occupancy(w).empty());
    EXPECT_TRUE(WorldInternals::entity_to_id(w).empty());
    EXPECT_TRUE(WorldInternals::id_to_entity(w).empty());
    EXPECT_EQ(w.store.size(), 0u);
}

TEST_F(WorldTest, OccupancyCountsDownToRemoval) {
    EXPECT_FALSE(w.areas().tile_occupied("m", 0, 0));
    WorldInternals::tile_occupancy_dec(w, "m", 0, 0);  // absent: nothing happens
    EXPECT_TRUE(WorldInternals::tile_occupancy(w).empty());
    // Negative coordinates are valid keys. Using -3 and 7 also lets the checks below catch swapped
    // axes.
    WorldInternals::tile_occupancy_inc(w, "m", -3, 7);
    WorldInternals::tile_occupancy_inc(w, "m", -3, 7);
    EXPECT_EQ(WorldInternals::tile_occupancy(w).at(TileKey{"m", -3, 7}), 2u);
    EXPECT_FALSE(w.areas().tile_occupied("m", 7, -3));
    EXPECT_FALSE(w.areas().tile_occupied("n", -3, 7));
    WorldInternals::tile_occupancy_dec(w, "m", -3, 7);
    EXPECT_TRUE(w.areas().tile_occupied("m", -3, 7));
    // The count goes 2, 1, 0, and the entry is erased at 0, so an absent key and a free tile are
    // the same thing.
    WorldInternals::tile_occupancy_dec(w, "m", -3, 7);
    EXPECT_FALSE(w.areas().tile_occupied("m", -3, 7));
    EXPECT_TRUE(WorldInternals::tile_occupancy(w).empty());
}

TEST_F(WorldTest, UntrackingTheLastEntityRemovesTheArea) {
    auto [a, a_id] = w.spawn_raw(Position{0, 0, "map_a"});
    auto [b, b_id] = w.spawn_raw(Position{5, 0, "map_a"});
    WorldInternals::untrack_entity_area(w, a, "map_a");
    EXPECT_EQ(WorldInternals::entities_by_area(w).at("map_a"), AreaSet{b});
    // Untracking an entity that is not in the set, or from an area with no entry, must leave the
    // index unchanged.
    WorldInternals::untrack_entity_area(w, a, "map_a");  // not there any more
    WorldInternals::untrack_entity_area(w, b, "nowhere");
    EXPECT_EQ(WorldInternals::entities_by_area(w).at("map_a"), AreaSet{b});
    WorldInternals::untrack_entity_area(w, b, "map_a");
    EXPECT_EQ(WorldInternals::entities_by_area(w).count("map_a"), 0u);
}

TEST_F(WorldTest, ReserveStoresTheReserversIdOrEmpty) {
    auto [target, target_id] = w.spawn_raw(Position{0, 0, "m"});
    auto [pawn, pawn_id] = w.spawn_raw(Position{1, 0, "m"}, Pawn{});
    EntityHandle anonymous = w.store.spawn(Pawn{});
    // Spawning marks entities dirty, so the set is emptied to show that reserving adds nothing to
    // it.
    WorldInternals::changed(w).clear();
    jobs::reserve(w, target, pawn);
    EXPECT_EQ(w.store.get<Reserved>(target)->by, pawn_id);
    // Reserving again replaces the earlier reserver. One without an id is stored as an empty
    // string, so the target still carries a Reserved component.
    jobs::reserve(w, target, anonymous);
    EXPECT_EQ(w.store.get<Reserved>(target)->by, "");
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    WorldInternals::despawn_bare(w, target);
    jobs::reserve(w, target, pawn);  // vanished target: nothing
    EXPECT_EQ(w.store.count<Reserved>(), 0u);
}

TEST_F(WorldTest, ClearingADesignationMarksDirtyOnlyWhenThereWasOne) {
    auto [a, a_id] = w.spawn_raw(Position{0, 0, "m"}, Designated{DesignationKind::Chop, "bob"});
    auto [b, b_id] = w.spawn_raw(Position{1, 0, "m"});
    WorldInternals::changed(w).clear();
    w.remove<Designated>(b);
    // Removing a component that was not there is no change, so the entity is not marked dirty.
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    w.remove<Designated>(a);
    EXPECT_FALSE(w.store.has<Designated>(a));
    EXPECT_EQ(WorldInternals::changed(w), EntitySet{a});
}

TEST_F(WorldTest, LogLabelFallsBackFromNameToIdToHandle) {
    auto [named, named_id] = w.spawn_raw(Name{"Ada Lovelace", "Ada", "Lovelace"});
    auto [plain, plain_id] = w.spawn_raw(Pawn{});
    EntityHandle bare = w.store.spawn();
    EXPECT_EQ(jobs::pawn_log_label(w, named), "Ada Lovelace");
    EXPECT_EQ(jobs::pawn_log_label(w, plain), plain_id);
    // With neither name nor id the label is slot, the letter v and generation: slot 3 of
    // generation 1 reads 3v1.
    EXPECT_EQ(jobs::pawn_log_label(w, bare), fmt::format("{}v{}", bare.index, bare.generation));
}

// A limiter is the entity's own, and forgotten with the entity: a despawn, a sweep that drops it, a
// load. An entity in the slot of a despawned one starts with a fresh limiter.
TEST_F(WorldTest, LineLimitersAreKeptPerEntityAndForgottenWithIt) {
    using namespace std::chrono_literals;
    // One fixed instant is used for all lines, so no time passes that could give a limiter new
    // allowance and the counts do not depend on how fast the test runs.
    const auto t0 = logging::LineLimiter::Clock::time_point{} + 1h;
    // Returns how many of the given lines the entity's limiter let through, which also uses up
    // that much of its allowance.
    const auto admitted = [&](EntityHandle e, std::size_t lines) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < lines; ++i) n += w.line_limiters().of(e).admit(t0) ? 1 : 0;
        return n;
    };
    const EntityHandle ada = w.spawn_raw(Pawn{}).first;
    const EntityHandle bo = w.spawn_raw(Pawn{}).first;
    const EntityHandle cy = w.spawn_raw(Pawn{}).first;
    EXPECT_EQ(admitted(cy, 25), base::limits::kLogLinesPerSecond);
    EXPECT_EQ(admitted(ada, 3), 3u);
    // The 3 lines admitted before count against the same allowance. The 20 tried here must exceed
    // what is left for the expectation to hold.
    EXPECT_EQ(admitted(ada, 20), base::limits::kLogLinesPerSecond - 3) << "the same limiter again";
    EXPECT_EQ(admitted(bo, 1), 1u) << "each entity has its own";
    EXPECT_EQ(WorldInternals::line_limiters(w).size(), 3u);

    w.despawn_now(cy);
    std::set<EntityHandle> swept;
    w.line_limiters().walk([&](EntityHandle e, logging::LineLimiter&) {
        swept.insert(e);
        // The callback's result decides: true keeps the limiter, false drops it. Only bo's is
        // dropped.
        return e != bo;
    });
    EXPECT_EQ(swept, (std::set<EntityHandle>{ada, bo})) << "the despawned one is gone";
    ASSERT_EQ(WorldInternals::line_limiters(w).size(), 1u) << "the sweep dropped bo's";
    EXPECT_TRUE(WorldInternals::line_limiters(w).contains(ada));

    const EntityHandle dan = w.spawn_raw(Pawn{}).first;
    ASSERT_EQ(dan.index, cy.index) << "the slot is used again";
    // The previous holder of this slot had used its whole allowance at the same instant. Had its
    // limiter stayed with the slot, none of these lines would pass.
    EXPECT_EQ(admitted(dan, 25), base::limits::kLogLinesPerSecond) << "a fresh limiter";
    EXPECT_EQ(admitted(bo, 25), base::limits::kLogLinesPerSecond) << "forgotten by the sweep: fresh too";

    ASSERT_TRUE(world::persistence::load_from_json(w, world::persistence::save_to_json(w)).ok());
    EXPECT_TRUE(WorldInternals::line_limiters(w).empty()) << "a load forgets them all";
}

// The per-area walk reads the area index but answers as the store's walk over Position filtered by
// area would: the same entities, in ascending slot order, whatever order the index set keeps.
std::vector<EntityHandle> store_walk(const GameWorld& w, std::string_view area) {
    std::vector<EntityHandle> out;
    // The reference answer: it looks at each Position in the store and does not touch the area
    // index, so it can expose errors in the index.
    w.store.each<Position>([&](EntityHandle e, const Position& p) {
        if (p.area == area) out.push_back(e);
    });
    return out;
}

TEST_F(WorldTest, EntitiesInAreaAreTheStoreWalksInItsOrder) {
    std::vector<EntityHandle> spawned;
    for (int i = 0; i < 120; ++i) {
        // Every third entity goes to map_b, so the first batch puts 80 in map_a and 40 in map_b,
        // interleaved by slot.
        spawned.push_back(w.spawn_raw(Position{i % 7, i % 5, i % 3 == 0 ? "map_b" : "map_a"}).first);
    }
    // Freed slots are taken again by later spawns, so slot order is not spawn order.
    for (int i = 0; i < 120; i += 4) w.despawn_now(spawned[static_cast<std::size_t>(i)]);
    // The loop above freed 30 slots. These 40 spawns mix reused slots with new ones and bring in a
    // third area.
    for (int i = 0; i < 40; ++i) w.spawn_raw(Position{1, 1, i % 2 == 0 ? "map_a" : "map_c"}, Zone{});
    w.store.spawn(Position{0, 0, "map_a"}, Name{});  // off the books: no id, never tracked (not shown)

    for (const char* area : {"map_a", "map_b", "map_c"}) {
        std::vector<EntityHandle> want = store_walk(w, area);
        // The store walk finds the untracked entity as well, while the index does not know it. It
        // is the only one here with a Name, so that component picks it out.
        want.erase(std::remove_if(want.begin(), want.end(), [&](EntityHandle e) { return w.store.has<Name>(e); }),
                   want.end());
        // Two empty lists would compare equal and prove nothing, so each area must have entities.
        ASSERT_FALSE(want.empty()) << area;
        EXPECT_EQ(world::area_walks::entities_in_area(w, area), want) << area;
        EXPECT_EQ(WorldInternals::entities_by_area(w).at(area).size(), want.size()) << area;
    }
    EXPECT_TRUE(world::area_walks::entities_in_area(w, "map_A").empty()) << "area ids match byte for byte";
    EXPECT_TRUE(world::area_walks::entities_in_area(w, "map_none").empty());
    EXPECT_TRUE(world::area_walks::entities_in_area(w, "").empty());
}

TEST_F(WorldTest, EachInAreaHandsOverTheComponentsAndSkipsEntitiesWithoutThem) {
    const EntityHandle a = w.spawn_raw(Position{1, 2, "map_a"}, Zone{ZoneType::Haul, 2, 2, false}).first;
    // In the area but without a Zone: the typed walk has to skip it, while the walk without
    // component types counts it.
    w.spawn_raw(Position{3, 3, "map_a"});
    const EntityHandle c = w.spawn_raw(Position{4, 5, "map_a"}, Zone{ZoneType::Stockpile, 1, 1, false}).first;
    w.spawn_raw(Position{0, 0, "map_b"}, Zone{});
    std::vector<std::string> seen;
    world::area_walks::each_in_area<Zone>(w, "map_a", [&](EntityHandle e, const Position& p, const Zone& z) {
        seen.push_back(fmt::format("{} ({},{}) {}x{}", e, p.x, p.y, z.width, z.height));
    });
    // The expected order is slot order, and the coordinates and sizes show that each entity is
    // paired with its own Position and Zone.
    EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("{} (1,2) 2x2", a), fmt::format("{} (4,5) 1x1", c)}));
    std::size_t all = 0;
    world::area_walks::each_in_area(w, "map_a", [&](EntityHandle, const Position&) { ++all; });
    // Without component types a Position is enough, so all three entities of map_a are visited and
    // the one in map_b is not.
    EXPECT_EQ(all, 3u);
}

}  // namespace

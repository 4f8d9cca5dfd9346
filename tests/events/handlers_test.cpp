/*
 * Runs the create, destroy, energy and sense handlers against small worlds and reads back the
 * cartographer's tile tables, the store and the set of changed entities. The worlds take their
 * handlers from register_all, so a spawn, a destroy or an emitted event passes through the whole
 * registered list for that event. Some tests call one handler directly instead, to control which
 * payload it sees. The tile tests share one idea: a tile's blocked state and cost depend on the
 * entities that still cover it. The table tests take their inputs and expected results from case
 * structs.
 */
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/table_position.hpp"
#include "common/world_internals.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "events/blocking.hpp"
#include "events/events.hpp"
#include "events/eyes.hpp"
#include "events/movement_cost.hpp"
#include "events/pawn.hpp"
#include "events/teleporter.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"
#include "world/walk_tables.hpp"

namespace {

using Keys = std::vector<std::string>;
using Costs = std::vector<std::pair<std::string, std::uint32_t>>;

// A world with the tile-upkeep handlers registered as start-up registers them, and a 20 x 20 map "A".
GameWorld upkeep_world() {
    // The handler table is filled before it is moved into the world. The fixed seed keeps whatever
    // the world draws at random the same from run to run.
    Events events;
    events::register_all(events);
    GameWorld w(Registry{}, std::move(events), ChaCha12::from_seed_u64(3));
    w.cartographer().create_map("A", 20, 20);
    return w;
}

// Pins both the set of handlers per event and their order, so adding, dropping or reordering a
// registration fails here first.
TEST(Registration, LabelsAndOrderPerEvent) {
    Events events;
    events::register_all(events);
    auto labels = [&](Event e) {
        std::vector<std::string> out;
        for (const HandlerEntry& h : events.list(e)) out.emplace_back(h.label);
        return out;
    };
    EXPECT_EQ(labels(Event::OnCreate), (std::vector<std::string>{"Blocking", "MovementCost", "Teleporter", "Pawn"}));
    EXPECT_EQ(labels(Event::OnDestroy), (std::vector<std::string>{"Blocking", "MovementCost", "Teleporter"}));
    EXPECT_EQ(labels(Event::ConsumeEnergy), (std::vector<std::string>{"Pawn"}));
    EXPECT_EQ(labels(Event::RechargeEnergy), (std::vector<std::string>{"Pawn"}));
    EXPECT_EQ(labels(Event::GatherSenseCaps), (std::vector<std::string>{"Eyes"}));
    // An ASSERT, because the indexing below would read past the end of a shorter list.
    ASSERT_EQ(events.list(Event::OnCreate).size(), 4u);
    // Labels are only text, so the function addresses are compared too. A label paired with
    // another module's handler would pass the checks above but fail here.
    EXPECT_EQ(events.list(Event::OnCreate)[0].handler, &events::blocking::on_create);
    EXPECT_EQ(events.list(Event::OnCreate)[1].handler, &events::movement_cost::on_create);
    EXPECT_EQ(events.list(Event::OnCreate)[2].handler, &events::teleporter::on_create);
    EXPECT_EQ(events.list(Event::OnCreate)[3].handler, &events::pawn::on_create);
    EXPECT_EQ(events.list(Event::OnDestroy)[0].handler, &events::blocking::on_destroy);
    EXPECT_EQ(events.list(Event::OnDestroy)[1].handler, &events::movement_cost::on_destroy);
    EXPECT_EQ(events.list(Event::OnDestroy)[2].handler, &events::teleporter::on_destroy);
    EXPECT_EQ(labels(Event::Damage), (std::vector<std::string>{"CombatInterrupt", "Vitality"}));
}

// ---- Blocking ----

struct BlockingCase {
    const char* name;
    test_table::TablePosition pos;
    // Without a value the entity is spawned with no Size component at all, which covers one tile.
    // That differs from a Size with a zero side, which covers none.
    std::optional<Size> size;
    // Keys read area|x|y and are compared as an ordered list, here by x and then by y.
    Keys expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const BlockingCase& c, std::ostream* os) { *os << c.name; }

class BlockingFootprint : public ::testing::TestWithParam<BlockingCase> {};

// Spawns one entity, compares the blocked tiles with the case, then destroys it and expects an
// empty table. Cases that block nothing take the destroy path as well, so freeing a footprint that
// recorded no tiles must also work.
TEST_P(BlockingFootprint, CreateBlocksDestroyFrees) {
    const BlockingCase& c = GetParam();
    GameWorld w = upkeep_world();
    EntityHandle e;
    // The component set is fixed by the argument types, so an entity with a Size and one without
    // need separate spawn calls.
    if (c.size) e = w.spawn_raw(c.pos.position(), *c.size, Blocking{}).first;
    else e = w.spawn_raw(c.pos.position(), Blocking{}).first;
    EXPECT_EQ(w.cartographer().blocked_keys(), c.expected);
    w.destroy_entity(e);
    EXPECT_EQ(w.cartographer().blocked_count(), 0u);
}

// ThreeByTwo at (5, 7) covers x 5 to 7 and y 7 to 8, six tiles. In NegativeAsSigned the width
// 4294967295 is -1 when read as a signed 32-bit number, so nothing is covered.
// OffTheMapNotRecorded spans x 19 to 20 and y -1 to 0, and of those four tiles just (19, 0) lies
// on the 20 x 20 map. EdgeOfCoordinateRange starts at the largest 32-bit x, so adding its width
// must not wrap round to tiles on the map.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockingFootprint,
    ::testing::Values(
        BlockingCase{"NoSizeOneTile", {4, 4, "A"}, std::nullopt, {"A|4|4"}},
        BlockingCase{"ThreeByTwo", {5, 7, "A"}, Size{3, 2}, {"A|5|7", "A|5|8", "A|6|7", "A|6|8", "A|7|7", "A|7|8"}},
        BlockingCase{"ZeroWidth", {5, 7, "A"}, Size{0, 2}, {}},
        BlockingCase{"ZeroHeight", {5, 7, "A"}, Size{2, 0}, {}},
        BlockingCase{"NegativeAsSigned", {5, 7, "A"}, Size{4294967295u, 2}, {}},
        // Only the tiles of a map are recorded: every other tile blocks anyway.
        BlockingCase{"OffTheMapNotRecorded", {19, -1, "A"}, Size{2, 2}, {"A|19|0"}},
        BlockingCase{"AreaWithoutMap", {1, 1, "nowhere"}, std::nullopt, {}},
        BlockingCase{"EdgeOfCoordinateRange", {2147483647, 0, "A"}, Size{3, 1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The visiting order is y outside and x inside: the whole row y = 7 comes before y = 8. The
// blocked_keys lists run the other way, x first, so they can't show this order.
TEST(Blocking, FootprintWalkOrderIsRowsOuter) {
    std::vector<TilePos> seen;
    const Size s{3, 2};
    for_each_footprint_tile(5, 7, &s, [&](std::int32_t x, std::int32_t y) { seen.emplace_back(x, y); });
    EXPECT_EQ(seen, (std::vector<TilePos>{{5, 7}, {6, 7}, {7, 7}, {5, 8}, {6, 8}, {7, 8}}));
}

// The first entity covers x 2 and 3, the second x 3 and 4, both at y = 2. Destroying the first
// must free (2, 2) alone, because the second still stands on (3, 2).
TEST(Blocking, SharedTileStaysBlockedWhileTheOtherEntityCoversIt) {
    GameWorld w = upkeep_world();
    const EntityHandle a = w.spawn_raw(Position{2, 2, "A"}, Size{2, 1}, Blocking{}).first;
    const EntityHandle b = w.spawn_raw(Position{3, 2, "A"}, Size{2, 1}, Blocking{}).first;
    EXPECT_EQ(w.cartographer().blocked_keys(), (Keys{"A|2|2", "A|3|2", "A|4|2"}));
    w.destroy_entity(a);
    EXPECT_EQ(w.cartographer().blocked_keys(), (Keys{"A|3|2", "A|4|2"}));
    EXPECT_TRUE(w.cartographer().is_blocking("A", 3, 2));
    w.destroy_entity(b);
    EXPECT_EQ(w.cartographer().blocked_count(), 0u) << "the first one, queued for removal, no longer counts";
}

// Each of the first two spawns has one half of the pair: a position without Blocking, then
// Blocking without a position. Neither may record a tile.
TEST(Blocking, NeedsBothBlockingAndPosition) {
    GameWorld w = upkeep_world();
    w.spawn_raw(Position{2, 2, "A"});
    w.spawn_raw(Blocking{});
    EXPECT_EQ(w.cartographer().blocked_count(), 0u);
    // Destroying a non-blocking entity on a blocked tile leaves the tile alone.
    w.cartographer().insert_blocked("A", 6, 6);
    // The tile (6, 6) was blocked by hand and no entity accounts for it. If destroying this plain
    // entity worked its tiles out again, the mark would be lost.
    const EntityHandle plain = w.spawn_raw(Position{6, 6, "A"}).first;
    w.destroy_entity(plain);
    EXPECT_TRUE(w.cartographer().is_blocked_tile("A", 6, 6));
}

TEST(Blocking, HandlersIgnoreThePayload) {
    GameWorld w = upkeep_world();
    // Put into the store directly, so that the two handler calls below, with a payload foreign to
    // both events, are what the test exercises.
    const EntityHandle e = w.store.spawn(Position{1, 1, "A"}, Blocking{});
    SenseCaps unrelated;
    events::blocking::on_create(w, e, Payload(unrelated));
    EXPECT_TRUE(w.cartographer().is_blocking("A", 1, 1));
    events::blocking::on_destroy(w, e, Payload(unrelated));
    // The entity is still in the store with both components at this point. The tile comes free
    // because on_destroy leaves out the entity it is called for.
    EXPECT_FALSE(w.cartographer().is_blocking("A", 1, 1));
}

// Tile tables are derived data, so updating them must not put the entity among the changed ones.
// The entity has no MovementCost, so the second call also covers a handler with nothing to record.
TEST(Blocking, NothingIsMarkedDirtyByTheHandlers) {
    GameWorld w = upkeep_world();
    const EntityHandle e = w.store.spawn(Position{1, 1, "A"}, Blocking{});
    NoData none;
    events::blocking::on_create(w, e, Payload(none));
    events::movement_cost::on_create(w, e, Payload(none));
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

// ---- Movement costs ----

TEST(MovementCost, LargerCostWinsInEitherOrder) {
    // Both spawn orders are tried. The shared tile (3, 2) must hold 5 each time, while the outer
    // tiles keep the cost of their single entity. A handler in which the last writer wins would
    // fail when the dear one comes first.
    for (bool cheap_first : {true, false}) {
        GameWorld w = upkeep_world();
        const std::uint32_t first = cheap_first ? 3 : 5, second = cheap_first ? 5 : 3;
        w.spawn_raw(Position{2, 2, "A"}, Size{2, 1}, MovementCost{first});
        w.spawn_raw(Position{3, 2, "A"}, Size{2, 1}, MovementCost{second});
        EXPECT_EQ(w.cartographer().movement_cost_entries(),
                  (Costs{{"A|2|2", first}, {"A|3|2", 5}, {"A|4|2", second}}))
            << cheap_first;
    }
}

// Removing the dear entity drops the shared tile (3, 2) from 5 to 3 instead of erasing it.
// Removing the cheap one leaves it at 5. The tile covered by the destroyed entity alone loses its
// entry in both passes.
TEST(MovementCost, DestroyLeavesTheLargestRemainingCost) {
    for (bool destroy_dear : {false, true}) {
        GameWorld w = upkeep_world();
        const EntityHandle cheap = w.spawn_raw(Position{2, 2, "A"}, Size{2, 1}, MovementCost{3}).first;
        const EntityHandle dear = w.spawn_raw(Position{3, 2, "A"}, Size{2, 1}, MovementCost{5}).first;
        w.destroy_entity(destroy_dear ? dear : cheap);
        EXPECT_EQ(w.cartographer().movement_cost_entries(),
                  destroy_dear ? (Costs{{"A|2|2", 3}, {"A|3|2", 3}}) : (Costs{{"A|3|2", 5}, {"A|4|2", 5}}))
            << destroy_dear;
    }
}

// A cost of 0 is a real entry, distinct from having none. The 0 x 0 entity covers no tile, so its
// cost of 9 appears nowhere.
TEST(MovementCost, ZeroCostCreatesAnEntryAndZeroSizeNone) {
    GameWorld w = upkeep_world();
    w.spawn_raw(Position{1, 1, "A"}, MovementCost{0});
    w.spawn_raw(Position{5, 5, "A"}, Size{0, 0}, MovementCost{9});
    EXPECT_EQ(w.cartographer().movement_cost_entries(), (Costs{{"A|1|1", 0}}));
    EXPECT_FALSE(w.cartographer().is_blocking("A", 1, 1));
}

TEST(MovementCost, CostsSteerThePathButNeverBlock) {
    GameWorld w = upkeep_world();
    const EntityHandle mud = w.spawn_raw(Position{3, 3, "A"}, MovementCost{1000}).first;
    EXPECT_FALSE(w.cartographer().is_blocking("A", 3, 3));
    EXPECT_EQ(w.cartographer().movement_cost("A", 3, 3), 1000u);
    w.destroy_entity(mud);
    // The lookup returns an optional: once the last cover is gone the tile has no cost at all, not
    // a cost of 0.
    EXPECT_FALSE(w.cartographer().movement_cost("A", 3, 3).has_value());
}

// ---- Overlaps: blocked tiles and costs as a function of what stands on them ----

// One entity of a case: placed in list order, each through the full spawn path.
struct Placed {
    test_table::TablePosition pos;
    std::optional<Size> size;
    bool blocking = false;
    // No value means no MovementCost component; a value of 0 does add one and leaves an entry.
    std::optional<std::uint32_t> cost;
    bool teleporter = false;
};

// The blocked and costs fields hold the state after the whole placed list has been spawned, then
// loses_blocking applied, then destroyed.
struct OverlapCase {
    const char* name;
    std::vector<Placed> placed;
    std::vector<std::size_t> destroyed;       // indices into `placed`, destroyed in this order in one tick
    std::vector<std::size_t> loses_blocking;  // indices whose Blocking is taken off (a bed when finished)
    Keys blocked;
    Costs costs;
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

Placed blocker(test_table::TablePosition pos, std::optional<Size> size = std::nullopt,
               std::optional<std::uint32_t> cost = std::nullopt) {
    return Placed{pos, size, true, cost, false};
}
// Covers its tiles with a cost but without Blocking, so a case can tell the two tables apart.
Placed costed(test_table::TablePosition pos, std::optional<Size> size, std::uint32_t cost) {
    return Placed{pos, size, false, cost, false};
}
Placed teleporter(test_table::TablePosition pos) { return Placed{pos, std::nullopt, false, std::nullopt, true}; }

class Overlaps : public ::testing::TestWithParam<OverlapCase> {};

// Plays the case through the step-by-step updates, then clears both tables and rebuilds them from
// the surviving entities. Both routes must give the same keys and costs, so a rule changed in one
// must be changed in the other.
TEST_P(Overlaps, TilesFollowWhatStillCoversThem) {
    const OverlapCase& c = GetParam();
    GameWorld w = upkeep_world();
    std::vector<EntityHandle> handles;
    for (const Placed& p : c.placed) {
        // The components are optional per case, so they are added one at a time. finalize_spawn
        // comes last, when size, blocking, cost and teleporter are all in place.
        const EntityHandle e = w.store.spawn(p.pos.position());
        if (p.size) w.insert(e, *p.size);
        if (p.blocking) w.insert(e, Blocking{});
        if (p.cost) w.insert(e, MovementCost{*p.cost});
        if (p.teleporter) w.insert(e, Teleporter{"B", 1, 1, "Enter"});
        w.register_id(e, w.new_id());
        w.finalize_spawn(e);
        handles.push_back(e);
    }
    for (std::size_t i : c.loses_blocking) world::geometry::remove_blocking(w, handles[i]);
    // All destroys happen without a tick between them, so entities already queued for removal must
    // not count as cover for the later ones.
    for (std::size_t i : c.destroyed) w.destroy_entity(handles[i]);
    EXPECT_EQ(w.cartographer().blocked_keys(), c.blocked);
    EXPECT_EQ(w.cartographer().movement_cost_entries(), c.costs);

    // Worked out from nothing over the entities that are left, the tables are the same.
    for (std::size_t i : c.destroyed) w.despawn_now(handles[i]);
    w.cartographer().clear_blocked();
    w.cartographer().clear_movement_costs();
    world::walk_tables::rebuild(w);
    EXPECT_EQ(w.cartographer().blocked_keys(), c.blocked) << "rebuilt";
    EXPECT_EQ(w.cartographer().movement_cost_entries(), c.costs) << "rebuilt";
}

// Covers x and x + 1 in one row, which lets two entities placed one tile apart share exactly one
// tile.
const Size k2x1{2, 1};
const Size k3x3{3, 3};

// In DearerCostGoneLeavesTheCheaper, tile (3, 2) carries 7, 2 and 0; when the 7 goes, the larger
// of 2 and 0 remains, and (2, 2) loses its entry. The 3 x 3 building at (4, 4) has nine tiles, but
// the teleporter at (5, 6) takes its own out of both tables, leaving eight. This holds whichever
// of the two is placed first, and destroying the teleporter gives the tile back to its cover.
// Taking Blocking off an entity leaves its cost in place.
INSTANTIATE_TEST_SUITE_P(
    Table, Overlaps,
    ::testing::Values(
        OverlapCase{"SecondWallKeepsTheTileBlocked",
                    {blocker({3, 3, "A"}, std::nullopt), blocker({3, 3, "A"}, std::nullopt)},
                    {0},
                    {},
                    {"A|3|3"},
                    {}},
        OverlapCase{"BothWallsGoneInOneTick",
                    {blocker({3, 3, "A"}, std::nullopt), blocker({3, 3, "A"}, k2x1)},
                    {0, 1},
                    {},
                    {},
                    {}},
        OverlapCase{"BlockingTakenOffKeepsTheOtherCover",
                    {blocker({2, 2, "A"}, k2x1, 4u), blocker({3, 2, "A"}, k2x1)},
                    {},
                    {0},
                    {"A|3|2", "A|4|2"},
                    {{"A|2|2", 4}, {"A|3|2", 4}}},
        OverlapCase{"DearerCostGoneLeavesTheCheaper",
                    {costed({2, 2, "A"}, k2x1, 7u), costed({3, 2, "A"}, std::nullopt, 2u),
                     costed({3, 2, "A"}, std::nullopt, 0u)},
                    {0},
                    {},
                    {},
                    {{"A|3|2", 2}}},
        OverlapCase{"ZeroCostLeftKeepsAnEntry",
                    {costed({3, 2, "A"}, std::nullopt, 9u), costed({3, 2, "A"}, std::nullopt, 0u)},
                    {0},
                    {},
                    {},
                    {{"A|3|2", 0}}},
        OverlapCase{"TeleporterInsideABuildingIsOpen",
                    {blocker({4, 4, "A"}, k3x3, 3u), teleporter({5, 6, "A"})},
                    {},
                    {},
                    {"A|4|4", "A|4|5", "A|4|6", "A|5|4", "A|5|5", "A|6|4", "A|6|5", "A|6|6"},
                    {{"A|4|4", 3}, {"A|4|5", 3}, {"A|4|6", 3}, {"A|5|4", 3}, {"A|5|5", 3}, {"A|6|4", 3},
                     {"A|6|5", 3}, {"A|6|6", 3}}},
        OverlapCase{"TeleporterCoveredLaterStaysOpen",
                    {teleporter({5, 6, "A"}), blocker({5, 6, "A"}, k2x1, 8u)},
                    {},
                    {},
                    {"A|6|6"},
                    {{"A|6|6", 8}}},
        OverlapCase{"CoverGoneOverATeleporterLeavesItOpen",
                    {blocker({5, 6, "A"}, std::nullopt, 8u), teleporter({5, 6, "A"})},
                    {0},
                    {},
                    {},
                    {}},
        OverlapCase{"TeleporterGoneGivesTheTileBackToItsCover",
                    {blocker({5, 6, "A"}, k2x1, 8u), teleporter({5, 6, "A"})},
                    {1},
                    {},
                    {"A|5|6", "A|6|6"},
                    {{"A|5|6", 8}, {"A|6|6", 8}}},
        OverlapCase{"FootprintsClippedToTheMap",
                    {blocker({18, 19, "A"}, k3x3, 1u), blocker({1, 1, "nowhere"}, std::nullopt, 1u)},
                    {},
                    {},
                    {"A|18|19", "A|19|19"},
                    {{"A|18|19", 1}, {"A|19|19", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Pawn ----

TEST(Pawn, OnCreateGivesDefaultSightOnlyToPawnsWithoutEyes) {
    GameWorld w = upkeep_world();
    const EntityHandle blind = w.store.spawn(Pawn{}, Position{1, 1, "A"});
    // Has its own Eyes and no Position: the handler must keep the radius of 25 and must not depend
    // on a position.
    const EntityHandle keen = w.store.spawn(Pawn{}, Eyes{25});
    const EntityHandle rock = w.store.spawn(Position{1, 1, "A"});
    NoData none;
    for (EntityHandle e : {blind, keen, rock}) events::pawn::on_create(w, e, Payload(none));
    ASSERT_NE(w.store.get<Eyes>(blind), nullptr);
    EXPECT_EQ(w.store.get<Eyes>(blind)->radius_tiles, 10u);
    EXPECT_EQ(w.store.get<Eyes>(keen)->radius_tiles, 25u);
    EXPECT_EQ(w.store.get<Eyes>(rock), nullptr);
}

// Two handlers work in sequence: the pawn handler adds Eyes during the spawn, and the eyes handler
// later copies their radius into the payload.
TEST(Pawn, SpawnedPawnSeesTenTiles) {
    GameWorld w = upkeep_world();
    const EntityHandle p = w.spawn_raw(Pawn{}, Position{1, 1, "A"}).first;
    SenseCaps caps;
    w.emit(Event::GatherSenseCaps, p, caps);
    EXPECT_TRUE(caps.has_eyes);
    EXPECT_EQ(caps.radius_tiles, 10u);
}

struct EnergyCase {
    const char* name;
    double start;
    // True emits ConsumeEnergy, which subtracts the amount; false emits RechargeEnergy, which adds
    // it.
    bool consume;
    double amount;
    double expected;
};

void PrintTo(const EnergyCase& c, std::ostream* os) { *os << c.name; }

class PawnEnergy : public ::testing::TestWithParam<EnergyCase> {};

TEST_P(PawnEnergy, AppliesAmountUnbounded) {
    const EnergyCase& c = GetParam();
    GameWorld w = upkeep_world();
    const EntityHandle p = w.store.spawn(Pawn{c.start, "Idle"});
    if (c.consume) {
        ConsumeEnergyData d{.amount = c.amount};
        w.emit(Event::ConsumeEnergy, p, d);
    } else {
        RechargeEnergyData d{.amount = c.amount};
        w.emit(Event::RechargeEnergy, p, d);
    }
    EXPECT_DOUBLE_EQ(w.store.get<Pawn>(p)->energy, c.expected);
    EXPECT_EQ(w.store.get<Pawn>(p)->activity, "Idle");
    // Clients see the energy with the same tick's update.
    EXPECT_TRUE(WorldInternals::changed(w).contains(p));
    // The mask must name Pawn and nothing else, so an extra component marked by the handler would
    // fail.
    EXPECT_EQ(w.changes().components(p), ComponentMask::of<Pawn>());
}

// No limit applies at either end: 50 - 100 gives -50, and 990 + 20 gives 1010.
INSTANTIATE_TEST_SUITE_P(
    Table, PawnEnergy,
    ::testing::Values(EnergyCase{"ConsumeBelowZero", 50.0, true, 100.0, -50.0},
                      EnergyCase{"ConsumeFromNegative", -50.0, true, 100.0, -150.0},
                      EnergyCase{"RechargeAboveAnyCap", 990.0, false, 20.0, 1010.0},
                      EnergyCase{"RechargeFromNegative", -30.0, false, 20.0, -10.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each handler is given a payload of another type and must leave the energy at 5. The recharge
// payload also holds an amount, so the check has to be on the type, not on whether there is
// something to subtract.
TEST(PawnEnergy, WrongPayloadOrNoPawnChangesNothing) {
    GameWorld w = upkeep_world();
    const EntityHandle p = w.store.spawn(Pawn{5.0, ""});
    RechargeEnergyData recharge{.amount = 20.0};
    events::pawn::on_consume_energy(w, p, Payload(recharge));  // consume handler, recharge payload
    NoData none;
    events::pawn::on_recharge_energy(w, p, Payload(none));
    EXPECT_DOUBLE_EQ(w.store.get<Pawn>(p)->energy, 5.0);
    const EntityHandle rock = w.store.spawn(Position{0, 0, "A"});
    ConsumeEnergyData consume{.amount = 1.0};
    // The entity has no Pawn, and the handler must not create one in order to charge it.
    w.emit(Event::ConsumeEnergy, rock, consume);
    EXPECT_EQ(w.store.get<Pawn>(rock), nullptr);
}

// ---- Eyes ----

TEST(Eyes, ReportsRadiusOrLeavesPayloadAlone) {
    GameWorld w = upkeep_world();
    const EntityHandle seeing = w.store.spawn(Eyes{7});
    const EntityHandle blind = w.store.spawn(Position{0, 0, "A"});
    SenseCaps caps;
    w.emit(Event::GatherSenseCaps, seeing, caps);
    EXPECT_TRUE(caps.has_eyes);
    EXPECT_EQ(caps.radius_tiles, 7u);
    // A fresh payload, so that the zero radius and the false flag can't be left over from the
    // seeing entity.
    SenseCaps none;
    w.emit(Event::GatherSenseCaps, blind, none);
    EXPECT_FALSE(none.has_eyes);
    EXPECT_EQ(none.radius_tiles, 0u);
    // A payload of another type is not touched, even for an entity with Eyes.
    ConsumeEnergyData other{.amount = 3.0};
    events::eyes::on_gather_sense_caps(w, seeing, Payload(other));
    EXPECT_DOUBLE_EQ(other.amount, 3.0);
}

}  // namespace

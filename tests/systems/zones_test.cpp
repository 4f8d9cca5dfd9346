/*
 * Checks which tiles an owner's stockpiles cover, which crops, trees and items the zone steps
 * designate, and where forestry zones sow planting sites. Each test lays out zones and things in a
 * small world, calls a step directly and reads the result back from the store, so no tick gate is
 * involved. The haul and forestry steps also take a KeptWalks, which belongs to the fixture and is
 * passed again on later passes over the same world. Where zones overlap, the order in which they
 * were made matters.
 */
#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "systems/zones.hpp"
#include "base/limits.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/placed.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "jobs/jobs_fixture.hpp"
#include "jobs/tile_sets.hpp"
#include "log.hpp"
#include "steps_fixture.hpp"
#include "world/stockpile_index.hpp"
#include "world/actions.hpp"

namespace {

using namespace jobs_test;

// One row of a coverage case. The position is signed and the size unsigned, so a zone may start
// off the map and reach far past it.
struct ZoneSpec {
    const char* area;
    std::int32_t x, y;
    std::uint32_t width, height;
    const char* owner;  // null: no Owner at all
    ZoneType type = ZoneType::Stockpile;
};

TEST(OwnedStockpileCoverage, EveryTileOfTheOwnersStockpilesOnTheMap) {
    struct Case {
        const char* name;
        std::vector<ZoneSpec> zones;
        const char* owner;
        TileSet expected;
    };
    // tile_square takes its first and last tile, both included: a zone at (3, 4) of 2 by 3 tiles
    // covers (3, 4) to (4, 6). Clipping cuts to the map: a zone at (-2, -3) of 4 by 5 spans x
    // -2..1 and y -3..1, of which 0..1 remains on both axes.
    const Case cases[] = {
        {"one stockpile", {{"map_a", 3, 4, 2, 3, "ann"}}, "ann", tile_square("map_a", 3, 4, 4, 6)},
        {"two stockpiles in two areas",
         {{"map_a", 0, 0, 1, 1, "ann"}, {"map_b", 5, 5, 2, 1, "ann"}},
         "ann",
         joined(tile_square("map_a", 0, 0, 0, 0), tile_square("map_b", 5, 5, 6, 5))},
        {"overlapping stockpiles count each tile once",
         {{"map_a", 0, 0, 3, 3, "ann"}, {"map_a", 1, 1, 3, 3, "ann"}},
         "ann",
         joined(tile_square("map_a", 0, 0, 2, 2), tile_square("map_a", 1, 1, 3, 3))},
        {"another owner's stockpile", {{"map_a", 3, 4, 2, 3, "bob"}}, "ann", {}},
        {"owner ids are compared exactly", {{"map_a", 3, 4, 2, 3, "Ann"}}, "ann", {}},
        {"a zone of another type", {{"map_a", 3, 4, 2, 3, "ann", ZoneType::Haul}}, "ann", {}},
        {"a zone without owner is not the empty owner's", {{"map_a", 3, 4, 2, 3, nullptr}}, "", {}},
        {"the empty owner's zone", {{"map_a", 3, 4, 1, 1, ""}}, "", tile_square("map_a", 3, 4, 3, 4)},
        {"clipped at the left and top edges", {{"map_a", -2, -3, 4, 5, "ann"}}, "ann",
         tile_square("map_a", 0, 0, 1, 1)},
        {"clipped at the right and bottom edges", {{"map_a", 18, 19, 5, 5, "ann"}}, "ann",
         tile_square("map_a", 18, 19, 19, 19)},
        {"wholly off the map", {{"map_a", 25, 0, 5, 5, "ann"}}, "ann", {}},
        {"a zone 4,000,000,000 tiles wide costs no more than the map", {{"map_a", -10, 2, 4000000000u, 1, "ann"}},
         "ann", tile_square("map_a", 0, 2, 19, 2)},
        {"an area without a map has no tiles", {{"nowhere", 0, 0, 2, 2, "ann"}}, "ann", {}},
        {"a zone of width 0 covers nothing", {{"map_a", 3, 3, 0, 4, "ann"}}, "ann", {}},
    };
    for (const Case& c : cases) {
        // A new world for each case, so zones of one case cannot add tiles to the next.
        GameWorld w = seeing_world();
        w.cartographer().create_map("map_b", 20, 20);
        for (const ZoneSpec& z : c.zones) {
            const EntityHandle e = zone_at(w, z.area, z.x, z.y, z.width, z.height, z.type);
            if (z.owner) WorldInternals::insert_bare(w, e, Owner{z.owner});
        }
        EXPECT_EQ(world::stockpile_index::owned_coverage(w, c.owner), c.expected) << c.name;
    }
}

// ---- The zone steps ----

struct ZoneSteps : ::testing::Test {
    GameWorld w = seeing_world();
    // Must stay with the one world it was used on, so each test gets a new one along with its
    // world.
    systems::zones::KeptWalks walks;
    logging::Capture quiet;  // zone creation lines

    // Zones made earlier come first in query order, and the first zone holding a thing gives it
    // its owner, so the order of these calls is part of a test's setup.
    EntityHandle zone(const char* owner, ZoneType type, std::int32_t x, std::int32_t y, std::uint32_t width,
                      std::uint32_t height, bool replant = false) {
        const EntityHandle e = zone_at(w, "map_a", x, y, width, height, type);
        if (owner) w.insert(e, Owner{owner});
        if (replant) WorldInternals::edit<Zone>(w, e)->replant_trees = true;
        return e;
    }
    // Ripe and unripe crops carry the same Growable, so the flag in Harvestable is what decides
    // between them.
    EntityHandle crop(std::int32_t x, std::int32_t y, bool ripe = true) {
        return thing_at(w, x, y, "map_a", Harvestable{ripe, 20}, Growable{10.0, 10.0, 2, 3});
    }
    // Both parts are needed: a Haulable thing without an EntityType is passed over by the haul
    // step.
    EntityHandle item(std::int32_t x, std::int32_t y) {
        return thing_at(w, x, y, "map_a", EntityType("Log"), Haulable{});
    }
    // Returns a copy, or nothing when the entity has no designation, so a result can be kept while
    // the store changes.
    std::optional<Designated> designation(EntityHandle e) const {
        const Designated* d = w.store.get<Designated>(e);
        return d ? std::optional(*d) : std::nullopt;
    }
};

TEST_F(ZoneSteps, RipeCropsInAnOwnedHarvestZoneAreDesignatedByTheFirstZoneHoldingThem) {
    zone("ann", ZoneType::Harvest, 0, 0, 5, 5);
    zone("bob", ZoneType::Harvest, 3, 3, 5, 5);  // overlaps ann's: ann's comes first in query order
    zone(nullptr, ZoneType::Harvest, 10, 10, 5, 5);
    const EntityHandle in_ann = crop(1, 1);
    const EntityHandle overlap = crop(4, 4);
    // Ann's zone covers 0..4 and bob's 3..7 on both axes, so (4, 4) lies in both and (6, 6) in
    // bob's alone.
    const EntityHandle in_bob = crop(6, 6);
    const EntityHandle unripe = crop(2, 2, false);
    const EntityHandle outside = crop(18, 1);
    const EntityHandle unowned_zone = crop(11, 11);
    const EntityHandle taken = crop(0, 1);
    w.insert(taken, Designated{DesignationKind::Harvest, "carl"});
    // Emptied after the setup, so that what the set holds afterwards was put there by the step.
    // The check that taken is absent relies on this.
    WorldInternals::changed(w).clear();
    systems::zones::harvest_zone_system(w);
    EXPECT_EQ(designation(in_ann), (Designated{DesignationKind::Harvest, "ann"}));
    EXPECT_EQ(designation(overlap), (Designated{DesignationKind::Harvest, "ann"}));
    EXPECT_EQ(designation(in_bob), (Designated{DesignationKind::Harvest, "bob"}));
    for (EntityHandle e : {unripe, outside, unowned_zone}) EXPECT_FALSE(designation(e));
    EXPECT_EQ(designation(taken), (Designated{DesignationKind::Harvest, "carl"}));
    EXPECT_TRUE(WorldInternals::changed(w).contains(in_ann));
    EXPECT_FALSE(WorldInternals::changed(w).contains(taken));
}

TEST_F(ZoneSteps, LooseItemsInOwnedHarvestAndHaulZonesAreDesignatedForHauling) {
    zone("ann", ZoneType::Harvest, 0, 0, 5, 5);
    zone("bob", ZoneType::Haul, 10, 0, 5, 5);
    zone("carl", ZoneType::Stockpile, 2, 2, 2, 2);  // anybody's stockpile counts as stored
    const EntityHandle loose = item(0, 0);
    const EntityHandle hauled = item(12, 3);
    // (3, 3) lies in ann's harvest zone and also in carl's stockpile, which covers 2..3 on both
    // axes. Being stored wins, although the two owners differ.
    const EntityHandle stored = item(3, 3);
    const EntityHandle reserved = item(1, 0);
    w.insert(reserved, Reserved{"someone"});
    const EntityHandle designated = item(1, 1);
    // An existing designation is kept even when it is of another kind and by another owner.
    w.insert(designated, Designated{DesignationKind::Chop, "dora"});
    const EntityHandle outside = item(7, 7);
    const EntityHandle untyped = thing_at(w, 0, 2, "map_a", Haulable{});
    systems::zones::haul_zone_system(w, walks);
    EXPECT_EQ(designation(loose), (Designated{DesignationKind::Haul, "ann"}));
    EXPECT_EQ(designation(hauled), (Designated{DesignationKind::Haul, "bob"}));
    for (EntityHandle e : {stored, reserved, outside, untyped}) EXPECT_FALSE(designation(e));
    EXPECT_EQ(designation(designated), (Designated{DesignationKind::Chop, "dora"}));
}

TEST_F(ZoneSteps, ZonesReachingFarBeyondTheMapTestTheirTilesWithoutOverflow) {
    // x + width overflows 32 bits; the tile still lies inside when counted in 64 bits.
    zone("ann", ZoneType::Haul, 2147483000, 0, 4000000000u, 5);
    // Bob's zone runs from -2147483000 to 1852516999 and so holds x = 3. Ann's begins far to the
    // right, but with 32-bit unsigned arithmetic 3 - 2147483000 would wrap to 2147484299, which is
    // less than her width, and her zone, being first, would take the item.
    zone("bob", ZoneType::Haul, -2147483000, 0, 4000000000u, 5);
    const EntityHandle e = item(3, 3);
    systems::zones::haul_zone_system(w, walks);
    EXPECT_EQ(designation(e), (Designated{DesignationKind::Haul, "bob"}));
}

TEST_F(ZoneSteps, ForestryZonesDesignateReadyTreesAndLooseItems) {
    zone("ann", ZoneType::Forestry, 0, 0, 10, 10);
    // A choppable thing without a Growable has no growth to wait for and is ready at once.
    const EntityHandle wild = thing_at(w, 1, 1, "map_a", Choppable{100});
    // Growing trees of no known definition are never ready.
    const EntityHandle young = thing_at(w, 2, 1, "map_a", Choppable{100}, Growable{1.0, 20.0, 0, 3});
    const EntityHandle felled_by_bob = thing_at(w, 3, 1, "map_a", Choppable{100});
    w.insert(felled_by_bob, Designated{DesignationKind::Chop, "bob"});
    const EntityHandle outside = thing_at(w, 15, 15, "map_a", Choppable{100});
    const EntityHandle log = item(4, 4);
    // One pass does both jobs: it marks trees for chopping and loose items for hauling.
    systems::zones::forestry_zone_system(w, walks);
    EXPECT_EQ(designation(wild), (Designated{DesignationKind::Chop, "ann"}));
    EXPECT_FALSE(designation(young));
    EXPECT_EQ(designation(felled_by_bob), (Designated{DesignationKind::Chop, "bob"}));
    EXPECT_FALSE(designation(outside));
    EXPECT_EQ(designation(log), (Designated{DesignationKind::Haul, "ann"}));
}

}  // namespace

// ---- Forestry sowing, with the definitions it plants ----

namespace {

// The definition given to the sowing fixture's world. create_planting below asks for it by this
// name, so the two must agree.
EntityDef planted_tree() {
    EntityDef def = spawn_test::thing_def("PlantedTree");
    def.plantable = PlantableDef{{}, 40.0};
    def.growable = GrowableDef{20.0, {{0, 14}, {1, 14}}, std::nullopt};
    def.choppable = ChoppableDef{100};
    return def;
}

struct Sowing : ::testing::Test {
    GameWorld w = steps_test::world_with({planted_tree()});
    systems::zones::KeptWalks walks;
    logging::Capture quiet;

    // Reads the sites from the store on each call, so a test can call it again after another pass.
    std::vector<TilePos> sites() const {
        std::vector<TilePos> out;
        w.store.each<Position, BeingPlanted>(
            [&](EntityHandle, const Position& p, const BeingPlanted&) { out.emplace_back(p.x, p.y); });
        return out;
    }
};

TEST_F(Sowing, AReplantingFactionZoneGetsAtMostEightSitesOnThePatternTiles) {
    // The zone spans x 2..7 and y 3..8. Leaving out each third column and row keeps x 2, 3, 5, 6
    // and y 3, 4, 6, 7, which is 16 tiles, so the 8 sites come from the limit and not from a lack
    // of room.
    world::actions::create_zone(w, "ann", "map_a", 2, 3, 6, 6, ZoneType::Forestry, true);
    systems::zones::forestry_zone_system(w, walks);
    const auto placed = sites();
    EXPECT_EQ(placed.size(), 8u);
    for (const auto& [x, y] : placed) {
        EXPECT_NE((x - 2) % 3, 2) << x;
        EXPECT_NE((y - 3) % 3, 2) << y;
    }
    // Full: the next pass sows nothing more.
    systems::zones::forestry_zone_system(w, walks);
    EXPECT_EQ(sites().size(), 8u);
}

TEST_F(Sowing, ZonesThatDoNotReplantOrBelongToNoFactionAreNotSown) {
    world::actions::create_zone(w, "ann", "map_a", 0, 0, 6, 6, ZoneType::Forestry, false);
    // Built by hand, this zone has an owner and the replant flag but no faction behind it. Ann's
    // zone above is the opposite case: made through create_zone, but with replanting off.
    const EntityHandle no_faction = jobs_test::zone_at(w, "map_a", 10, 10, 6, 6, ZoneType::Forestry);
    w.insert(no_faction, Owner{"bob"});
    WorldInternals::edit<Zone>(w, no_faction)->replant_trees = true;
    systems::zones::forestry_zone_system(w, walks);
    EXPECT_TRUE(sites().empty());
}

TEST_F(Sowing, TheOwnersOtherZonesStayFreeAndAHugeZoneIsSownOnTheMapOnly) {
    world::actions::create_zone(w, "ann", "map_a", 0, 0, 3, 20, ZoneType::Stockpile, false);
    // The zone holds 4 * 10^18 tiles, so the step has to keep to the part that lies on the map.
    // Ann's stockpile fills columns 0..2 of it, which is why the sites must start at x = 3 or
    // later.
    world::actions::create_zone(w, "ann", "map_a", -1000, -1000, 2000000000u, 2000000000u, ZoneType::Forestry, true);
    systems::zones::forestry_zone_system(w, walks);
    const auto placed = sites();
    EXPECT_EQ(placed.size(), 8u);
    for (const auto& [x, y] : placed) {
        EXPECT_GE(x, 3);
        EXPECT_LT(x, 20);
        EXPECT_GE(y, 0);
        EXPECT_LT(y, 20);
    }
}

// While the world holds its bound of placed things a replanting zone sows nothing, and it sows again
// once there is room: as many sites as the room allows, then up to its limit.
TEST_F(Sowing, NothingIsSownWhileTheWorldHoldsItsBoundOfPlacedThings) {
    world::actions::create_zone(w, "ann", "map_a", 2, 3, 6, 6, ZoneType::Forestry, true);
    // The filler zones have no Position and no Owner. They use up the budget of placed things but
    // cover no tile, so they cannot affect where sites go.
    std::vector<EntityHandle> filler;
    while (world::placed::placed_things(w) < base::limits::kMaxPlacedThings) filler.push_back(w.store.spawn(Zone{ZoneType::Haul, 1, 1, false}));
    systems::zones::forestry_zone_system(w, walks);
    EXPECT_TRUE(sites().empty());

    // Taking the Zone part off an entity is enough to free its place in the budget. Three freed
    // places allow three sites.
    for (int i = 0; i < 3; ++i) {
        w.remove<Zone>(filler.back());
        filler.pop_back();
    }
    systems::zones::forestry_zone_system(w, walks);
    EXPECT_EQ(sites().size(), 3u);
    // The sites count as placed things themselves, so the three new ones fill the budget again.
    EXPECT_TRUE(world::placed::budget_spent(w));

    // Now there is room for ten more, but only five are sown: 3 + 5 reaches the limit of 8.
    for (int i = 0; i < 10; ++i) {
        w.remove<Zone>(filler.back());
        filler.pop_back();
    }
    systems::zones::forestry_zone_system(w, walks);
    EXPECT_EQ(sites().size(), 8u);
}

// Sown sites are the area's planting sites: a zone sows only as many as the area's bound leaves room
// for, whoever placed the others, and none in an area at its bound.
TEST_F(Sowing, AZoneSowsNoPastTheAreasBoundOfPlantingSites) {
    const EntityHandle bob = world::faction::find_or_create_faction(w, "bob", "bob");
    // Leaves room for exactly three sites. The 3 is added on the left because subtracting it from
    // an unsigned bound could wrap. The plantings share tile (19, 19), which lies outside both of
    // ann's zones.
    for (std::size_t i = 0; i + 3 < base::limits::kMaxPlantingSitesPerArea; ++i) {
        ASSERT_TRUE(world::actions::create_planting(w, bob, "map_a", "PlantedTree", 19, 19).ok());
    }
    world::actions::create_zone(w, "ann", "map_a", 2, 3, 6, 6, ZoneType::Forestry, true);
    // Two zones compete for the three free places, so the bound must also hold between zones sown
    // in the same pass.
    world::actions::create_zone(w, "ann", "map_a", 10, 10, 6, 6, ZoneType::Forestry, true);
    systems::zones::forestry_zone_system(w, walks);
    EXPECT_EQ(sites().size(), base::limits::kMaxPlantingSitesPerArea);
    systems::zones::forestry_zone_system(w, walks);
    EXPECT_EQ(sites().size(), base::limits::kMaxPlantingSitesPerArea);
    std::size_t anns = 0;
    w.store.each<BeingPlanted, Owner>([&](EntityHandle, const BeingPlanted&, const Owner& o) { anns += o.id == "ann"; });
    // Three for both zones together, not three for each.
    EXPECT_EQ(anns, 3u);
}

// A map larger than the zone steps keep grids over (only a save made by hand holds one) is sown by
// the same rules: the same sites as on a small map, the owner's other zones kept free, up to the
// limit and no more on the next pass.
TEST_F(Sowing, AHugeMapIsSownAsASmallOne) {
    // 1,100,000 tiles, against the small map's 20 by 20.
    w.cartographer().create_map("map_huge", 1100, 1000);
    for (const char* area : {"map_a", "map_huge"}) {
        world::actions::create_zone(w, "ann", area, 2, 3, 2, 6, ZoneType::Stockpile, false);
        // Ten zones on the same rectangle end up with 8 sites together, not 8 each. Tiles are not
        // what runs out: 36 fit the pattern and the stockpile takes 8 of them, which leaves 28.
        for (int i = 0; i < 10; ++i) world::actions::create_zone(w, "ann", area, 2, 3, 9, 9, ZoneType::Forestry, true);
    }
    systems::zones::forestry_zone_system(w, walks);
    // The second pass must add nothing on either map.
    systems::zones::forestry_zone_system(w, walks);
    std::vector<TilePos> small, huge;
    w.store.each<Position, BeingPlanted>([&](EntityHandle, const Position& p, const BeingPlanted&) {
        (p.area == "map_a" ? small : huge).emplace_back(p.x, p.y);
    });
    EXPECT_EQ(small.size(), 8u);
    // Compares the order as well as the tiles, so both maps must be sown in the same sequence.
    EXPECT_EQ(huge, small);
    // The stockpile covers columns 2 and 3 in rows 3..8, so the sites begin at column 4.
    for (const auto& [x, y] : small) EXPECT_GE(x, 4);
}

}  // namespace

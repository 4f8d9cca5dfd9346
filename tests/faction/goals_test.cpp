/*
 * Checks what a faction reads about its own holdings in one area: buildings, stocked items, the
 * gates built on those readings, and zone rectangles. Each test places entities and zones with the
 * fixture's helpers, then queries faction::goals by owner and area name. Most cases mix in near
 * misses that differ in one respect, such as owner, area, type or tile, to pin down which of them
 * count.
 */
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "faction/goals.hpp"
#include "world/stockpile_index.hpp"

#include <gtest/gtest.h>

#include "faction_fixture.hpp"

namespace {

using namespace faction_test;
using faction::goals::GateEvaluation;
using faction::goals::SensorReading;

// GoogleTest builds a new object for each test, so every test starts from its own empty map and
// faction.
class GoalsTest : public ::testing::Test, protected FactionWorld {};

TEST_F(GoalsTest, ABlueprintCountsAsBuilt) {
    SensorDef built = sensor("built_count", 1);
    built.building = "Workbench";
    // A reading pairs the count with whether it reaches the sensor's target, here 0 against 1.
    EXPECT_EQ(faction::goals::read_sensor(world, "camp", kArea, built), (SensorReading{0, false}));
    EntityHandle blueprint = owned("Workbench", 5, 5, "camp");
    world.insert(blueprint, UnderConstruction{});
    EXPECT_EQ(faction::goals::read_sensor(world, "camp", kArea, built), (SensorReading{1, true}));
    // Another owner's, another area's and another definition's entities count nothing.
    owned("Workbench", 8, 5, "rival");
    // Same tile, owner and definition as the counted blueprint, so the area alone keeps it out.
    owned("Workbench", 5, 5, "camp", "map_elsewhere");
    owned("Tree", 9, 9, "camp");
    EXPECT_EQ(faction::goals::count_faction_buildings(world, "camp", kArea, "Workbench"), 1u);
}

TEST_F(GoalsTest, StockpileCountsFoodOnTheFactionsOwnStockpiles) {
    SensorDef food = sensor("stockpile_count", 6);  // no item: food
    EXPECT_EQ(faction::goals::read_sensor(world, "camp", kArea, food), (SensorReading{0, false}));

    // Covers x and y from 10 to 13, so (13, 13) is the last tile inside.
    zone(ZoneType::Stockpile, 10, 10, 4, 4);
    EntityHandle stack = owned("Berry", 10, 10, "someone");  // the items' owner plays no part
    WorldInternals::edit<ItemStack>(world, stack)->count = 5;
    EntityHandle single = thing("Berry", 13, 13);
    // Without an ItemStack an item counts as one, giving 5 + 1 = 6, exactly the target.
    world.remove<ItemStack>(single);
    thing("Berry", 14, 13);  // one tile outside the stockpile
    thing("Log", 11, 11);    // not food
    EXPECT_EQ(faction::goals::read_sensor(world, "camp", kArea, food), (SensorReading{6, true}));

    SensorDef logs = sensor("stockpile_count", 2);
    logs.item = "Log";
    EXPECT_EQ(faction::goals::read_sensor(world, "camp", kArea, logs), (SensorReading{1, false}));
}

TEST_F(GoalsTest, AnotherOwnersStockpileCountsNothing) {
    zone(ZoneType::Stockpile, 10, 10, 4, 4, "rival");
    zone(ZoneType::Harvest, 10, 10, 4, 4);  // the faction's, but not a stockpile
    // Has no Owner component, yet placed() enters it in the area index, so the listing below finds
    // it along with the rival's.
    placed(world.store.spawn(Position{10, 10, kArea}, Zone{ZoneType::Stockpile, 4, 4, false}));  // nobody's
    thing("Berry", 11, 11);
    EXPECT_EQ(faction::goals::stock_count(world, "camp", kArea, "Edible"), 0u);
    // Every stockpile of the area is listed, whoever owns it.
    EXPECT_EQ(world::stockpile_index::stockpiles_in(world, kArea).size(), 2u);
}

TEST_F(GoalsTest, StockCountSaturates) {
    zone(ZoneType::Stockpile, 0, 0, 2, 1);
    // The two counts add up to 0x180000000, which would wrap to 0x80000000 in 32 bits; the result
    // must stop at the maximum instead.
    for (int x = 0; x < 2; ++x) WorldInternals::edit<ItemStack>(world, thing("Log", x, 0))->count = 0xC0000000u;
    EXPECT_EQ(faction::goals::stock_count(world, "camp", kArea, "Log"), UINT32_MAX);
}

TEST_F(GoalsTest, AStockpileReachingPastTheCoordinateRangeHoldsItsFarTiles) {
    // The right edge lies beyond the int32 range, so a 32-bit sum of x and width would wrap and
    // lose the log on the second tile.
    zone(ZoneType::Stockpile, INT32_MAX - 1, 0, UINT32_MAX, 1);
    thing("Log", INT32_MAX, 0);
    EXPECT_EQ(faction::goals::stock_count(world, "camp", kArea, "Log"), 1u);
}

TEST_F(GoalsTest, GateModes) {
    DirectiveDef d = directive("ensure_craft");
    // A directive without sensors yields no evaluation at all, which is distinct from a passed
    // gate.
    EXPECT_EQ(faction::goals::evaluate_gate(world, "camp", kArea, d), std::nullopt);

    d.sensors = {sensor("stockpile_count", 0), sensor("stockpile_count", 3)};
    // A target of 0 is met even by nothing; "all" (the default) needs both.
    EXPECT_EQ(faction::goals::evaluate_gate(world, "camp", kArea, d),
              (GateEvaluation{{{0, true}, {0, false}}, false}));
    d.gate_mode = "any";
    EXPECT_TRUE(faction::goals::evaluate_gate(world, "camp", kArea, d)->passed);
    // Nothing is in stock, so 0 misses both targets and "any" fails too.
    d.sensors = {sensor("stockpile_count", 1), sensor("stockpile_count", 3)};
    EXPECT_EQ(faction::goals::evaluate_gate(world, "camp", kArea, d),
              (GateEvaluation{{{0, false}, {0, false}}, false}));
    d.gate_mode = "all";
    d.sensors = {sensor("stockpile_count", 0)};
    EXPECT_TRUE(faction::goals::evaluate_gate(world, "camp", kArea, d)->passed);
}

TEST_F(GoalsTest, ZoneRectanglesByOwnerAreaAndType) {
    zone(ZoneType::Stockpile, 1, 2, 3, 4);
    zone(ZoneType::Forestry, 5, 6, 7, 8);
    zone(ZoneType::Harvest, 9, 9, 1, 1, "rival");
    zone(ZoneType::Harvest, 9, 9, 1, 1, "camp", "map_elsewhere");
    using faction::goals::ZoneTypeFilter;
    // The vectors compare in order, so the rectangles must come back in the order the zones were
    // created.
    EXPECT_EQ(faction::goals::faction_owned_zone_rects(world, "camp", kArea),
              (std::vector<TileRect>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    // The rival's Harvest zone passes the type filter but is still dropped by its owner.
    EXPECT_EQ(faction::goals::faction_owned_zone_rects_filtered(world, "camp", kArea,
                                                                ZoneTypeFilter::every_type_but(ZoneType::Forestry)),
              (std::vector<TileRect>{{1, 2, 3, 4}}));
}

}  // namespace

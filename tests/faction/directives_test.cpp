#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "faction/directives.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "faction/planner.hpp"
#include "faction_fixture.hpp"
#include "log.hpp"

namespace {

using namespace faction_test;
using Lines = std::vector<std::string>;

class DirectivesTest : public ::testing::Test, protected FactionWorld {
protected:
    // Runs the directive of a goal in `area` around the camp centre, gated by its own sensors.
    WorkOrder run(const DirectiveDef& d, std::int32_t cx = 10, std::int32_t cy = 10, std::string area = kArea) {
        const FactionGoal goal = FactionGoal::make("Goal", area);
        const auto gate = faction::goals::evaluate_gate(world, "camp", area, d);
        return faction::directives::run_directive(world, faction, "camp", goal, gate, cx, cy, d);
    }
    static DirectiveDef zone_directive(std::string type, std::optional<std::string> placement = std::nullopt) {
        DirectiveDef d = directive("ensure_zone");
        d.zone_type = std::move(type);
        d.placement = std::move(placement);
        return d;
    }
    static DirectiveDef crop(std::string placement, std::string plant = "BerryBush") {
        DirectiveDef d = directive("ensure_crop");
        d.plant = std::move(plant);
        d.placement = std::move(placement);
        return d;
    }
    // The tiles of the faction's planting sites of `plant`, relative to (x0, y0).
    std::set<std::pair<int, int>> sites(const std::string& plant, int x0 = 0, int y0 = 0) {
        std::set<std::pair<int, int>> out;
        world.store.each<Position, BeingPlanted, EntityType>(
            [&](EntityHandle, const Position& p, const BeingPlanted&, const EntityType& t) {
                if (t == plant) out.emplace(p.x - x0, p.y - y0);
            });
        return out;
    }
    static std::set<std::pair<int, int>> offsets(std::initializer_list<int> cols, std::initializer_list<int> rows) {
        std::set<std::pair<int, int>> out;
        for (int y : rows)
            for (int x : cols) out.emplace(x, y);
        return out;
    }
    std::string id(EntityHandle e) { return *world.id_of(e); }
};

// ---- ensure_zone ----

TEST_F(DirectivesTest, ZoneAtTheCampCentreThenReused) {
    logging::Capture cap;
    const WorkOrder first = run(zone_directive("Stockpile"));
    const auto found = faction::directives::faction_owned_zone(world, "camp", kArea, ZoneType::Stockpile);
    ASSERT_TRUE(found);
    EXPECT_EQ(first, done("ensure_zone:Stockpile", found->first));
    EXPECT_EQ(found->second, (TileRect{10, 10, 4, 4}));
    EXPECT_EQ(cap.lines(), Lines{"[faction] 'camp' established Stockpile zone in 'map_camp' at (10, 10, 4, 4)"});

    EntityHandle zone = *world.entity_by_id(found->first);
    EXPECT_EQ(*world.store.get<Zone>(zone), (Zone{ZoneType::Stockpile, 4, 4, false}));
    EXPECT_EQ(*world.store.get<Render>(zone), (Render{0, 0, 1, 1, 0}));
    EXPECT_EQ(world.store.get<Owner>(zone)->id, "camp");
    EXPECT_EQ(world.store.get<FactionMember>(zone)->faction, faction);
    EXPECT_TRUE(WorldInternals::changed(world).contains(zone));

    cap.clear();
    const std::size_t entities = world.store.size();
    EXPECT_EQ(run(zone_directive("Stockpile")), first);
    EXPECT_EQ(world.store.size(), entities);
    EXPECT_TRUE(cap.lines().empty());
}

TEST_F(DirectivesTest, ZonesOfTheFactionKeepApartAndTakeTheirSize) {
    run(zone_directive("Stockpile"));
    DirectiveDef harvest = zone_directive("Harvest", "near_camp");
    harvest.size = U32Pair{6, 6};
    run(harvest);
    // The 6 x 6 rectangle first fits on the ring of radius 4, at the right end of its top row.
    EXPECT_EQ(faction::directives::faction_owned_zone(world, "camp", kArea, ZoneType::Harvest)->second,
              (TileRect{14, 6, 6, 6}));
    // Another owner's zone is neither reused nor kept clear of.
    zone(ZoneType::Haul, 0, 0, 48, 36, "rival");
    run(zone_directive("Haul"));
    EXPECT_EQ(faction::directives::faction_owned_zone(world, "camp", kArea, ZoneType::Haul)->second,
              (TileRect{6, 6, 4, 4}));
}

TEST_F(DirectivesTest, MapWideZone) {
    world.cartographer().create_map("map_small", 20, 9);
    run(zone_directive("Haul", "map_wide"), 3, 3, "map_small");
    EXPECT_EQ(faction::directives::faction_owned_zone(world, "camp", "map_small", ZoneType::Haul)->second,
              (TileRect{0, 0, 20, 9}));
}

TEST_F(DirectivesTest, MapWideZoneWithoutAMap) {
    logging::Capture cap;
    run(zone_directive("Haul", "map_wide"), 3, 3, "map_none");
    EXPECT_EQ(faction::directives::faction_owned_zone(world, "camp", "map_none", ZoneType::Haul)->second,
              (TileRect{0, 0, 48, 36}));
    EXPECT_EQ(cap.lines(), Lines{"[faction] 'camp' established Haul zone in 'map_none' at (0, 0, 48, 36)"});
    // Near the camp without a map nothing fits (every tile blocks), so the centre is used as it is.
    run(zone_directive("Stockpile"), 3, 3, "map_none");
    EXPECT_EQ(faction::directives::faction_owned_zone(world, "camp", "map_none", ZoneType::Stockpile)->second,
              (TileRect{3, 3, 4, 4}));
}

// ---- ensure_build ----

TEST_F(DirectivesTest, BuildPlacesOneBlueprint) {
    DirectiveDef build = directive("ensure_build");
    build.building = "Workbench";
    zone(ZoneType::Stockpile, 10, 10, 4, 4);
    logging::Capture cap;
    const WorkOrder placed = run(build);
    auto blueprints = world.store.query<UnderConstruction>();
    ASSERT_EQ(blueprints.size(), 1u);
    const EntityHandle bp = blueprints[0];
    EXPECT_EQ(placed, done("ensure_build:Workbench", id(bp)));
    // The 2 x 1 footprint keeps off the stockpile: the ring of radius 1 from its top-left position.
    EXPECT_EQ(*world.store.get<Position>(bp), (Position{9, 9, kArea}));
    EXPECT_EQ(cap.lines(), Lines{"[faction] 'camp' placed Workbench blueprint at (9,9) in 'map_camp'"});
    EXPECT_EQ(world.store.get<Render>(bp)->sprite_x, 28u);
    EXPECT_EQ(world.store.get<Render>(bp)->sprite_y, 2u);
    EXPECT_EQ(world.store.get<Name>(bp)->full, "Workbench (building)");
    EXPECT_EQ(world.store.get<Name>(bp)->first, "Workbench");
    EXPECT_EQ(*world.store.get<UnderConstruction>(bp),
              (UnderConstruction{0.0, {{EntityType("Log"), 4}, {EntityType("Stone"), 1}}}));
    EXPECT_EQ(world.store.get<Owner>(bp)->id, "camp");
    EXPECT_EQ(world.store.get<FactionMember>(bp)->faction, faction);
    EXPECT_FALSE(world.store.has<Workshop>(bp));
    EXPECT_TRUE(WorldInternals::changed(world).contains(bp));

    // While the blueprint stands, it counts as the building.
    EXPECT_EQ(run(build), done("ensure_build:Workbench", "already exists"));
    EXPECT_EQ(world.store.query<UnderConstruction>().size(), 1u);
}

TEST_F(DirectivesTest, BuildThatFitsNowhereGoesToTheClampedCentre) {
    DirectiveDef build = directive("ensure_build");
    build.building = "Workbench";
    zone(ZoneType::Haul, 0, 0, 48, 36);  // the faction's own zones cover the whole map
    run(build, 60, -5);
    auto blueprints = world.store.query<UnderConstruction>();
    ASSERT_EQ(blueprints.size(), 1u);
    EXPECT_EQ(*world.store.get<Position>(blueprints[0]), (Position{46, 0, kArea}));
}

TEST_F(DirectivesTest, APlantableBuildingIsNotPlaced) {
    DirectiveDef build = directive("ensure_build");
    build.building = "Hedge";
    const std::size_t entities = world.store.size();
    EXPECT_EQ(run(build), blocked("ensure_build:Hedge", "'Hedge' is planted via the plant menu, not construction"));
    EXPECT_EQ(world.store.size(), entities);
}

// ---- ensure_crop ----

TEST_F(DirectivesTest, FarmPlotCellsThenNothingMore) {
    logging::Capture cap;
    EXPECT_EQ(run(crop("farm_plot")), done("ensure_crop:BerryBush", "16/16 live (+16)"));
    EXPECT_EQ(sites("BerryBush", 10, 10), offsets({0, 1, 3, 4}, {0, 1, 3, 4}));
    ASSERT_FALSE(cap.lines().empty());
    EXPECT_EQ(cap.lines().back(), "[faction] 'camp' sowed 16 BerryBush in farm plot (10, 10, 5, 5) (16/16)");
    EXPECT_EQ(world.store.get<PlannerState>(faction)->farm_plots,
              (std::vector<FarmPlot>{{kArea, "BerryBush", {10, 10, 5, 5}}}));
    cap.clear();
    EXPECT_EQ(run(crop("farm_plot"), 30, 20), done("ensure_crop:BerryBush", "16/16 live (+0)"));
    EXPECT_TRUE(cap.lines().empty());
}

TEST_F(DirectivesTest, PlantCapAndPlotSize) {
    DirectiveDef d = crop("farm_plot");
    d.max_plants = 3;
    EXPECT_EQ(run(d), done("ensure_crop:BerryBush", "3/3 live (+3)"));
    EXPECT_EQ(sites("BerryBush", 10, 10), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {3, 0}}));

    DirectiveDef wide = crop("farm_plot", "PlantedTree");
    wide.plot_size = U32Pair{7, 2};  // plot cells: columns 0, 1, 3, 4, 6 of rows 0 and 1
    wide.max_plants.reset();
    // Far from the first plot: any plant of the faction in a plot counts towards its limit.
    EXPECT_EQ(run(wide, 30, 30), done("ensure_crop:PlantedTree", "10/10 live (+10)"));
    EXPECT_EQ(sites("PlantedTree", 30, 30), offsets({0, 1, 3, 4, 6}, {0, 1}));
    DirectiveDef none = crop("farm_plot", "Hedge");
    none.plot_size = U32Pair{0, 5};
    EXPECT_EQ(run(none), done("ensure_crop:Hedge", "0/0 live (+0)"));
}

TEST_F(DirectivesTest, FarmPlotSkipsBlockedOccupiedAndExcludedTiles) {
    world.cartographer().insert_blocked(kArea, 10, 10);
    owned("BerryBush", 11, 10, "camp");           // an owned growing plant: counts, and keeps its tile
    world.insert(owned("BerryBush", 13, 10, "rival"), BeingPlanted{});  // another owner's
    EXPECT_EQ(run(crop("farm_plot")), done("ensure_crop:BerryBush", "16/16 live (+15)"));
    EXPECT_FALSE(sites("BerryBush").contains({10, 10}));
    EXPECT_FALSE(sites("BerryBush").contains({11, 10}));
}

TEST_F(DirectivesTest, CropGateHeldStillReportsTheLiveCount) {
    zone(ZoneType::Stockpile, 0, 0, 2, 2);
    thing("Berry", 0, 0);
    DirectiveDef d = crop("farm_plot");
    d.sensors = {sensor("stockpile_count", 1)};
    EXPECT_EQ(run(d), done("ensure_crop:BerryBush", "0/16 live (+0)"));
    // The plot is chosen and remembered all the same.
    EXPECT_EQ(world.store.get<PlannerState>(faction)->farm_plots.size(), 1u);
    d.gate = "always";
    EXPECT_EQ(run(d), done("ensure_crop:BerryBush", "16/16 live (+16)"));
}

TEST_F(DirectivesTest, HarvestZoneCrop) {
    EXPECT_EQ(run(crop("in_harvest_zone")),
              blocked("ensure_crop:BerryBush", "no faction-owned Harvest zone (create it before ensure_crop)"));
    EXPECT_TRUE(world.store.get<PlannerState>(faction)->farm_plots.empty());

    zone(ZoneType::Harvest, 20, 5, 6, 6);
    zone(ZoneType::Stockpile, 20, 5, 1, 6);  // inside the Harvest zone, and kept clear
    DirectiveDef d = crop("in_harvest_zone");
    d.max_plants = 40;
    EXPECT_EQ(run(d), done("ensure_crop:BerryBush", "16/40 live (+16)"));
    // The plot lies inside the Harvest zone and off the stockpile: on the ring of radius 11.
    EXPECT_EQ(world.store.get<PlannerState>(faction)->farm_plots,
              (std::vector<FarmPlot>{{kArea, "BerryBush", {21, 5, 5, 5}}}));
    // A farm plot is one per (area, plant), shared by both placements.
    EXPECT_EQ(run(crop("farm_plot")), done("ensure_crop:BerryBush", "16/16 live (+0)"));
}

TEST_F(DirectivesTest, HarvestZoneCropSowsOnlyInsideTheZone) {
    zone(ZoneType::Harvest, 20, 5, 6, 6);
    zone(ZoneType::Stockpile, 20, 5, 1, 6);
    // A plot remembered before the zones moved reaches out of the Harvest zone and over the stockpile.
    world.store.get<PlannerState>(faction)->farm_plots.push_back(FarmPlot{kArea, "BerryBush", {18, 5, 5, 5}});
    EXPECT_EQ(run(crop("in_harvest_zone")), done("ensure_crop:BerryBush", "8/16 live (+8)"));
    EXPECT_EQ(sites("BerryBush", 18, 5), offsets({3, 4}, {0, 1, 3, 4}));
}

TEST_F(DirectivesTest, ForestryZoneCrop) {
    DirectiveDef d = crop("in_forestry_zone", "PlantedTree");
    d.max_plants = 8;
    EXPECT_EQ(run(d),
              blocked("ensure_crop:PlantedTree", "no faction-owned Forestry zone (create it before ensure_crop)"));
    zone(ZoneType::Forestry, 30, 20, 6, 6);
    zone(ZoneType::Stockpile, 30, 20, 1, 1);
    logging::Capture cap;
    EXPECT_EQ(run(d), done("ensure_crop:PlantedTree", "8/8 live (+8)"));
    EXPECT_EQ(sites("PlantedTree", 30, 20),
              (std::set<std::pair<int, int>>{{1, 0}, {3, 0}, {4, 0}, {0, 1}, {1, 1}, {3, 1}, {4, 1}, {0, 3}}));
    EXPECT_EQ(cap.lines().back(), "[faction] 'camp' sowed 8 PlantedTree in forestry zone (30, 20, 6, 6) (8/8)");
    EXPECT_TRUE(world.store.get<PlannerState>(faction)->farm_plots.empty());
    EXPECT_EQ(run(d), done("ensure_crop:PlantedTree", "8/8 live (+0)"));
}

TEST_F(DirectivesTest, AHugePlotIsWalkedOnlyWhereTheMapIs) {
    DirectiveDef d = crop("farm_plot");
    d.plot_size = U32Pair{0x7fffffff, 0x7fffffff};  // the largest sides the sowing walk reads as sides
    d.max_plants = 5;
    // Nothing that big fits, so the plot's corner is the centre held inside the map: (0, 0).
    EXPECT_EQ(run(d), done("ensure_crop:BerryBush", "5/5 live (+5)"));
    EXPECT_EQ(sites("BerryBush"), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {3, 0}, {4, 0}, {6, 0}}));
    d.max_plants.reset();  // the plot cells of the whole rectangle, held at the 32-bit limit
    // Every plot cell of the map is sown: 32 columns by 24 rows.
    EXPECT_EQ(run(d).detail, "768/4294967295 live (+763)");

    // Sides past the 32-bit signed range read as below 1: such a plot holds nothing and gets nothing.
    DirectiveDef wrapped = crop("farm_plot", "PlantedTree");
    wrapped.plot_size = U32Pair{UINT32_MAX, 5};
    wrapped.max_plants = 5;
    EXPECT_EQ(run(wrapped), done("ensure_crop:PlantedTree", "0/5 live (+0)"));
}

TEST_F(DirectivesTest, ARememberedPlotOffTheMapKeepsItsPattern) {
    // A plot remembered from a larger map: its corner lies off this map; the pattern keeps its phase.
    world.store.get<PlannerState>(faction)->farm_plots.push_back(FarmPlot{kArea, "BerryBush", {-1, -1, 5, 5}});
    EXPECT_EQ(run(crop("farm_plot")), done("ensure_crop:BerryBush", "9/16 live (+9)"));
    EXPECT_EQ(sites("BerryBush"), offsets({0, 2, 3}, {0, 2, 3}));
}

// ---- ensure_craft ----

TEST_F(DirectivesTest, CraftQueuesAtTheFirstWorkshopOfTheFaction) {
    DirectiveDef d = directive("ensure_craft");
    d.recipe = "planks";
    d.workshop = "carpentry";
    EXPECT_EQ(run(d), blocked("ensure_craft:planks", "no faction-owned carpentry in 'map_camp'"));
    owned("Workbench", 1, 1, "rival");
    owned("Workbench", 1, 1, "camp", "map_elsewhere");
    EntityHandle bench = owned("Workbench", 4, 4, "camp");
    EntityHandle second = owned("Workbench", 8, 4, "camp");
    EXPECT_EQ(run(d), done("ensure_craft:planks", "queued"));
    EXPECT_EQ(world.store.get<WorkshopState>(bench)->queue, (std::vector<std::string>{"planks"}));
    EXPECT_EQ(world.store.get<Workshop>(bench)->queue_count, 1u);
    EXPECT_TRUE(WorldInternals::changed(world).contains(bench));

    // Already queued (by the player, say): left as it is; the second workshop is never used.
    WorldInternals::edit<WorkshopState>(world, bench)->queue = {"chairs", "planks"};
    EXPECT_EQ(run(d), done("ensure_craft:planks", "already queued"));
    EXPECT_EQ(world.store.get<WorkshopState>(bench)->queue, (std::vector<std::string>{"chairs", "planks"}));
    EXPECT_EQ(world.store.get<Workshop>(bench)->queue_count, 2u);
    EXPECT_TRUE(world.store.get<WorkshopState>(second)->queue.empty());

    world.remove<WorkshopState>(bench);
    EXPECT_EQ(run(d), blocked("ensure_craft:planks", "Entity has no workshop state"));
}

TEST_F(DirectivesTest, CraftGate) {
    DirectiveDef d = directive("ensure_craft");
    d.recipe = "planks";
    d.workshop = "carpentry";
    d.sensors = {sensor("stockpile_count", 0)};
    EXPECT_EQ(run(d), done("ensure_craft:planks", "satisfied"));
    d.gate = "always";
    EXPECT_EQ(run(d), blocked("ensure_craft:planks", "no faction-owned carpentry in 'map_camp'"));
}

// ---- ensure_designation ----

TEST_F(DirectivesTest, DesignationCapNearestFirst) {
    DirectiveDef d = directive("ensure_designation");
    d.designation = "Chop";
    d.radius = 5;
    std::vector<EntityHandle> trees;
    // Ten trees at Chebyshev distances 5, 4, ..., 1 and again, spawned farthest first.
    for (int i = 0; i < 10; ++i) trees.push_back(thing("Tree", 10 + 5 - i % 5, 10 - (i >= 5 ? 1 : 0)));
    thing("Tree", 16, 10);                               // out of the radius
    thing("Rocks", 11, 10);                              // not choppable
    world.insert(thing("Tree", 10, 11), Designated{DesignationKind::Chop, "rival"});  // already designated
    logging::Capture cap;
    EXPECT_EQ(run(d), done("ensure_designation:Chop", "+6 this pass (cap 6)"));
    EXPECT_EQ(cap.lines(), Lines{"[faction] 'camp' designated 6 Chop targets near camp in 'map_camp'"});
    std::set<int> designated;
    for (int i = 0; i < 10; ++i) {
        if (const auto* des = WorldInternals::edit<Designated>(world, trees[i])) {
            EXPECT_EQ(*des, (Designated{DesignationKind::Chop, "camp"}));
            EXPECT_TRUE(WorldInternals::changed(world).contains(trees[i]));
            designated.insert(i);
        }
    }
    // Distances 1, 1, 2, 2, 3, 3: ties in query order.
    EXPECT_EQ(designated, (std::set<int>{2, 3, 4, 7, 8, 9}));
    EXPECT_EQ(run(d), done("ensure_designation:Chop", "+4 this pass (cap 6)"));
    cap.clear();
    EXPECT_EQ(run(d), done("ensure_designation:Chop", "+0 this pass (cap 6)"));
    EXPECT_TRUE(cap.lines().empty());

    DirectiveDef mine = directive("ensure_designation");
    mine.designation = "Mine";
    mine.radius = 1;
    mine.max_targets = 0;
    EXPECT_EQ(run(mine), done("ensure_designation:Mine", "+0 this pass (cap 0)"));
    mine.max_targets = 9;
    EXPECT_EQ(run(mine), done("ensure_designation:Mine", "+1 this pass (cap 9)"));
    mine.sensors = {sensor("stockpile_count", 0)};
    EXPECT_EQ(run(mine), done("ensure_designation:Mine", "satisfied"));
}

TEST_F(DirectivesTest, DesignationDistancesDoNotWrap) {
    DirectiveDef d = directive("ensure_designation");
    d.designation = "Chop";
    d.radius = 3;
    thing("Tree", INT32_MIN, 0);
    EXPECT_EQ(run(d, INT32_MAX, 0), done("ensure_designation:Chop", "+0 this pass (cap 6)"));
}

}  // namespace

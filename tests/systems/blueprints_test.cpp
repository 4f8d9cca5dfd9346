/*
 * Checks the system that finalizes sites once their work is done and no material is owed: planted
 * sites become plants and blueprints become buildings. The definitions give each plant a different
 * mix of footprint, blocking, growth and yield. The fixture builds a world from them and captures
 * the log; a test then places sites, runs the system and looks at components, blocked tiles and
 * log lines.
 */
#include "common/world_internals.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "systems/blueprints.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "log.hpp"
#include "steps_fixture.hpp"
#include "world/cartographer.hpp"

namespace {

using spawn_test::thing_def;

EntityDef plant(std::string id, std::uint32_t render_w = 1, std::uint32_t render_h = 1) {
    EntityDef def = thing_def(std::move(id));
    // The id has been moved into def, so the text is built from there. It differs from the id,
    // which lets the name and log checks tell the two apart.
    def.display_name = def.id + " grown";
    def.sprite = SpriteRef{7, 9};
    def.render = RenderDef{render_w, render_h, 3};
    def.plantable = PlantableDef{{}, 40.0};
    return def;
}

std::vector<EntityDef> definitions() {
    // A sapling whose site blocks a 2 x 2 footprint while it is planted.
    EntityDef tree = plant("Sapling");
    // Larger than the 1 x 1 it renders at, so the tiles blocked by the site and those of the
    // finished plant differ.
    tree.size = U32Pair{2, 2};
    tree.blocking = true;
    tree.growable = GrowableDef{20.0, {{0, 14}, {1, 14}, {2, 14}}, std::nullopt};
    tree.choppable = ChoppableDef{100};
    EntityDef bush = plant("Bush");
    bush.blocking = true;
    bush.harvestable = HarvestableDef{30};
    // Blocks but has no growth and no yield, and it keeps blocking once planted, unlike the
    // sapling and the bush. It has no size of its own, only a 2 x 1 render size.
    EntityDef hedge = plant("Hedge", 2, 1);
    hedge.blocking = true;
    EntityDef rock = plant("RockGarden");
    // Wider than its 1 x 1 render size, and without growth, so its mining and chopping yields are
    // due as soon as it is finished.
    rock.size = U32Pair{3, 1};
    rock.mineable = MineableDef{60};
    rock.choppable = ChoppableDef{15};
    EntityDef hut = thing_def("Hut");
    hut.buildable = BuildableDef{};
    hut.buildable->work_required = 60.0;
    return {tree, bush, hedge, rock, hut};
}

struct Planting : ::testing::Test {
    GameWorld w = steps_test::world_with(definitions());
    // Members are built in order, so messages logged while the world is made come before the
    // capture exists.
    logging::Capture log;

    // Sets the work to 40.0, exactly the amount plant() asks for, with an empty list of owed
    // materials, so the next run of the system may finalize the site.
    EntityHandle finished_site(const std::string& def, std::int32_t x, std::int32_t y) {
        const EntityHandle site = steps_test::site_of(w, def, x, y);
        w.insert(site, BeingPlanted{40.0, {}});
        return site;
    }
};

TEST_F(Planting, AFinishedTreeSiteGrowsFromStageZeroAndFreesTheWholeFootprintItBlocked) {
    const EntityHandle site = finished_site("Sapling", 4, 4);
    // A 2 x 2 footprint at (4,4) reaches to (5,5). The tiles are checked before the run, since
    // finding them free afterwards proves nothing unless they were blocked.
    for (auto [x, y] : {TilePos{4, 4}, TilePos{5, 4}, TilePos{4, 5}, TilePos{5, 5}}) {
        ASSERT_TRUE(w.cartographer().is_blocked_tile("map_a", x, y));
    }
    // Leaves only marks made by the system for the check at the end.
    WorldInternals::changed(w).clear();
    systems::blueprint_system(w);

    EXPECT_FALSE(w.store.has<BeingPlanted>(site));
    EXPECT_TRUE(w.store.has<Plantable>(site));
    EXPECT_FALSE(w.store.has<Size>(site));  // it renders 1 x 1
    EXPECT_FALSE(w.store.has<Blocking>(site));
    for (auto [x, y] : {TilePos{4, 4}, TilePos{5, 4}, TilePos{4, 5}, TilePos{5, 5}}) {
        EXPECT_FALSE(w.cartographer().is_blocked_tile("map_a", x, y)) << x << "," << y;
    }
    ASSERT_TRUE(w.store.has<Growable>(site));
    // The 20.0 and the 3 come from the definition, its growth value and its three stage sprites;
    // the two zeros are the start of growth.
    EXPECT_EQ(*w.store.get<Growable>(site), (Growable{0.0, 20.0, 0, 3}));
    EXPECT_EQ(w.store.get<GrowthSprites>(site)->stages.size(), 3u);
    // A growing plant becomes choppable and harvestable through the growth step, not here.
    EXPECT_FALSE(w.store.has<Choppable>(site));
    EXPECT_FALSE(w.store.has<Harvestable>(site));
    EXPECT_EQ(w.store.get<Render>(site)->sprite_x, 7u);
    EXPECT_EQ(w.store.get<Render>(site)->sprite_y, 9u);
    EXPECT_EQ(*w.store.get<Name>(site), (Name{"Sapling grown", "Sapling grown", ""}));
    EXPECT_TRUE(WorldInternals::changed(w).contains(site));
    EXPECT_TRUE(log.contains("[world] Planting 'Sapling grown' finalized at (4,4) in 'map_a'"));
}

TEST_F(Planting, AFinishedBushIsRipeAndNoLongerBlocks) {
    const EntityHandle site = finished_site("Bush", 2, 2);
    ASSERT_TRUE(w.cartographer().is_blocked_tile("map_a", 2, 2));
    systems::blueprint_system(w);
    ASSERT_TRUE(w.store.has<Harvestable>(site));
    EXPECT_EQ(*w.store.get<Harvestable>(site), (Harvestable{true, 30}));
    EXPECT_FALSE(w.store.has<Growable>(site));
    EXPECT_FALSE(w.cartographer().is_blocked_tile("map_a", 2, 2));
}

TEST_F(Planting, APlantThatStillBlocksTakesTheTilesOfItsRenderedFootprint) {
    const EntityHandle site = finished_site("Hedge", 6, 6);
    systems::blueprint_system(w);
    ASSERT_TRUE(w.store.has<Size>(site));
    // The size is taken from the render size, which is why (7,6) is blocked along with (6,6).
    EXPECT_EQ(*w.store.get<Size>(site), (Size{2, 1}));
    EXPECT_TRUE(w.store.has<Blocking>(site));
    EXPECT_TRUE(w.cartographer().is_blocked_tile("map_a", 6, 6));
    EXPECT_TRUE(w.cartographer().is_blocked_tile("map_a", 7, 6));
}

TEST_F(Planting, ChoppableAndMineableComeWithoutGrowth) {
    const EntityHandle site = finished_site("RockGarden", 10, 10);
    ASSERT_TRUE(w.store.has<Size>(site));
    systems::blueprint_system(w);
    // The 3 x 1 size belonged to the site; the finished plant renders 1 x 1 and carries no Size.
    EXPECT_FALSE(w.store.has<Size>(site));
    EXPECT_EQ(*w.store.get<Choppable>(site), (Choppable{15}));
    EXPECT_EQ(*w.store.get<Mineable>(site), (Mineable{60}));
}

// Each site fails for one reason of its own: 39.5 is just short of 40.0, the second has ten times
// the work but still owes a seed, and the third has NaN as its work, which never compares as at
// least 40.0.
TEST_F(Planting, OnlyFinishedSitesWithEverythingDeliveredAreFinalized) {
    const EntityHandle short_of_work = steps_test::site_of(w, "Bush", 1, 1);
    w.insert(short_of_work, BeingPlanted{39.5, {}});
    const EntityHandle owed = steps_test::site_of(w, "Bush", 3, 1);
    w.insert(owed, BeingPlanted{400.0, {{EntityType("BerrySeed"), 1}}});
    const EntityHandle not_a_number = steps_test::site_of(w, "Bush", 5, 1);
    w.insert(not_a_number, BeingPlanted{std::numeric_limits<double>::quiet_NaN(), {}});
    systems::blueprint_system(w);
    for (EntityHandle site : {short_of_work, owed, not_a_number}) EXPECT_TRUE(w.store.has<BeingPlanted>(site));
    // Nothing was finalized, so nothing may be logged either.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Planting, ASiteOfAnUnknownDefinitionStaysASite) {
    const EntityHandle site = finished_site("Bush", 8, 8);
    // The work is complete and nothing is owed, so the missing definition is the only thing that
    // can hold this site back.
    WorldInternals::edit<EntityType>(w, site)->id = "Vanished";
    systems::blueprint_system(w);
    EXPECT_TRUE(w.store.has<BeingPlanted>(site));
    EXPECT_FALSE(w.store.has<Harvestable>(site));
    // It is looked at again on every tick, and still left alone.
    systems::blueprint_system(w);
    EXPECT_TRUE(w.store.has<BeingPlanted>(site));
}

TEST_F(Planting, AFinishedBlueprintIsBuiltAndOneStillOwedMaterialIsNot) {
    const EntityHandle done = steps_test::site_of(w, "Hut", 12, 12, world::spawn::SiteKind::Blueprint);
    // Exactly the 60.0 the hut requires, which is already enough. The second hut has ten times
    // that but owes one log, so extra work does not make up for material.
    w.insert(done, UnderConstruction{60.0, {}});
    const EntityHandle owed = steps_test::site_of(w, "Hut", 14, 12, world::spawn::SiteKind::Blueprint);
    w.insert(owed, UnderConstruction{600.0, {{EntityType("Log"), 1}}});
    systems::blueprint_system(w);
    EXPECT_FALSE(w.store.has<UnderConstruction>(done));
    EXPECT_TRUE(w.store.has<UnderConstruction>(owed));
    EXPECT_TRUE(log.contains("[world] Construction 'Hut' finalized at (12,12)"));
}

}  // namespace

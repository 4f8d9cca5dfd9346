/*
 * Checks which tiles a forestry plot already uses, where sowing puts new planting sites, and when
 * a plant is ready to be chopped. The fixture holds one world with a 20 x 20 map "A" and a faction
 * for "ann"; tests spawn plants directly or sow through that faction, then read the sites back
 * from the store. Plants the owner already has in the plot use up part of the sowing limit. Chop
 * readiness is tested apart, on worlds of its own.
 */
#include "world/cartographer.hpp"
#include "world/forestry.hpp"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tree_world.hpp"
#include "common/world_internals.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "log.hpp"
#include "world/faction.hpp"
#include "world/world_fixture.hpp"

namespace {

using spawn_test::thing_def;
using Tiles = std::vector<TilePos>;
using world::forestry::ChopReadiness;

// The display name given here reappears in the site name "Young Tree (planting)" that a test below
// expects, so the two must change together.
EntityDef planted_tree() {
    EntityDef def = thing_def("PlantedTree", "Young Tree");
    def.plantable = PlantableDef{{}, 40.0, false};
    def.growable = GrowableDef{20.0, {{0, 14}, {1, 14}}, std::nullopt};
    return def;
}

class ForestryTest : public testing::Test {
protected:
    ForestryTest() {
        w.cartographer().create_map("A", 20, 20);
        faction = world::faction::find_or_create_faction(w, "ann", "ann");
    }

    // The planting sites in the area, as tiles in the order they were placed.
    Tiles sites() const {
        // Collects from the whole store without filtering by area or owner, so it equals one
        // sowing's result only while nothing else has been sown in the world.
        Tiles out;
        w.store.each<Position, BeingPlanted>([&](EntityHandle, const Position& p, const BeingPlanted&) {
            out.emplace_back(p.x, p.y);
        });
        return out;
    }
    void grown_plant(std::int32_t x, std::int32_t y, const char* owner, const char* area = "A") {
        w.spawn_raw(Position{x, y, area}, Growable{0.0, 20.0, 0, 2}, Owner{owner});
    }

    // Declared before the world, so it is already capturing while the world is built and is
    // destroyed after it.
    logging::Capture quiet;  // every planting logs a line
    GameWorld w = spawn_test::make_world({planted_tree()});
    EntityHandle faction;
};

TEST_F(ForestryTest, OccupancyCountsOwnedPlantsAndSitesInTheRectangle) {
    grown_plant(2, 2, "ann");
    grown_plant(2, 2, "ann");  // a second plant on one tile counts again
    w.spawn_raw(Position{3, 2, "A"}, BeingPlanted{}, Owner{"ann"});
    grown_plant(4, 2, "bob");                                 // another owner
    grown_plant(9, 9, "ann");                                 // outside
    grown_plant(2, 3, "ann", "B");                            // another area
    w.spawn_raw(Position{2, 3, "A"}, Owner{"ann"});           // neither growing nor being planted
    w.spawn_raw(Position{3, 3, "A"}, Growable{0.0, 1.0, 0, 1});  // no owner

    // The rectangle spans x 2 to 4 and y 2 to 4. Two plants on (2, 2) and the site on (3, 2) make
    // a count of 3, while the tile set merges the pair and holds 2.
    const auto occ = world::forestry::forestry_plot_occupancy(w, "ann", "A", world::forestry::Rect{2, 2, 3, 3});
    EXPECT_EQ(occ.count, 3u);
    EXPECT_EQ(occ.tiles, (std::set<TilePos>{{2, 2}, {3, 2}}));
}

TEST_F(ForestryTest, RectangleBoundsAreHalfOpenAndNeverWrap) {
    const world::forestry::Rect r{2, 3, 2, 2};
    EXPECT_TRUE(r.contains(2, 3));
    EXPECT_TRUE(r.contains(3, 4));
    EXPECT_FALSE(r.contains(4, 3));
    EXPECT_FALSE(r.contains(2, 5));
    EXPECT_FALSE(r.contains(1, 3));
    // The far side is 2147483646 + 2147483647 = 4294967293, which would wrap to -3 in 32 bits and
    // shut out INT32_MAX; the sum has to be made in a wider type.
    const world::forestry::Rect edge{INT32_MAX - 1, INT32_MAX - 1, 0x7fffffff, 0x7fffffff};
    EXPECT_TRUE(edge.contains(INT32_MAX, INT32_MAX));
    EXPECT_FALSE(edge.contains(0, 0));
    EXPECT_FALSE((world::forestry::Rect{0, 0, 0x80000000u, 5}).contains(0, 0)) << "a side past i32 reads as negative";
}

struct SowCase {
    const char* name;
    world::forestry::Rect rect;
    std::uint32_t limit;
    Tiles owned_before;   // ann's growing plants
    Tiles others_before;  // bob's
    Tiles blocked;
    std::vector<world::forestry::Rect> keep_free;
    // The total is the owner's plants already in the plot plus the new sites, and the limit caps
    // that total: one plant before and a limit of 8 leave 7 to sow.
    std::uint32_t total, sown;
    Tiles planted;  // planting sites made, in order, absolute
};

TEST_F(ForestryTest, SowingFollowsThePatternAndTheLimit) {
    const Tiles first_eight{{0, 0}, {1, 0}, {3, 0}, {4, 0}, {0, 1}, {1, 1}, {3, 1}, {4, 1}};
    // Tiles are taken row by row, leaving out each third column and row counted from the
    // rectangle's own corner. A skipped tile is made up for further on: with (1, 0) blocked, the
    // eighth site moves to (0, 3). Clipping to the map does not shift the pattern: from corner -2,
    // x = 0 is offset 2 and stays empty, while x = 1 and 2 are offsets 3 and 4 and are sown.
    const SowCase cases[] = {
        {"empty 5 x 5, limit 8", {0, 0, 5, 5}, 8, {}, {}, {}, {}, 8, 8, first_eight},
        {"limit 3", {0, 0, 5, 5}, 3, {}, {}, {}, {}, 3, 3, {{0, 0}, {1, 0}, {3, 0}}},
        {"offset corner anchors the pattern", {5, 6, 4, 2}, 8, {}, {}, {}, {}, 6, 6,
         {{5, 6}, {6, 6}, {8, 6}, {5, 7}, {6, 7}, {8, 7}}},
        {"an owned plant counts and keeps its tile", {0, 0, 5, 5}, 8, {{1, 0}}, {}, {}, {}, 8, 7,
         {{0, 0}, {3, 0}, {4, 0}, {0, 1}, {1, 1}, {3, 1}, {4, 1}}},
        {"another owner's plant neither counts nor keeps its tile", {0, 0, 5, 5}, 8, {}, {{1, 0}}, {}, {}, 8, 8,
         first_eight},
        {"a blocking tile is skipped", {0, 0, 5, 5}, 8, {}, {}, {{1, 0}}, {}, 8, 8,
         {{0, 0}, {3, 0}, {4, 0}, {0, 1}, {1, 1}, {3, 1}, {4, 1}, {0, 3}}},
        {"a kept-free rectangle is skipped", {0, 0, 5, 5}, 8, {}, {}, {}, {{3, 0, 2, 2}}, 8, 8,
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 3}, {1, 3}, {3, 3}, {4, 3}}},
        {"the plot is already full", {0, 0, 5, 5}, 8, first_eight, {}, {}, {}, 8, 0, {}},
        {"width 0", {0, 0, 0, 5}, 8, {}, {}, {}, {}, 0, 0, {}},
        {"a side past i32 is below 1", {0, 0, 0x80000000u, 5}, 8, {}, {}, {}, {}, 0, 0, {}},
        {"only the part on the map is sown", {-2, -2, 5, 5}, 8, {}, {}, {}, {}, 4, 4, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {"a rectangle far off the map", {INT32_MAX - 3, INT32_MAX - 3, 0x7fffffff, 0x7fffffff}, 8, {}, {}, {}, {}, 0,
         0, {}},
    };
    for (const auto& c : cases) {
        GameWorld fresh = spawn_test::make_world({planted_tree()});
        // Each case needs an empty world, and the faction must be made again below because the old
        // handle belongs to the world swapped out.
        std::swap(w, fresh);
        w.cartographer().create_map("A", 20, 20);
        faction = world::faction::find_or_create_faction(w, "ann", "ann");
        for (auto [x, y] : c.owned_before) grown_plant(x, y, "ann");
        for (auto [x, y] : c.others_before) grown_plant(x, y, "bob");
        for (auto [x, y] : c.blocked) w.cartographer().insert_blocked("A", x, y);

        const auto result =
            world::forestry::sow_forestry_trees(w, faction, "ann", "A", c.rect, "PlantedTree", c.limit, c.keep_free);
        EXPECT_EQ(result.total, c.total) << c.name;
        EXPECT_EQ(result.sown, c.sown) << c.name;
        EXPECT_EQ(sites(), c.planted) << c.name;
    }
}

TEST_F(ForestryTest, AHugePlotIsWalkedOnlyWhereTheMapIs) {
    // Without the clip this would visit 2^62 tiles; on a 20 x 20 map the pattern holds 14 x 14 tiles.
    const world::forestry::Rect huge{0, 0, 0x7fffffff, 0x7fffffff};
    // Of 20 columns, offsets 2, 5, 8, 11, 14 and 17 stay empty, leaving 14, and rows do the same.
    // The limit of 1000 lies above 196, so the map's edge ends the sowing.
    const auto result = world::forestry::sow_forestry_trees(w, faction, "ann", "A", huge, "PlantedTree", 1000, {});
    EXPECT_EQ(result.sown, 196u);
    EXPECT_EQ(result.total, 196u);
}

TEST_F(ForestryTest, SitesAreOwnedPlantingsAndRefusalsAreSkipped) {
    const world::forestry::Rect two{0, 0, 2, 1};
    const auto sown = world::forestry::sow_forestry_trees(w, faction, "ann", "A", two, "PlantedTree", 8, {});
    EXPECT_EQ(sown.sown, 2u);
    w.store.each<BeingPlanted, Owner>([&](EntityHandle e, const BeingPlanted&, const Owner& owner) {
        EXPECT_EQ(owner.id, "ann");
        EXPECT_EQ(w.store.get<Name>(e)->full, "Young Tree (planting)");
    });
    // A second sowing counts the sites as occupants.
    EXPECT_EQ(world::forestry::forestry_plot_occupancy(w, "ann", "A", two).count, 2u);

    // Clear of the two sites made above, so a total of 0 shows that refused tiles are not counted.
    const world::forestry::Rect three{5, 5, 3, 3};
    const auto refused = world::forestry::sow_forestry_trees(w, faction, "ann", "A", three, "NoSuchPlant", 8, {});
    EXPECT_EQ(refused.sown, 0u);
    EXPECT_EQ(refused.total, 0u);
    const auto no_map = world::forestry::sow_forestry_trees(w, faction, "ann", "Nowhere", three, "PlantedTree", 8, {});
    EXPECT_EQ(no_map.sown, 0u);
}

// A plant is ready once its growth reaches the 10.0 set below, or while its stage equals the
// definition's post-harvest stage; being past that stage is not enough, as the Sapling at stage 3
// shows. The work of 30 is reported even when the plant is not ready, and is 0 only where there is
// nothing to chop by definition.
TEST(GrowableChopWork, MatureOrAtThePostHarvestStage) {
    struct Case {
        const char* name;
        std::optional<const char*> type;
        double current;
        std::uint32_t stage;
        ChopReadiness expected;
    };
    const Case cases[] = {
        {"no EntityType", std::nullopt, 10.0, 3, {false, 0}},
        {"no definition of the type", "Bush", 10.0, 3, {false, 0}},
        {"a definition that cannot be chopped", "Flower", 10.0, 2, {false, 0}},
        {"mature", "Tree", 10.0, 3, {true, 30}},
        {"past maturity", "Tree", 12.0, 3, {true, 30}},
        {"growing, no post-harvest stage", "Tree", 9.5, 3, {false, 30}},
        {"growing, at the post-harvest stage", "Sapling", 5.0, 2, {true, 30}},
        {"growing, past the post-harvest stage", "Sapling", 8.0, 3, {false, 30}},
        {"growing, before the post-harvest stage", "Sapling", 1.0, 0, {false, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = tree_world();
        EntityHandle e = w.store.spawn(Position{0, 0, "a"});
        if (c.type) WorldInternals::insert_bare(w, e, EntityType(*c.type));
        const Growable g{c.current, 10.0, c.stage, 4};
        EXPECT_EQ(world::forestry::growable_chop_work(w, e, g), c.expected);
    }
}

}  // namespace

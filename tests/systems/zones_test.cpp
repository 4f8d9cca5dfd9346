#include "systems/zones.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/jobs_fixture.hpp"
#include "jobs/tile_sets.hpp"

namespace {

using namespace jobs_test;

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
        GameWorld w = seeing_world();
        w.cartographer.create_map("map_b", 20, 20);
        for (const ZoneSpec& z : c.zones) {
            const EntityHandle e = zone_at(w, z.area, z.x, z.y, z.width, z.height, z.type);
            if (z.owner) w.world.insert(e, Owner{z.owner});
        }
        EXPECT_EQ(systems::zones::owned_stockpile_coverage(w, c.owner), c.expected) << c.name;
    }
}

}  // namespace

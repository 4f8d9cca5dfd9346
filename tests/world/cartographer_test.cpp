/*
 * Exercises a store that keeps maps by area id and, apart from them, blocked tiles, movement costs
 * and portal links. Tiles and costs belong to an area id rather than to a map, so they may be
 * recorded before a map exists and they outlive its replacement. The early tests make small stores
 * and check one rule each, among them that copies, moves and clearing never leave a look-up
 * answering for the wrong area. The portal tests treat links as two-way. The last two feed
 * pseudo-random writes to the store and compare its dense view and its answers with simpler
 * reckonings.
 */
#include "components/place.hpp"
#include "world/cartographer.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Keys = std::vector<std::string>;

// A 4 x 3 map "A" with every kind of terrain: row 0 Grass, (1, 1) Stone, (2, 1) DirtPath, (3, 1) Water,
// (0, 2) Sand; (0, 1) blocked; (1, 2) with a movement cost.
Cartographer sample() {
    Cartographer c;
    Carte& m = c.create_map("A", 4, 3);
    // The grid is indexed row first, so grid[1][3] is the tile x = 3, y = 1. These cells are
    // written through the reference after create_map has returned, and the store must still take
    // them into account.
    m.grid[1][1] = TileKind::Stone;
    m.grid[1][2] = TileKind::DirtPath;
    m.grid[1][3] = TileKind::Water;
    m.grid[2][0] = TileKind::Sand;
    c.insert_blocked("A", 0, 1);
    c.set_movement_cost("A", 1, 2, 7);
    return c;
}

// One question to is_blocking and its answer. The name also becomes the end of the test's name, so
// it must be unique in the table and hold only letters and digits.
struct BlockCase {
    const char* name;
    const char* area;
    std::int32_t x, y;
    bool blocking;
};

// Test names and failure messages show the case by its name.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class IsBlocking : public ::testing::TestWithParam<BlockCase> {};

TEST_P(IsBlocking, Answers) {
    const BlockCase& b = GetParam();
    const Cartographer c = sample();
    EXPECT_EQ(c.is_blocking(b.area, b.x, b.y), b.blocking);
}

// On the 4 x 3 map (3, 2) is the last cell, while x = 4 and y = 3 are the first values outside.
// Whatever lies outside, or in an area without a map, counts as blocking.
INSTANTIATE_TEST_SUITE_P(
    Table, IsBlocking,
    ::testing::Values(BlockCase{"Grass", "A", 0, 0, false}, BlockCase{"Stone", "A", 1, 1, false},
                      BlockCase{"DirtPath", "A", 2, 1, false}, BlockCase{"Sand", "A", 0, 2, false},
                      BlockCase{"Water", "A", 3, 1, true}, BlockCase{"BlockedTile", "A", 0, 1, true},
                      BlockCase{"MovementCostIsWalkable", "A", 1, 2, false},
                      BlockCase{"NegativeX", "A", -1, 0, true}, BlockCase{"NegativeY", "A", 0, -1, true},
                      BlockCase{"XAtWidth", "A", 4, 0, true}, BlockCase{"YAtHeight", "A", 0, 3, true},
                      BlockCase{"LastCell", "A", 3, 2, false}, BlockCase{"UnknownArea", "B", 0, 0, true},
                      BlockCase{"AreaIdIsCaseSensitive", "a", 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cartographer, EmptyStoreBlocksEverything) {
    const Cartographer c;
    EXPECT_TRUE(c.is_blocking("A", 0, 0));
    EXPECT_FALSE(c.map_view("A").has_value());
}

TEST(Cartographer, CreateMapTwiceKeepsOneFreshMap) {
    Cartographer c;
    Carte& first = c.create_map("A", 3, 2);
    first.grid[0][0] = TileKind::Water;
    first.display_name = "Home";
    first.owner_id = "alice";
    // Making the map again replaces it whole: size, grid, display name and owner start afresh, so
    // nothing written through first may show up in second.
    const Carte& second = c.create_map("A", 5, 4);
    ASSERT_EQ(c.maps().size(), 1u);
    EXPECT_EQ(c.get_map("A"), &second);
    EXPECT_EQ(second.id, "A");
    EXPECT_EQ(second.width, 5u);
    EXPECT_EQ(second.height, 4u);
    EXPECT_EQ(second.display_name, "A");
    EXPECT_FALSE(second.owner_id.has_value());
    ASSERT_EQ(second.grid.size(), 4u);
    for (const auto& row : second.grid) EXPECT_EQ(row, std::vector<TileKind>(5, TileKind::Grass));
    EXPECT_FALSE(c.is_blocking("A", 0, 0));
    // (4, 3) is the last cell of the new 5 x 4 map and lay outside the old 3 x 2 one, so the old
    // bounds must be gone too.
    EXPECT_FALSE(c.is_blocking("A", 4, 3));
}

TEST(Cartographer, UnknownAreaChangesNothing) {
    Cartographer c = sample();
    c.set_display_name("B", "Elsewhere");
    c.set_blocking("B", 0, 0);
    c.clear_movement_cost("B", 0, 0);
    EXPECT_EQ(c.maps().size(), 1u);
    EXPECT_EQ(c.get_map("B"), nullptr);
    EXPECT_EQ(c.blocked_keys(), (Keys{"A|0|1"}));
    EXPECT_EQ(c.movement_cost_count(), 1u);
}

TEST(Cartographer, SetDisplayNameCopiesTheName) {
    Cartographer c = sample();
    c.set_display_name("A", "  Sunny  ");
    EXPECT_EQ(c.get_map("A")->display_name, "  Sunny  ");
}

// Despite its name, set_blocking takes a tile out of the blocked set; insert_blocked is the call
// that puts one in.
TEST(Cartographer, SetBlockingRemovesTheTile) {
    Cartographer c = sample();
    c.set_blocking("A", 0, 1);
    EXPECT_FALSE(c.is_blocking("A", 0, 1));
    EXPECT_EQ(c.blocked_count(), 0u);
    c.set_blocking("A", 0, 1);  // absent: ignored
    EXPECT_EQ(c.blocked_count(), 0u);
}

// Blocked tiles form a set and not a count, so a single removal undoes any number of insertions.
TEST(Cartographer, InsertingATileTwiceKeepsOneKey) {
    Cartographer c = sample();
    c.insert_blocked("A", 0, 1);
    EXPECT_EQ(c.blocked_keys(), (Keys{"A|0|1"}));
    c.set_blocking("A", 0, 1);
    EXPECT_FALSE(c.is_blocked_tile("A", 0, 1));
}

TEST(Cartographer, TilesOfAreasWithoutMapsAndOffTheMapAreRemembered) {
    Cartographer c = sample();
    c.insert_blocked("ghost", 2, 3);
    c.insert_blocked("A", -5, 9);
    c.insert_blocked("A", 100, 0);
    c.set_movement_cost("ghost", -1, -2, 4);
    // Keys come back in string order, not in numeric order: '-' sorts before the digits, which
    // puts "A|-5|9" first, and "A|100|0" follows "A|0|1" because '0' is less than '1'.
    EXPECT_EQ(c.blocked_keys(), (Keys{"A|-5|9", "A|0|1", "A|100|0", "ghost|2|3"}));
    EXPECT_TRUE(c.is_blocked_tile("ghost", 2, 3));
    EXPECT_TRUE(c.is_blocking("ghost", 2, 3));  // no map
    EXPECT_EQ(c.movement_cost("ghost", -1, -2), 4u);
    EXPECT_EQ(c.movement_cost_entries(),
              (std::vector<std::pair<std::string, std::uint32_t>>{{"A|1|2", 7}, {"ghost|-1|-2", 4}}));
    c.set_blocking("A", -5, 9);
    c.clear_movement_cost("ghost", -1, -2);
    EXPECT_EQ(c.blocked_keys(), (Keys{"A|0|1", "A|100|0", "ghost|2|3"}));
    EXPECT_EQ(c.movement_cost_count(), 1u);
}

TEST(Cartographer, TilesRecordedBeforeTheMapExistsApplyOnceItDoes) {
    // The loader's rebuild may record tiles of an area whose map arrives later, and a map replaced by a
    // smaller or larger one keeps every tile recorded for its area.
    Cartographer c;
    c.insert_blocked("A", 1, 1);
    c.insert_blocked("A", 6, 0);
    c.set_movement_cost("A", 2, 0, 9);
    c.create_map("A", 4, 4);
    EXPECT_TRUE(c.is_blocking("A", 1, 1));
    EXPECT_FALSE(c.is_blocking("A", 2, 0));
    EXPECT_EQ(c.movement_cost("A", 2, 0), 9u);
    // In the 2 x 2 map (1, 1) is still the last cell. The tile (6, 0) has no effect while it lies
    // outside, but it must not be dropped, since the 8 x 8 map below blocks there again.
    c.create_map("A", 2, 2);  // (2, 0) and (6, 0) now lie outside
    EXPECT_EQ(c.blocked_keys(), (Keys{"A|1|1", "A|6|0"}));
    EXPECT_EQ(c.movement_cost("A", 2, 0), 9u);
    c.create_map("A", 8, 8);
    EXPECT_TRUE(c.is_blocking("A", 6, 0));
    EXPECT_TRUE(c.is_blocking("A", 1, 1));
    EXPECT_EQ(c.blocked_count(), 2u);
    // Only the maps go; the blocked tiles stay recorded for whatever map the area gets next.
    c.clear_maps();
    EXPECT_TRUE(c.maps().empty());
    EXPECT_EQ(c.blocked_keys(), (Keys{"A|1|1", "A|6|0"}));
}

TEST(Cartographer, MovementCostsSetRaiseAndClear) {
    Cartographer c = sample();
    c.set_movement_cost("A", 1, 2, 3);  // a later set replaces
    EXPECT_EQ(c.movement_cost("A", 1, 2), 3u);
    // Raising keeps the larger of the two costs: 3 against 2 stays 3, then 3 against 5 becomes 5.
    // set_movement_cost, by contrast, could lower 7 to 3 above.
    c.raise_movement_cost("A", 1, 2, 2);  // the larger one stays
    EXPECT_EQ(c.movement_cost("A", 1, 2), 3u);
    c.raise_movement_cost("A", 1, 2, 5);
    EXPECT_EQ(c.movement_cost("A", 1, 2), 5u);
    // An entry of 0 is not the same as no entry: movement_cost answers 0 here, but nullopt after
    // the clear below.
    c.raise_movement_cost("A", 0, 0, 0);  // a cost of 0 creates an entry of 0
    EXPECT_EQ(c.movement_cost("A", 0, 0), 0u);
    EXPECT_FALSE(c.is_blocking("A", 0, 0));
    c.clear_movement_cost("A", 1, 2);
    EXPECT_FALSE(c.movement_cost("A", 1, 2).has_value());
    c.clear_movement_costs();
    EXPECT_EQ(c.movement_cost_count(), 0u);
}

TEST(Cartographer, ClearBlockedEmptiesEveryArea) {
    Cartographer c = sample();
    c.insert_blocked("elsewhere", 0, 0);
    c.clear_blocked();
    EXPECT_EQ(c.blocked_count(), 0u);
    EXPECT_FALSE(c.is_blocking("A", 0, 1));
    EXPECT_EQ(c.movement_cost("A", 1, 2), 7u);
}

TEST(Cartographer, MapWhoseGridDisagreesWithItsSizeNeverReadsOutsideTheGrid) {
    // A save file can state a size its grid does not hold; such tiles block instead of being read.
    Cartographer c;
    Carte m;
    m.id = "S";
    m.width = 5;
    m.height = 4;
    // Two rows of five and two cells stand under a stated size of 5 x 4. (1, 1) is held by the
    // grid, (3, 1) lies past the end of the second row, and row 3 does not exist.
    m.grid = {std::vector<TileKind>(5, TileKind::Grass), std::vector<TileKind>(2, TileKind::Grass)};
    m.display_name = "S";
    c.insert_map(m);
    EXPECT_FALSE(c.is_blocking("S", 1, 0));
    EXPECT_FALSE(c.is_blocking("S", 1, 1));
    EXPECT_TRUE(c.is_blocking("S", 3, 1));  // row too short
    EXPECT_TRUE(c.is_blocking("S", 0, 3));  // row missing
    c.insert_blocked("S", 4, 3);
    EXPECT_EQ(c.blocked_keys(), (Keys{"S|4|3"}));
    // The map compares equal to the one passed in, so insert_map neither pads nor trims the grid
    // to fit the stated size, and the blocked tile is not written into it.
    EXPECT_EQ(*c.get_map("S"), m);  // stored as read
}

TEST(Cartographer, HugeStatedSizeWithTinyGridStaysSmall) {
    Cartographer c;
    Carte m;
    m.id = "H";
    // Space must follow the cells the grid holds, as 4000000000 squared could never be allocated.
    // The size also exceeds a signed 32-bit integer, where it turns into -294967296; with bounds
    // compared that way, as PlainStore does below, x = 0 is already past the width. So even (0,
    // 0), which the grid holds as Grass, is expected to block.
    m.width = 4000000000u;
    m.height = 4000000000u;
    m.grid = {std::vector<TileKind>(1, TileKind::Grass)};
    c.insert_map(m);
    for (std::int32_t x : {0, 1, 1000000}) EXPECT_TRUE(c.is_blocking("H", x, 0));
}

TEST(Cartographer, CopiesAreIndependent) {
    Cartographer a = sample();
    Cartographer b = a;
    b.insert_blocked("A", 0, 0);
    // The copy's map shrinks to 1 x 1, so (2, 2) falls outside it and blocks there, while the same
    // tile stays Grass in a.
    b.create_map("A", 1, 1);
    EXPECT_FALSE(a.is_blocking("A", 0, 0));
    EXPECT_FALSE(a.is_blocking("A", 2, 2));
    EXPECT_TRUE(b.is_blocking("A", 0, 0));
    EXPECT_TRUE(b.is_blocking("A", 2, 2));
    Cartographer moved = std::move(b);
    EXPECT_TRUE(moved.is_blocking("A", 0, 0));
    EXPECT_EQ(moved.get_map("A")->width, 1u);
}

// The map found for an id is the one the table of maps holds under it, through creation, replacement,
// copies, moves and clearing, asked in several orders (the last area found is remembered).
TEST(Cartographer, GetMapFindsTheStoredMapOfTheId) {
    const std::vector<std::string> ids = {"A", "B", "C", "D", "", "AB"};
    const auto expect_maps = [&](const Cartographer& c, const char* when) {
        for (int order = 0; order < 3; ++order) {
            for (std::size_t k = 0; k < ids.size(); ++k) {
                // No two look-ups in a row ask for the same id, so a remembered area is never the
                // right one by luck. Order 0 asks for the six ids in turn, order 1 goes through
                // positions 1, 3, 5 twice, and order 2 alternates between 2 and 5.
                const std::string& id = ids[(k * (order + 1) + order) % ids.size()];
                SCOPED_TRACE(::testing::Message() << when << " id '" << id << "'");
                const auto it = c.maps().find(id);
                // Pointers are compared, not contents: the answer must be the very element inside
                // this store's own table, which a pointer left over from a copied or moved-from
                // store would not be.
                EXPECT_EQ(c.get_map(id), it == c.maps().end() ? nullptr : &it->second);
            }
        }
    };
    Cartographer c;
    expect_maps(c, "empty");
    c.create_map("A", 3, 2);
    c.insert_blocked("D", 0, 0);  // tiles of an area without a map
    Carte m;
    m.id = "C";
    m.width = 2;
    m.height = 1;
    m.grid = {std::vector<TileKind>(2, TileKind::Grass)};
    c.insert_map(m);
    expect_maps(c, "made");
    c.create_map("A", 4, 4);
    c.create_map("B", 1, 1);
    expect_maps(c, "replaced");
    Cartographer copy = c;
    expect_maps(copy, "copy");
    Cartographer assigned;
    assigned.create_map("D", 1, 1);
    // The target already holds a map for D, which the source knows only by a blocked tile. After
    // the assignment D must have no map, even though one was there before.
    assigned = copy;
    expect_maps(assigned, "assigned");
    Cartographer moved = std::move(copy);
    expect_maps(moved, "moved");
    c.clear_maps();
    expect_maps(c, "cleared");
    // Only C comes back after the clearing, so A, B and D must still find nothing although they
    // were looked up before.
    c.insert_map(m);
    expect_maps(c, "refilled");
    EXPECT_EQ(c.get_map("C")->width, 2u);
    EXPECT_EQ(c.get_map("A"), nullptr);
}

// Many areas, made one after the other (maps, and tiles of areas without one) and asked in another
// order: each answers for itself, as does every copy and every moved-to store; unknown ids find none.
TEST(Cartographer, ManyAreasEachFoundByItsOwnId) {
    Cartographer c;
    const auto id = [](int i) { return "map_" + std::to_string(i); };
    for (int i = 0; i < 700; ++i) {
        // Two of every three areas get a map and the third only a tile, so known ids with and
        // without a map lie mixed in the table. Widths run from 2 to 6, and the maps with an odd
        // number block (0, 1), which lets each area be told from its neighbours.
        if (i % 3 == 2) {
            c.insert_blocked(id(i), 1, 1);  // an area known only by a blocked tile
        } else {
            c.create_map(id(i), 2 + i % 5, 2);
            if (i % 2) c.insert_blocked(id(i), 0, 1);
        }
    }
    const auto expect_areas = [&](const Cartographer& k, const char* when) {
        for (int j = 0; j < 700; ++j) {
            // 389 and 700 share no factor, so each area is asked about exactly once, in jumps: 0,
            // 389, 78, 467 and so on.
            const int i = (j * 389) % 700;
            SCOPED_TRACE(::testing::Message() << when << " " << id(i));
            const Carte* map = k.get_map(id(i));
            if (i % 3 == 2) {
                EXPECT_EQ(map, nullptr);
                EXPECT_TRUE(k.is_blocked_tile(id(i), 1, 1));
            } else {
                ASSERT_NE(map, nullptr);
                EXPECT_EQ(map->id, id(i));
                EXPECT_EQ(map->width, static_cast<std::uint32_t>(2 + i % 5));
                EXPECT_EQ(k.is_blocking(id(i), 0, 1), i % 2 == 1);
                EXPECT_FALSE(k.is_blocking(id(i), 1, 0));
            }
        }
        // These ids are near misses of real ones: the first number past the end, a bare prefix, a
        // leading zero, a trailing space. An id has to match as a whole.
        for (const char* unknown : {"map_700", "map_", "", "map_07", "map_1 "}) {
            EXPECT_EQ(k.get_map(unknown), nullptr) << when << " '" << unknown << "'";
            EXPECT_FALSE(k.is_blocked_tile(unknown, 1, 1)) << when << " '" << unknown << "'";
        }
    };
    expect_areas(c, "made");
    Cartographer copy = c;
    expect_areas(copy, "copy");
    copy.create_map("map_700", 1, 1);
    EXPECT_NE(copy.get_map("map_700"), nullptr);
    EXPECT_EQ(c.get_map("map_700"), nullptr);
    Cartographer moved = std::move(c);
    expect_areas(moved, "moved");
}

// Runs of look-ups in one area, then hops to another: each answer is the asked area's own, in the
// table, in a copy of it and in a table assigned afresh.
TEST(Cartographer, LookUpsHoppingBetweenAreasAnswerForTheAreaAsked) {
    Cartographer c;
    for (const char* a : {"A", "B", "map_c"}) c.create_map(a, 3, 3);
    c.insert_blocked("A", 1, 1);
    c.insert_blocked("map_c", 2, 2);
    struct Case {
        const char* area;
        std::int32_t x, y;
        bool blocking;
    };
    // The same tiles are asked about in several areas with different answers: (1, 1) blocks in A
    // but not in B or map_c, and (2, 2) only in map_c. An answer from the area asked before would
    // therefore be wrong. D has no map, and x = 3 is just past the width of B.
    const Case cases[] = {{"A", 1, 1, true},     {"A", 2, 2, false}, {"B", 1, 1, false}, {"B", 2, 2, false},
                          {"map_c", 2, 2, true}, {"A", 2, 2, false}, {"map_c", 1, 1, false},
                          {"A", 1, 1, true},     {"D", 0, 0, true},  {"B", 3, 0, true}};
    for (int round = 0; round < 2; ++round)
        for (const Case& k : cases) EXPECT_EQ(c.is_blocking(k.area, k.x, k.y), k.blocking) << k.area << k.x << k.y;

    Cartographer d = c;
    d.insert_blocked("B", 0, 0);
    EXPECT_TRUE(d.is_blocking("B", 0, 0));
    EXPECT_FALSE(c.is_blocking("B", 0, 0));
    EXPECT_TRUE(d.is_blocking("A", 1, 1));

    // The whole table is replaced, and B, formerly second, is now the first area made. (2, 2) in A
    // was free before, so its blocking below shows that the old map is no longer found.
    c = Cartographer{};
    c.create_map("B", 3, 3);
    EXPECT_FALSE(c.is_blocking("B", 1, 1));
    EXPECT_TRUE(c.is_blocking("A", 2, 2));  // no map any more
    EXPECT_FALSE(c.is_blocking("B", 2, 2));
}

// A store given a table of ids keeps its areas under that table's ids; copies and moved-to stores
// share it, and emptying the store in place forgets every map, tile and portal link but no id. A
// store made on its own has a table of its own.
TEST(Cartographer, ClearForgetsEverythingButTheIds) {
    const auto ids = std::make_shared<AreaIds>();
    ids->intern("elsewhere");
    Cartographer c(ids);
    c.create_map("A", 3, 3);
    c.insert_blocked("A", 1, 1);
    c.insert_blocked("B", 5, 5);
    c.set_movement_cost("A", 2, 2, 4);
    c.add_portal("A", {0, 0}, "B", {1, 1});
    EXPECT_EQ(&c.area_ids(), ids.get());
    // Ids are numbered in the order they are first met: "elsewhere" took 0 above, create_map
    // brought in A as 1, and the blocked tile brought in B as 2, without any map for it.
    EXPECT_EQ(ids->find("A"), AreaId{1});
    EXPECT_EQ(ids->find("B"), AreaId{2});
    // The copy shares the table of ids but has its own maps, tiles and links; the checks after the
    // clear rely on that.
    const Cartographer copy = c;
    EXPECT_EQ(&copy.area_ids(), ids.get());

    c.clear();
    EXPECT_EQ(&c.area_ids(), ids.get());
    EXPECT_TRUE(c.maps().empty());
    EXPECT_TRUE(c.portals.empty());
    EXPECT_EQ(c.blocked_count(), 0u);
    EXPECT_EQ(c.movement_cost_count(), 0u);
    EXPECT_EQ(c.get_map("A"), nullptr);
    EXPECT_TRUE(c.is_blocking("A", 0, 0));
    EXPECT_FALSE(c.is_blocked_tile("B", 5, 5));
    EXPECT_EQ(ids->find("A"), AreaId{1});
    EXPECT_EQ(ids->find("B"), AreaId{2});
    EXPECT_EQ(ids->size(), 3u);
    // The copy keeps what the store held.
    ASSERT_NE(copy.get_map("A"), nullptr);
    EXPECT_TRUE(copy.is_blocking("A", 1, 1));
    EXPECT_FALSE(copy.is_blocking("A", 0, 0));
    EXPECT_TRUE(copy.is_blocked_tile("B", 5, 5));
    EXPECT_EQ(copy.movement_cost("A", 2, 2), 4u);
    EXPECT_EQ(copy.portals.size(), 1u);

    // A new area takes the next number, 3. The numbers of the forgotten areas A and B are not
    // handed out again, because the copy still uses them through the shared table.
    c.create_map("C", 1, 1);
    EXPECT_EQ(ids->find("C"), AreaId{3});
    EXPECT_EQ(copy.get_map("C"), nullptr);
    const Cartographer moved = std::move(c);
    EXPECT_EQ(&moved.area_ids(), ids.get());
    EXPECT_NE(moved.get_map("C"), nullptr);
    EXPECT_EQ(moved.get_map("A"), nullptr);

    const Cartographer alone;
    EXPECT_NE(&alone.area_ids(), ids.get());
    EXPECT_EQ(alone.area_ids().size(), 0u);
}

TEST(TileKey, FormatsAreaAndSignedCoordinates) {
    EXPECT_EQ(tile_key("A", 3, 7), "A|3|7");
    EXPECT_EQ(tile_key("map_bob", -1, -20), "map_bob|-1|-20");
}

// ---- Portal links ----

TEST(Portals, RemoveLinkMatchesEitherOrderAndEveryCopy) {
    // Three of the five edges join the same two ends: the first, the third in reverse, and the
    // fourth as a duplicate. One removal takes out all three, and the two others keep their order.
    Cartographer c;
    c.add_portal("A", {1, 2}, "B", {3, 4});
    c.add_portal("A", {0, 0}, "C", {0, 0});
    c.add_portal("B", {3, 4}, "A", {1, 2});
    c.add_portal("A", {1, 2}, "B", {3, 4});
    c.add_portal("C", {5, 5}, "A", {5, 5});
    EXPECT_TRUE(c.has_portal_link("B", {3, 4}, "A", {1, 2}));
    c.remove_portal_link("B", {3, 4}, "A", {1, 2});
    EXPECT_EQ(c.portals, (std::vector<PortalEdge>{{"A", {0, 0}, "C", {0, 0}}, {"C", {5, 5}, "A", {5, 5}}}));
    EXPECT_FALSE(c.has_portal_link("A", {1, 2}, "B", {3, 4}));
    c.remove_portal_link("A", {5, 5}, "C", {5, 5});
    EXPECT_EQ(c.portals, (std::vector<PortalEdge>{{"A", {0, 0}, "C", {0, 0}}}));
}

TEST(Portals, RemoveLinkNeedsBothEndsToMatch) {
    Cartographer c;
    c.add_portal("A", {1, 2}, "B", {3, 4});
    c.remove_portal_link("A", {1, 2}, "B", {3, 5});
    c.remove_portal_link("A", {1, 2}, "A", {3, 4});
    // Matching in reverse swaps whole ends, area and tile together. Here only the tiles are
    // swapped, so the link stays.
    c.remove_portal_link("A", {3, 4}, "B", {1, 2});
    EXPECT_EQ(c.portals.size(), 1u);
}

using AreaSet = std::set<std::string, std::less<>>;

TEST(Portals, ReachableAreasFollowEdgesBothWays) {
    Cartographer c;
    EXPECT_EQ(c.reachable_areas("lonely"), (AreaSet{"lonely"}));
    c.add_portal("A", {0, 0}, "B", {0, 0});
    // This edge points at B, so getting from A to C means following one edge forwards and the next
    // one backwards.
    c.add_portal("C", {1, 1}, "B", {2, 2});
    c.add_portal("D", {0, 0}, "D", {1, 1});  // both ends in one area
    c.add_portal("X", {0, 0}, "Y", {0, 0});
    for (const char* from : {"A", "B", "C"}) EXPECT_EQ(c.reachable_areas(from), (AreaSet{"A", "B", "C"})) << from;
    EXPECT_EQ(c.reachable_areas("D"), (AreaSet{"D"}));
    EXPECT_EQ(c.reachable_areas("Y"), (AreaSet{"X", "Y"}));
    c.remove_portal_link("B", {2, 2}, "C", {1, 1});
    EXPECT_EQ(c.reachable_areas("A"), (AreaSet{"A", "B"}));
}

// The areas as with_reachable_areas hands them over, in its order.
std::vector<std::string> handed_over(const Cartographer& c, std::string_view from) {
    // The names are copied into strings within the callback, so the result does not depend on how
    // long what it is handed stays valid.
    return c.with_reachable_areas(from, [](const auto& areas) {
        std::vector<std::string> out;
        for (const auto& a : areas) out.emplace_back(a);
        return out;
    });
}

TEST(Portals, WithReachableAreasHandsOverTheReachableSetInItsOrder) {
    Cartographer c;
    c.add_portal("B", {0, 0}, "A", {0, 0});
    c.add_portal("D", {0, 0}, "D", {1, 1});  // both ends in one area
    c.add_portal("Y", {0, 0}, "C", {0, 0});
    c.add_portal("C", {1, 1}, "B", {2, 2});
    struct Row {
        const char* from;
        bool touched;
    };
    // D counts as touched although its only link leads back to itself. An area without links still
    // reaches itself, and "A " with its space is another area than A.
    for (const Row& row : {Row{"A", true}, Row{"B", true}, Row{"C", true}, Row{"Y", true}, Row{"D", true},
                           Row{"lonely", false}, Row{"", false}, Row{"A ", false}}) {
        const AreaSet expected = c.reachable_areas(row.from);
        EXPECT_EQ(c.has_portal_in(row.from), row.touched) << row.from;
        EXPECT_EQ(handed_over(c, row.from), std::vector<std::string>(expected.begin(), expected.end())) << row.from;
    }
    // From Y the links lead to C, then B, then A, yet the names must arrive sorted and not in the
    // order they were reached.
    EXPECT_EQ(handed_over(c, "Y"), (std::vector<std::string>{"A", "B", "C", "Y"}));
    // The edges are read on every call: a removed one no longer joins, a new one joins at once.
    c.remove_portal_link("C", {1, 1}, "B", {2, 2});
    EXPECT_EQ(handed_over(c, "Y"), (std::vector<std::string>{"C", "Y"}));
    // The edge goes straight into the public vector, past add_portal, so nothing derived from the
    // edges may depend on that method having been called.
    c.portals.push_back(PortalEdge{"lonely", {0, 0}, "A", {5, 5}});
    EXPECT_TRUE(c.has_portal_in("lonely"));
    EXPECT_EQ(handed_over(c, "lonely"), (std::vector<std::string>{"A", "B", "lonely"}));
    c.portals.clear();
    EXPECT_EQ(handed_over(c, "A"), (std::vector<std::string>{"A"}));
}

TEST(Portals, ReachableAreasThroughALongChain) {
    Cartographer c;
    // The edges are stored from the far end: the one touching a50 comes last. A single pass
    // through the list in order would get only as far as a49, so the search has to go on until
    // nothing new is found.
    for (int i = 0; i < 50; ++i) c.add_portal("a" + std::to_string(i + 1), {0, 0}, "a" + std::to_string(i), {0, 0});
    const AreaSet r = c.reachable_areas("a50");
    EXPECT_EQ(r.size(), 51u);
    EXPECT_TRUE(r.contains("a0"));
}

}  // namespace

namespace {

// The path search reads the dense view; it must answer exactly as is_blocking for every tile, also for
// maps whose grid disagrees with their stated size and for tiles recorded before the map existed.
TEST(MapView, AgreesWithIsBlockingEverywhere) {
    std::uint32_t seed = 99;
    // A fixed seed makes each run repeat the same values. The multiplication wraps, which is well
    // defined for unsigned numbers, and each result lies between 0 and 32767.
    auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 20; ++round) {
        Cartographer c;
        // Coordinates run from -2 to 11 while the map is at most 10 x 10, so some tiles are off
        // it. They are recorded before the map arrives and must be in its view afterwards.
        for (int i = 0; i < 30; ++i)
            c.insert_blocked("M", static_cast<std::int32_t>(next() % 14) - 2, static_cast<std::int32_t>(next() % 14) - 2);
        Carte m;
        m.id = "M";
        m.width = next() % 11;
        m.height = next() % 11;
        // Half of the time the grid has the stated number of rows, otherwise anything from 0 to
        // 11; the row lengths vary likewise. A stated size of 0 also occurs, and a view must exist
        // even then.
        const std::size_t rows = next() % 2 ? m.height : next() % 12;
        for (std::size_t y = 0; y < rows; ++y) {
            const std::size_t cols = next() % 4 ? m.width : next() % 12;
            std::vector<TileKind> row(cols, TileKind::Grass);
            for (auto& cell : row)
                if (next() % 5 == 0) cell = TileKind::Water;
            m.grid.push_back(std::move(row));
        }
        c.insert_map(m);
        // These removals come after the map is in place, so the view must also follow a tile that
        // becomes free, and ignore removals of tiles that were not blocked.
        for (int i = 0; i < 10; ++i) c.set_blocking("M", static_cast<std::int32_t>(next() % 12), static_cast<std::int32_t>(next() % 12));
        const auto view = c.map_view("M");
        ASSERT_TRUE(view.has_value());
        for (std::int32_t y = -2; y < 13; ++y)
            for (std::int32_t x = -2; x < 13; ++x)
                ASSERT_EQ(view->blocks(x, y), c.is_blocking("M", x, y)) << "round " << round << " at " << x << "," << y;
    }
}

}  // namespace

namespace {

// The store against the plain form the rules describe: a set of "area|x|y" keys, a map from such keys
// to costs, and maps by id. Random writes of every kind, in any order (tiles recorded before their map
// exists, maps replaced by other sizes or by grids that disagree with their size, maps forgotten), must
// leave both answering alike for every tile asked about.
struct PlainStore {
    // Both tile containers are ordered by the key string, the order in which the store is expected
    // to list its own, so the contents can be compared directly without sorting.
    std::map<std::string, Carte> maps;
    std::set<std::string> blocked;
    std::map<std::string, std::uint32_t> costs;

    bool is_blocking(const std::string& area, std::int32_t x, std::int32_t y) const {
        auto it = maps.find(area);
        // A missing map blocks whatever tiles are recorded, and negative coordinates leave here,
        // which keeps the later casts to unsigned from turning them into huge indexes.
        if (it == maps.end() || x < 0 || y < 0) return true;
        const Carte& m = it->second;
        if (x >= static_cast<std::int32_t>(m.width) || y >= static_cast<std::int32_t>(m.height)) return true;
        if (blocked.contains(tile_key(area, x, y))) return true;
        // Tiles the grid does not hold block, and so do the cells a ragged grid holds beyond the
        // shortest of its first `height` rows (the map is the largest rectangle those rows cover).
        const std::size_t rows = std::min<std::size_t>(m.height, m.grid.size());
        // With a stated height of 4 and two rows of 5 and 2 cells, rows is 2 and shortest is 2.
        // (3, 0) then blocks although the first row holds that cell. Rows beyond the stated height
        // do not count towards the shortest.
        std::size_t shortest = rows == 0 ? 0 : m.grid[0].size();
        for (std::size_t r = 0; r < rows; ++r) shortest = std::min(shortest, m.grid[r].size());
        const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
        if (uy >= rows || ux >= shortest) return true;
        return m.grid[uy][ux] == TileKind::Water;
    }
};

TEST(Cartographer, AnswersLikeTheStringKeyedStoreUnderRandomWrites) {
    std::uint32_t seed = 4242;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // Three areas and coordinates from -3 to 12 keep the writes close together, so that they often
    // hit a tile already recorded, and some fall outside maps of at most 10 x 10.
    const char* areas[] = {"A", "B", "map_c"};
    for (int round = 0; round < 20; ++round) {
        Cartographer c;
        PlainStore p;
        for (int op = 0; op < 200; ++op) {
            const std::string area = areas[next() % 3];
            const auto x = static_cast<std::int32_t>(next() % 16) - 3;
            const auto y = static_cast<std::int32_t>(next() % 16) - 3;
            const std::string key = tile_key(area, x, y);
            switch (next() % 16) {
                case 0: {
                    const std::uint32_t w = next() % 11, h = next() % 11;
                    // The Water goes into the stored map through the reference, after create_map
                    // has returned. The plain store takes its copy only once those cells are
                    // written, or the two would differ.
                    Carte& m = c.create_map(area, w, h);
                    for (auto& row : m.grid)
                        for (auto& cell : row)
                            if (next() % 4 == 0) cell = TileKind::Water;
                    p.maps[area] = m;
                    break;
                }
                case 1: {
                    Carte m;
                    m.id = area;
                    m.width = next() % 11;
                    m.height = next() % 11;
                    m.display_name = area;
                    const std::size_t rows = next() % 3 ? m.height : next() % 12;
                    for (std::size_t r = 0; r < rows; ++r)
                        m.grid.emplace_back(next() % 3 ? m.width : next() % 12, next() % 5 ? TileKind::Sand : TileKind::Water);
                    c.insert_map(m);
                    p.maps[area] = m;
                    break;
                }
                case 2:
                    // The extra draw makes this rare, about three times in 200 writes; if it came
                    // more often, the maps would seldom last long enough to meet many tile writes.
                    if (next() % 4 == 0) {
                        c.clear_maps();
                        p.maps.clear();
                    }
                    break;
                case 3:
                case 4:
                case 5:
                    c.insert_blocked(area, x, y);
                    p.blocked.insert(key);
                    break;
                case 6:
                case 7:
                    c.set_blocking(area, x, y);
                    p.blocked.erase(key);
                    break;
                case 8:
                case 9: {
                    const std::uint32_t cost = next() % 5;
                    c.set_movement_cost(area, x, y, cost);
                    p.costs[key] = cost;
                    break;
                }
                case 10: {
                    const std::uint32_t cost = next() % 5;
                    c.raise_movement_cost(area, x, y, cost);
                    // A missing entry counts as 0, and the assignment creates one even when the
                    // cost is 0, just as raise_movement_cost does.
                    p.costs[key] = std::max(p.costs.contains(key) ? p.costs[key] : 0u, cost);
                    break;
                }
                case 11:
                case 12:
                    c.clear_movement_cost(area, x, y);
                    p.costs.erase(key);
                    break;
                case 13:
                    if (next() % 8 == 0) {
                        c.clear_blocked();
                        p.blocked.clear();
                    }
                    break;
                case 14:
                    if (next() % 8 == 0) {
                        c.clear_movement_costs();
                        p.costs.clear();
                    }
                    break;
                default:
                    break;
            }
            // The full contents are compared after each write, so a failure names the operation
            // that caused it and not just the round.
            ASSERT_EQ(c.blocked_keys(), std::vector<std::string>(p.blocked.begin(), p.blocked.end())) << "round " << round << " op " << op;
            ASSERT_EQ(c.movement_cost_entries(),
                      (std::vector<std::pair<std::string, std::uint32_t>>(p.costs.begin(), p.costs.end())))
                << "round " << round << " op " << op;
            ASSERT_EQ(c.blocked_count(), p.blocked.size());
            ASSERT_EQ(c.movement_cost_count(), p.costs.size());
        }
        for (const char* area : areas)
            for (std::int32_t y = -3; y < 14; ++y)
                for (std::int32_t x = -3; x < 14; ++x) {
                    const std::string key = tile_key(area, x, y);
                    ASSERT_EQ(c.is_blocking(area, x, y), p.is_blocking(area, x, y)) << "round " << round << " " << key;
                    ASSERT_EQ(c.is_blocked_tile(area, x, y), p.blocked.contains(key)) << key;
                    const auto cost = p.costs.find(key);
                    ASSERT_EQ(c.movement_cost(area, x, y),
                              cost == p.costs.end() ? std::nullopt : std::optional<std::uint32_t>(cost->second))
                        << key;
                    // Only an area with a map has a view. The range from -3 to 13 goes past the
                    // largest map on each side, so the view is also asked about tiles it does not
                    // hold.
                    if (auto view = c.map_view(area)) {
                        ASSERT_EQ(view->blocks(x, y), p.is_blocking(area, x, y)) << key;
                        // Costs in the view are compared for walkable tiles only. Where no cost is
                        // recorded the view answers 0, while movement_cost answers nullopt.
                        if (!p.is_blocking(area, x, y)) {
                            ASSERT_EQ(view->cost_at(x, y), cost == p.costs.end() ? 0u : cost->second) << key;
                        }
                    }
                }
    }
}

}  // namespace

/*
 * Checks the tile geometry behind melee reach, approach tiles and blocked ground, and the names
 * and reach of portal destinations, on small hand-built worlds. Most rules are tables: a row of a
 * case struct feeds a parameterized test, which builds a new world from it, asks one question and
 * compares the answer. Plain tests cover what a row cannot hold, such as an entity without a
 * Position. No world outlives its test, so rows do not depend on their order.
 */
#include "common/world_internals.hpp"
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/place.hpp"
#include "components/things.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"
#include "world/portals.hpp"

namespace {

// The registry is empty and no handlers are registered, so a test sees only what it spawns itself.
// The fixed seed makes draws repeat from run to run.
GameWorld bare_world() { return GameWorld(Registry{}, Events{}, ChaCha12::from_seed_u64(5)); }

// ---- entity_footprint ----

TEST(EntityFootprint, SizeAsStoredOrOneByOne) {
    GameWorld w = bare_world();
    const EntityHandle plain = w.store.spawn(Position{1, 1, "A"});
    const EntityHandle big = w.store.spawn(Position{1, 1, "A"}, Size{3, 2});
    // A stored zero comes back unchanged. Counting it as one tile is left to the callers, as the
    // ZeroSize rows of the melee and approach tables show.
    const EntityHandle zero = w.store.spawn(Position{1, 1, "A"}, Size{0, 0});
    EXPECT_EQ(world::geometry::entity_footprint(w, plain), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
    EXPECT_EQ(world::geometry::entity_footprint(w, big), (std::pair<std::uint32_t, std::uint32_t>{3, 2}));
    EXPECT_EQ(world::geometry::entity_footprint(w, zero), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    // The handle now leads to no Size, so the answer falls back to 1 by 1, as for an entity that
    // never had one.
    WorldInternals::despawn_bare(w, big);
    EXPECT_EQ(world::geometry::entity_footprint(w, big), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
}

// ---- is_melee_adjacent ----

struct MeleeCase {
    // Becomes part of the registered test name, so it must be unique in its table and made of
    // letters, digits or underscores.
    const char* name;
    Position attacker;
    Position target;
    // None leaves the component out altogether, which is a different input from a stored Size{0,
    // 0}.
    std::optional<Size> target_size;
    bool adjacent;
};

// Test names and failure messages show the case by its name.
void PrintTo(const MeleeCase& c, std::ostream* os) { *os << c.name; }

class MeleeAdjacency : public ::testing::TestWithParam<MeleeCase> {};

TEST_P(MeleeAdjacency, Answers) {
    const MeleeCase& c = GetParam();
    GameWorld w = bare_world();
    const EntityHandle a = w.store.spawn(c.attacker, Size{5, 5});  // the attacker's own size plays no part
    const EntityHandle t = w.store.spawn(c.target);
    if (c.target_size) w.insert(t, *c.target_size);
    EXPECT_EQ(world::geometry::is_melee_adjacent(w, a, t), c.adjacent);
}

// A 2 by 2 target at (5, 5) covers 5 to 6 on both axes, so attackers from 4 to 7 are adjacent: (7,
// 7) touches the corner (6, 6), while (8, 6) is two columns off. The 10 by 1 target ends at x =
// 14, which (15, 4) touches diagonally. In the last row a right edge computed in 32 bits would
// wrap to the negative end, next to the attacker. The lowest int is written as a subtraction
// because 2147483648 does not fit an int literal.
INSTANTIATE_TEST_SUITE_P(
    Table, MeleeAdjacency,
    ::testing::Values(
        MeleeCase{"SameTile", {5, 5, "A"}, {5, 5, "A"}, std::nullopt, true},
        MeleeCase{"Orthogonal", {6, 5, "A"}, {5, 5, "A"}, std::nullopt, true},
        MeleeCase{"Diagonal", {4, 4, "A"}, {5, 5, "A"}, std::nullopt, true},
        MeleeCase{"DistanceTwo", {7, 5, "A"}, {5, 5, "A"}, std::nullopt, false},
        MeleeCase{"DiagonalToFarCornerOf2x2", {7, 7, "A"}, {5, 5, "A"}, Size{2, 2}, true},
        MeleeCase{"DiagonalToNearCornerOf2x2", {4, 4, "A"}, {5, 5, "A"}, Size{2, 2}, true},
        MeleeCase{"BeyondThe2x2", {8, 6, "A"}, {5, 5, "A"}, Size{2, 2}, false},
        MeleeCase{"InsideTheFootprint", {6, 6, "A"}, {5, 5, "A"}, Size{2, 2}, true},
        MeleeCase{"ZeroSizeCountsAsOne", {6, 6, "A"}, {5, 5, "A"}, Size{0, 0}, true},
        MeleeCase{"ZeroSizeIsNotTwo", {7, 5, "A"}, {5, 5, "A"}, Size{0, 0}, false},
        MeleeCase{"WideTargetFarEdge", {15, 4, "A"}, {5, 5, "A"}, Size{10, 1}, true},
        MeleeCase{"OtherArea", {6, 5, "B"}, {5, 5, "A"}, std::nullopt, false},
        MeleeCase{"ExtremeCoordinatesDoNotWrap", {-2147483647 - 1, 0, "A"}, {2147483647, 0, "A"}, Size{5, 1},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Shares its suite name with the fixture above without a clash, because the table's tests are
// registered under Table/MeleeAdjacency.
TEST(MeleeAdjacency, MissingPositionIsNotAdjacent) {
    GameWorld w = bare_world();
    const EntityHandle a = w.store.spawn(Position{5, 5, "A"});
    const EntityHandle floating = w.store.spawn(Size{1, 1});
    // Asked both ways round, since either the target or the attacker can be the one without a
    // Position.
    EXPECT_FALSE(world::geometry::is_melee_adjacent(w, a, floating));
    EXPECT_FALSE(world::geometry::is_melee_adjacent(w, floating, a));
}

// ---- find_adjacent_walkable_footprint ----

struct ApproachCase {
    const char* name;
    std::vector<TilePos> blocked;
    std::int32_t x, y;
    // Unsigned, so a row can ask for a side beyond the signed 32-bit range.
    std::uint32_t w, h;
    // The point that nearness is measured from. It need not lie on the map.
    TilePos from;
    std::optional<TilePos> expected;
};

void PrintTo(const ApproachCase& c, std::ostream* os) { *os << c.name; }

class ApproachTile : public ::testing::TestWithParam<ApproachCase> {};

TEST_P(ApproachTile, PicksNearestFreeRingTile) {
    const ApproachCase& c = GetParam();
    GameWorld w = bare_world();
    w.cartographer().create_map("A", 12, 12);
    for (auto [x, y] : c.blocked) w.cartographer().insert_blocked("A", x, y);
    EXPECT_EQ(world::geometry::find_adjacent_walkable_footprint(w, "A", c.x, c.y, c.w, c.h, c.from.first, c.from.second),
              c.expected);
}

// Candidates are the ring of tiles around the rectangle, diagonals included. From (5, 5) itself
// the side tile (5, 4) beats the diagonal (4, 4), so diagonals count as farther; equal distances
// go to the smaller y, then the smaller x. A 3 by 2 rectangle at (2, 2) ends at x = 4, hence (5,
// 3) on its right. The huge rectangle covers y from -5 to -1, which leaves row 0 as its lower
// ring. In the last row the x difference to tile 4 is 2147483652, too large for a signed 32-bit
// value.
INSTANTIATE_TEST_SUITE_P(
    Table, ApproachTile,
    ::testing::Values(
        ApproachCase{"StraightBelow", {}, 5, 5, 1, 1, {5, 9}, TilePos{5, 6}},
        ApproachCase{"TieGoesToSmallerX", {{5, 6}}, 5, 5, 1, 1, {5, 9}, TilePos{4, 6}},
        ApproachCase{"TieGoesToSmallerYFirst", {}, 5, 5, 1, 1, {5, 5}, TilePos{5, 4}},
        ApproachCase{"ZeroSizeCountsAsOne", {}, 5, 5, 0, 0, {5, 9}, TilePos{5, 6}},
        ApproachCase{"MultiTileRightSide", {}, 2, 2, 3, 2, {10, 3}, TilePos{5, 3}},
        ApproachCase{"FootprintItselfIsNoCandidate", {}, 2, 2, 3, 3, {3, 3}, TilePos{3, 1}},
        ApproachCase{"ClippedAtMapCorner", {}, 0, 0, 1, 1, {-5, -5}, TilePos{1, 0}},
        ApproachCase{"AllRingBlocked",
                     {{4, 4}, {5, 4}, {6, 4}, {4, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}}, 5, 5, 1, 1, {5, 9}, std::nullopt},
        ApproachCase{"HugeRectangleOverTheMap", {}, -5, -5, 2000000000u, 5, {3, 40}, TilePos{3, 0}},
        ApproachCase{"SideAboveSigned32CountsAsOne", {}, 5, 5, 4000000000u, 1, {9, 5}, TilePos{6, 5}},
        ApproachCase{"WideRectangleBelowRowFree", {}, -100, 3, 1000, 2, {7, 9}, TilePos{7, 5}},
        ApproachCase{"FarReferenceNoOverflow", {}, 5, 5, 1, 1, {-2147483647 - 1, 2147483647}, TilePos{4, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApproachTile, WaterAndUnknownAreasAreNoCandidates) {
    GameWorld w = bare_world();
    Carte& m = w.cartographer().create_map("A", 12, 12);
    // The grid is indexed by row first, so this is tile (5, 6), the one nearest to (5, 9). The
    // search then goes on to (4, 6).
    m.grid[6][5] = TileKind::Water;
    EXPECT_EQ(world::geometry::find_adjacent_walkable_footprint(w, "A", 5, 5, 1, 1, 5, 9), (TilePos{4, 6}));
    EXPECT_EQ(world::geometry::find_adjacent_walkable_footprint(w, "B", 5, 5, 1, 1, 5, 9), std::nullopt);
}

TEST(ApproachTile, OccupancyPlaysNoPart) {
    GameWorld w = bare_world();
    w.cartographer().create_map("A", 12, 12);
    // The tile counts as occupied but not as blocked, and only terrain and blocked tiles rule a
    // candidate out.
    WorldInternals::tile_occupancy_inc(w, "A", 5, 6);
    EXPECT_EQ(world::geometry::find_adjacent_walkable_footprint(w, "A", 5, 5, 1, 1, 5, 9), (TilePos{5, 6}));
}

// ---- remove_blocking ----

TEST(RemoveBlocking, FreesFootprintAndDropsComponent) {
    GameWorld w = bare_world();
    w.cartographer().create_map("A", 10, 10);
    const EntityHandle e = w.store.spawn(Position{2, 3, "A"}, Size{2, 2}, Blocking{});
    // The first four tiles are the 2 by 2 footprint. (7, 7) lies outside it and must stay blocked.
    for (auto [x, y] : {TilePos{2, 3}, TilePos{3, 3}, TilePos{2, 4}, TilePos{3, 4}, TilePos{7, 7}})
        w.cartographer().insert_blocked("A", x, y);
    world::geometry::remove_blocking(w, e);
    EXPECT_FALSE(w.store.has<Blocking>(e));
    EXPECT_EQ(w.cartographer().blocked_keys(), (std::vector<std::string>{"A|7|7"}));
    EXPECT_FALSE(WorldInternals::changed(w).contains(e));
}

// Here a zero side is not raised to one: a width of 0 covers no tile, so the entry at (2, 3)
// survives although the entity stands there. An entity without a Position has no tiles to free,
// yet it still loses the component.
TEST(RemoveBlocking, ZeroSizeFreesNothingAndNoPositionStillDropsComponent) {
    GameWorld w = bare_world();
    w.cartographer().create_map("A", 10, 10);
    w.cartographer().insert_blocked("A", 2, 3);
    const EntityHandle flat = w.store.spawn(Position{2, 3, "A"}, Size{0, 2}, Blocking{});
    const EntityHandle carried = w.store.spawn(Blocking{});
    world::geometry::remove_blocking(w, flat);
    world::geometry::remove_blocking(w, carried);
    EXPECT_FALSE(w.store.has<Blocking>(flat));
    EXPECT_FALSE(w.store.has<Blocking>(carried));
    EXPECT_EQ(w.cartographer().blocked_count(), 1u);
}

// ---- destinations, labels, reachability ----

struct DisplayNameCase {
    const char* name;
    const char* area;
    std::optional<std::string> stored_name;  // none: no map under the area
    std::string expected;
};

void PrintTo(const DisplayNameCase& c, std::ostream* os) { *os << c.name; }

class DestinationName : public ::testing::TestWithParam<DisplayNameCase> {};

TEST_P(DestinationName, TrimsOrFallsBack) {
    const DisplayNameCase& c = GetParam();
    GameWorld w = bare_world();
    if (c.stored_name) {
        w.cartographer().create_map(c.area, 2, 2);
        w.cartographer().set_display_name(c.area, *c.stored_name);
    }
    EXPECT_EQ(world::portals::map_destination_display_name(w, c.area), c.expected);
}

// A stored name is trimmed at both ends and otherwise kept, even when it still carries the map_
// prefix. When there is no map, or nothing is left after trimming, the area id is shown with map_
// cut out wherever it occurs: interior_map_bob_1a2b3c4d becomes interior_bob_1a2b3c4d. Trimming
// covers Unicode white space, to which U+200B does not belong.
INSTANTIATE_TEST_SUITE_P(
    Table, DestinationName,
    ::testing::Values(
        DisplayNameCase{"NoMapPlayerIsland", "map_bob", std::nullopt, "bob"},
        DisplayNameCase{"NoMapInterior", "interior_map_bob_1a2b3c4d", std::nullopt, "interior_bob_1a2b3c4d"},
        DisplayNameCase{"EveryOccurrenceRemoved", "map_map_x", std::nullopt, "x"},
        DisplayNameCase{"RemovalDoesNotRescan", "mmap__", std::nullopt, "m_"},
        DisplayNameCase{"FreshMapShowsItsIdWithPrefix", "map_bob", "map_bob", "map_bob"},
        DisplayNameCase{"Plain", "map_bob", "Bob's Isle", "Bob's Isle"},
        DisplayNameCase{"SpacesOnly", "map_bob", "   ", "bob"},
        DisplayNameCase{"Empty", "map_bob", "", "bob"},
        DisplayNameCase{"SurroundedBySpaces", "map_bob", "  Isle  ", "Isle"},
        DisplayNameCase{"TabsAndNewlines", "map_bob", "\t\nIsle\r\x0b\x0c", "Isle"},
        DisplayNameCase{"UnicodeSpaces", "map_bob", "\u3000\u00a0Isle\u2029\u0085\u202f", "Isle"},
        DisplayNameCase{"UnicodeOnlySpacesFallBack", "map_bob", "\u2000\u200a\u1680\u205f", "bob"},
        DisplayNameCase{"InnerSpacesKept", "map_bob", " Big  Isle ", "Big  Isle"},
        DisplayNameCase{"ZeroWidthSpaceIsNotWhiteSpace", "map_bob", "\u200bIsle", "\u200bIsle"},
        DisplayNameCase{"NonBreakingOnlyInsideKept", "map_bob", "A\u00a0B", "A\u00a0B"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TeleporterLabel, DestinationNameOrOwnLabel) {
    GameWorld w = bare_world();
    w.cartographer().create_map("map_bob", 2, 2);
    w.cartographer().set_display_name("map_bob", " Sunny ");
    // The name is looked up at the time of asking, so the label stored in the component is passed
    // over. Without a map the area id gives the name.
    EXPECT_EQ(world::portals::teleporter_label_for(w, Teleporter{"map_bob", 1, 1, "stale"}), "Go to Sunny");
    EXPECT_EQ(world::portals::teleporter_label_for(w, Teleporter{"map_eve", 1, 1, "stale"}), "Go to eve");
    EXPECT_EQ(world::portals::teleporter_label_for(w, Teleporter{"", 0, 0, "Player Portal"}), "Player Portal");
}

// Links work in both directions and across several steps: map_b is only ever a destination here,
// yet map_a is reached from it through interior_x. The starting area is part of the answer even
// when no portal mentions it.
TEST(ReachableAreas, FollowsTheCartographersEdges) {
    GameWorld w = bare_world();
    w.cartographer().add_portal("map_a", {1, 1}, "interior_x", {0, 0});
    w.cartographer().add_portal("interior_x", {2, 2}, "map_b", {3, 3});
    EXPECT_EQ(world::portals::get_reachable_areas_from(w, "map_b"), (std::set<std::string, std::less<>>{"map_a", "interior_x", "map_b"}));
    EXPECT_EQ(world::portals::get_reachable_areas_from(w, "nowhere"), (std::set<std::string, std::less<>>{"nowhere"}));
}

}  // namespace

/*
 * Checks the island generator from single steps up to whole worlds: smoothing and classifying a
 * land mask, drawing the first mask, picking random land tiles and planning forests. Grids and
 * masks are 48 wide and 36 high and are indexed row first, while positions are (x, y) pairs.
 * Several tests copy the seeded generator before a call, repeat the expected draws on the copy and
 * compare the next output of both, so they fix the number and order of draws as well as the
 * result. The replay namespace does this for the complete forest layout, and the last test
 * compares it with the planner on generated, fallback and very scarce land.
 */
#include "components/place.hpp"
#include "utils/island_gen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

namespace {

using utils::island_gen::Grid;
using utils::island_gen::LandMask;
using utils::island_gen::TilePos;

// The outer vector holds the rows, so the height comes first here and a tile is read as g[y][x].
Grid uniform_grid(TileKind kind) {
    return Grid(utils::island_gen::kIslandHeight, std::vector<TileKind>(utils::island_gen::kIslandWidth, kind));
}

// Takes x before y like TilePos and swaps them for the row-first grid. Nothing is bounds-checked:
// x must lie in 0 to 47 and y in 0 to 35, since a negative value would turn into a huge index.
TileKind at(const Grid& g, int x, int y) { return g[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]; }

int count_kind(const Grid& g, TileKind kind) {
    int n = 0;
    for (const auto& row : g) n += static_cast<int>(std::count(row.begin(), row.end(), kind));
    return n;
}

// True when the generator's next output equals the one of an untouched copy: nothing was drawn.
bool nothing_drawn(ChaCha12 used, ChaCha12 fresh) { return used.next_u64() == fresh.next_u64(); }

TEST(IslandGen, FallbackGridIsSandRingAroundGrass) {
    const Grid g = utils::island_gen::fallback_grid();
    ASSERT_EQ(g.size(), 36u);
    for (const auto& row : g) ASSERT_EQ(row.size(), 48u);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Distance to the nearest edge, 0 on the border itself. For x = 2, y = 10 it is min(2,
            // 45, 10, 25) = 2, which is the sand ring; one step further in gives 3 and grass.
            const int e = std::min({x, 47 - x, y, 35 - y});
            const TileKind want = e < 2 ? TileKind::Water : e == 2 ? TileKind::Sand : TileKind::Grass;
            ASSERT_EQ(at(g, x, y), want) << x << "," << y;
        }
    }
    // Grass fills x 3 to 44 and y 3 to 32, hence 42 by 30. With the sand ring around it the land
    // is two tiles larger each way, 44 by 32.
    EXPECT_EQ(count_kind(g, TileKind::Grass), 42 * 30);
    EXPECT_EQ(count_kind(g, TileKind::Sand) + count_kind(g, TileKind::Grass), 44 * 32);
    for (int i = 0; i < 48; ++i) {
        for (int y : {0, 1, 34, 35}) EXPECT_EQ(at(g, i, y), TileKind::Water);
    }
    for (int i = 0; i < 36; ++i) {
        for (int x : {0, 1, 46, 47}) EXPECT_EQ(at(g, x, i), TileKind::Water);
    }
}

// Builds a mask that is water except for the listed (x, y) tiles, so each smoothing case spells
// out its whole neighbourhood.
LandMask mask_with(std::initializer_list<TilePos> land) {
    LandMask m(36, std::vector<bool>(48, false));
    for (auto [x, y] : land) m[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true;
    return m;
}

bool land_at(const LandMask& m, int x, int y) { return m[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]; }

// Land survives with at least 4 land neighbours out of 8, but water needs 5 to turn into land.
// With exactly 4 a tile keeps what it was, so the cases probe 3 and 4 for land, and 4 and 5 for
// water.
TEST(IslandGen, SmoothingKeepsAndGrowsLandByNeighbourCount) {
    struct Case {
        const char* what;
        LandMask mask;
        TilePos probe;
        bool land_after;
    };
    const Case cases[] = {
        {"lone land tile dies", mask_with({{10, 10}}), {10, 10}, false},
        {"land with 3 neighbours dies", mask_with({{10, 10}, {9, 10}, {11, 10}, {10, 9}}), {10, 10}, false},
        {"land with 4 neighbours stays", mask_with({{10, 10}, {9, 10}, {11, 10}, {10, 9}, {10, 11}}), {10, 10}, true},
        {"water with 4 neighbours stays water", mask_with({{9, 10}, {11, 10}, {10, 9}, {10, 11}}), {10, 10}, false},
        {"water with 5 neighbours becomes land", mask_with({{9, 10}, {11, 10}, {10, 9}, {10, 11}, {9, 9}}), {10, 10}, true},
        // A corner tile has only 3 neighbours inside the map: those outside count as water.
        {"corner land with 3 inside neighbours dies", mask_with({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), {0, 0}, false},
        {"edge water with 5 inside neighbours becomes land",
         mask_with({{4, 0}, {6, 0}, {4, 1}, {5, 1}, {6, 1}}), {5, 0}, true},
    };
    for (const auto& c : cases) {
        // Only the probed tile is compared; its neighbours may change in the same pass without
        // mattering to the case.
        const LandMask out = utils::island_gen::smooth_land_mask(c.mask);
        EXPECT_EQ(land_at(out, c.probe.first, c.probe.second), c.land_after) << c.what;
    }
}

TEST(IslandGen, ClassifyMakesGrassOnlyWhereAllEightNeighboursAreLand) {
    LandMask m(36, std::vector<bool>(48, false));
    for (int y = 5; y <= 8; ++y)
        for (int x = 5; x <= 9; ++x) m[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true;
    const Grid g = utils::island_gen::classify_tiles(m);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 48; ++x) {
            const bool land = x >= 5 && x <= 9 && y >= 5 && y <= 8;
            // The land block is 5 by 4 tiles. Taking off the outermost ring, whose tiles touch
            // water at least diagonally, leaves 3 by 2 tiles of grass.
            const bool inner = x >= 6 && x <= 8 && y >= 6 && y <= 7;
            const TileKind want = !land ? TileKind::Water : inner ? TileKind::Grass : TileKind::Sand;
            ASSERT_EQ(at(g, x, y), want) << x << "," << y;
        }
    }
}

// Both bounds follow from the chance of land, (1 - d / 30) * 1.6. At d = 11.25 it is 0.625 * 1.6 =
// 1, which any draw below 1 passes, and from d = 30 on it is zero or less, so no draw can pass.
TEST(IslandGen, FirstMaskIsLandNearTheCentreAndWaterFarAway) {
    for (std::uint64_t seed : {1u, 2u, 3u, 99u}) {
        ChaCha12 rng = ChaCha12::from_seed_u64(seed);
        const LandMask m = utils::island_gen::draw_land_mask(rng);
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 48; ++x) {
                const double d = std::hypot(x - 24.0, y - 18.0);
                if (d <= 11.25) {
                    EXPECT_TRUE(land_at(m, x, y)) << seed << " " << x << "," << y;
                }
                // Only the corner (0, 0) is this far out: its offsets of 24 and 18 give exactly
                // 30, while the other corners are at most 23 columns or 17 rows away on one axis.
                if (d >= 30.0) {
                    EXPECT_FALSE(land_at(m, x, y)) << seed << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(IslandGen, MaskDrawsOneNumberPerTileInRowOrder) {
    ChaCha12 rng = ChaCha12::from_seed_u64(7);
    // The copy has to be taken before the mask is drawn, so that it yields the very numbers the
    // mask was made from.
    ChaCha12 replay = rng;
    const LandMask m = utils::island_gen::draw_land_mask(rng);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 48; ++x) {
            const double r = replay.next_f64();
            const double d = std::sqrt((x - 24.0) * (x - 24.0) + (y - 18.0) * (y - 18.0));
            ASSERT_EQ(land_at(m, x, y), r < (1.0 - d / 30.0) * 1.6) << x << "," << y;
        }
    }
    // Equal next outputs show that the mask used one number per tile and no more, even for tiles
    // whose outcome is certain whatever the number.
    EXPECT_EQ(rng.next_u64(), replay.next_u64());
}

// Checks the rules a finished terrain must meet, whatever its seed. It returns void because the
// ASSERT macros leave a function with a plain return; a failed one ends this helper, not the
// calling test.
void expect_accepted_island(const Grid& g, const std::string& what) {
    ASSERT_EQ(g.size(), 36u) << what;
    int land = 0;
    for (int y = 0; y < 36; ++y) {
        ASSERT_EQ(g[static_cast<std::size_t>(y)].size(), 48u) << what;
        for (int x = 0; x < 48; ++x) {
            const TileKind k = at(g, x, y);
            EXPECT_TRUE(k == TileKind::Water || k == TileKind::Grass || k == TileKind::Sand) << what;
            if (x == 0 || y == 0 || x == 47 || y == 35) {
                EXPECT_EQ(k, TileKind::Water) << what << " border " << x << "," << y;
            }
            if (k == TileKind::Water) continue;
            ++land;
            // Diagonal neighbours count too, so land that meets water only at a corner must still
            // be sand.
            bool touches_water = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && at(g, x + dx, y + dy) == TileKind::Water) touches_water = true;
            EXPECT_EQ(k, touches_water ? TileKind::Sand : TileKind::Grass) << what << " " << x << "," << y;
        }
    }
    EXPECT_GE(land, 80) << what;
}

TEST(IslandGen, GeneratedTerrainHasWaterBorderSandShoreAndEnoughLand) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        ChaCha12 rng = ChaCha12::from_seed_u64(seed);
        expect_accepted_island(utils::island_gen::generate_terrain(rng), "seed " + std::to_string(seed));
    }
}

TEST(IslandGen, SameSeedSameTerrain) {
    ChaCha12 a = ChaCha12::from_seed_u64(42);
    ChaCha12 b = ChaCha12::from_seed_u64(42);
    EXPECT_EQ(utils::island_gen::generate_terrain(a), utils::island_gen::generate_terrain(b));
    // The generators must also end in the same state, because whatever is drawn after the terrain
    // depends on it.
    EXPECT_EQ(a.next_u64(), b.next_u64());
}

// The box keeps 3 tiles clear of every edge: x 3 to 44 gives 42 values and y 3 to 32 gives 30. On
// a grid of nothing but grass a single try has to succeed, and 5000 of them hit each column about
// 119 times on average, enough to see both ends.
TEST(IslandGen, PickerStaysInItsBoxAndReachesBothEnds) {
    const Grid g = uniform_grid(TileKind::Grass);
    ChaCha12 rng = ChaCha12::from_seed_u64(5);
    std::set<std::int32_t> xs;
    std::set<std::int32_t> ys;
    for (int i = 0; i < 5000; ++i) {
        auto t = utils::island_gen::pick_random_land_tile(g, rng, 1);
        ASSERT_TRUE(t.has_value());
        ASSERT_GE(t->first, 3);
        ASSERT_LE(t->first, 44);
        ASSERT_GE(t->second, 3);
        ASSERT_LE(t->second, 32);
        xs.insert(t->first);
        ys.insert(t->second);
    }
    EXPECT_EQ(xs.size(), 42u);
    EXPECT_EQ(ys.size(), 30u);
}

TEST(IslandGen, PickerDrawsXThenYAndHonoursThePredicate) {
    Grid g = uniform_grid(TileKind::Grass);
    ChaCha12 rng = ChaCha12::from_seed_u64(11);
    ChaCha12 replay = rng;
    // Accept only Stone: place one stone where the 3rd draw pair lands.
    replay.gen_range_i32(3, 44);
    // Each try is an x draw followed by a y draw. The results of the first two pairs are dropped,
    // only to move the copy on to the third.
    replay.gen_range_i32(3, 32);
    replay.gen_range_i32(3, 44);
    replay.gen_range_i32(3, 32);
    const std::int32_t x = replay.gen_range_i32(3, 44);
    const std::int32_t y = replay.gen_range_i32(3, 32);
    g[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = TileKind::Stone;
    // Copied before the first search, so the search with two tries starts from the same state and
    // sees the same first two tiles.
    ChaCha12 short_rng = rng;
    auto is_stone = [](TileKind k) { return k == TileKind::Stone; };
    auto found = utils::island_gen::pick_random_land_tile_if(g, rng, 10, is_stone);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (TilePos{x, y}));
    // The search was allowed 10 tries but must stop drawing at the hit: both generators have used
    // three pairs.
    EXPECT_EQ(rng.next_u64(), replay.next_u64());
    // Two tries miss it (unless the stone is hit earlier by chance, which this seed does not do).
    EXPECT_FALSE(utils::island_gen::pick_random_land_tile_if(g, short_rng, 2, is_stone).has_value());
}

// Zero tries must leave the generator as it was, whereas on water all 50 tries are spent and the
// result is still empty.
TEST(IslandGen, PickerWithNoTriesDrawsNothing) {
    const Grid g = uniform_grid(TileKind::Grass);
    ChaCha12 rng = ChaCha12::from_seed_u64(3);
    const ChaCha12 before = rng;
    EXPECT_FALSE(utils::island_gen::pick_random_land_tile(g, rng, 0).has_value());
    EXPECT_TRUE(nothing_drawn(rng, before));
    const Grid water = uniform_grid(TileKind::Water);
    EXPECT_FALSE(utils::island_gen::pick_random_land_tile(water, rng, 50).has_value());
}

TEST(IslandGen, NearPickerNeverReturnsFarUsedOrWaterTiles) {
    Grid g = uniform_grid(TileKind::Grass);
    for (int x = 0; x < 48; ++x) g[20][static_cast<std::size_t>(x)] = TileKind::Water;
    struct Centre {
        std::int32_t x, y;
    };
    // The map corners lie outside the picking box, so little is left to choose from. Around (0, 0)
    // the box is cut to 3 to 5 on both axes, and of those nine tiles only (3, 3), (3, 4) and (4,
    // 3) are within distance 5.
    const Centre centres[] = {{20, 20}, {3, 3}, {44, 32}, {0, 0}, {47, 35}, {10, 18}};
    utils::island_gen::UsedTiles used{{20, 21}, {21, 20}, {19, 19}, {4, 4}};
    ChaCha12 rng = ChaCha12::from_seed_u64(9);
    for (const auto& c : centres) {
        int found = 0;
        for (int i = 0; i < 400; ++i) {
            auto t = utils::island_gen::pick_random_land_tile_near(g, rng, c.x, c.y, used);
            // An empty result is allowed, since the picker gives up after a limited number of
            // tries.
            if (!t) continue;
            ++found;
            const std::int64_t dx = t->first - c.x;
            const std::int64_t dy = t->second - c.y;
            EXPECT_LE(dx * dx + dy * dy, 25);
            EXPECT_FALSE(used.count(*t));
            EXPECT_NE(at(g, t->first, t->second), TileKind::Water);
            EXPECT_GE(t->first, 3);
            EXPECT_LE(t->first, 44);
            EXPECT_GE(t->second, 3);
            EXPECT_LE(t->second, 32);
        }
        // Without this a picker that never finds anything would pass, as the checks above run only
        // on hits.
        EXPECT_GT(found, 0) << c.x << "," << c.y;
    }
}

TEST(IslandGen, NearPickerOutsideTheBoxDrawsNothing) {
    const Grid g = uniform_grid(TileKind::Grass);
    // For x = 100 the range would start at 95 and end at 44, so it is empty and there is nothing
    // to draw from. The last centre uses the extreme 32-bit values, where adding or subtracting
    // the radius in 32 bits would overflow. The minimum is written as a subtraction because
    // 2147483648 does not fit an int.
    for (auto [cx, cy] : {TilePos{100, 10}, TilePos{10, -20}, TilePos{-2147483647 - 1, 2147483647}}) {
        ChaCha12 rng = ChaCha12::from_seed_u64(1);
        const ChaCha12 before = rng;
        EXPECT_FALSE(utils::island_gen::pick_random_land_tile_near(g, rng, cx, cy, {}).has_value());
        EXPECT_TRUE(nothing_drawn(rng, before));
    }
}

TEST(IslandGen, ForestQuotasSplitSeventyFive) {
    using Q = std::vector<std::size_t>;
    EXPECT_EQ(utils::island_gen::forest_quotas(5), (Q{15, 15, 15, 15, 15}));
    // 75 = 4 * 18 + 3, so the first three forests get one tree more than the last.
    EXPECT_EQ(utils::island_gen::forest_quotas(4), (Q{19, 19, 19, 18}));
    EXPECT_EQ(utils::island_gen::forest_quotas(2), (Q{38, 37}));
    EXPECT_EQ(utils::island_gen::forest_quotas(1), (Q{75}));
    EXPECT_EQ(utils::island_gen::forest_quotas(0), Q{});
}

// Holds for full and for partly filled layouts: upper limits on the counts, centres at least 4
// tiles apart (squared distance 16), and trees that are distinct, on land and inside the picking
// box.
void expect_forest_rules(const Grid& g, const utils::island_gen::ForestLayout& f, const std::string& what) {
    EXPECT_LE(f.centres.size(), 5u) << what;
    EXPECT_LE(f.trees.size(), 75u) << what;
    for (std::size_t i = 0; i < f.centres.size(); ++i) {
        for (std::size_t j = i + 1; j < f.centres.size(); ++j) {
            const std::int64_t dx = f.centres[i].first - f.centres[j].first;
            const std::int64_t dy = f.centres[i].second - f.centres[j].second;
            EXPECT_GE(dx * dx + dy * dy, 16) << what;
        }
    }
    // Must stop here on failure: the comparison below reads one tree for each centre and does not
    // check where the trees end.
    ASSERT_GE(f.trees.size(), f.centres.size()) << what;
    EXPECT_TRUE(std::equal(f.centres.begin(), f.centres.end(), f.trees.begin())) << what;
    const std::set<TilePos> distinct(f.trees.begin(), f.trees.end());
    EXPECT_EQ(distinct.size(), f.trees.size()) << what;
    // The used set has to match the trees exactly; a tile missing from it could be given a second
    // tree.
    EXPECT_EQ(distinct, std::set<TilePos>(f.used.begin(), f.used.end())) << what;
    for (auto [x, y] : f.trees) {
        EXPECT_NE(at(g, x, y), TileKind::Water) << what;
        EXPECT_GE(x, 3);
        EXPECT_LE(x, 44);
        EXPECT_GE(y, 3);
        EXPECT_LE(y, 32);
    }
}

TEST(IslandGen, ForestsFollowTheirRulesOnGeneratedAndFallbackIslands) {
    for (std::uint64_t seed = 1; seed <= 15; ++seed) {
        ChaCha12 rng = ChaCha12::from_seed_u64(seed);
        const Grid g = utils::island_gen::generate_terrain(rng);
        // Continues with the generator the terrain has just used, so the forests depend on how
        // many numbers the terrain took.
        const auto f = utils::island_gen::plan_forests(g, rng);
        EXPECT_FALSE(f.centres.empty());
        expect_forest_rules(g, f, "seed " + std::to_string(seed));
    }
    const Grid fb = utils::island_gen::fallback_grid();
    ChaCha12 rng = ChaCha12::from_seed_u64(77);
    const auto f = utils::island_gen::plan_forests(fb, rng);
    expect_forest_rules(fb, f, "fallback");
    // A big open island has room for the full 75 trees.
    EXPECT_EQ(f.trees.size(), 75u);
    EXPECT_EQ(f.centres.size(), 5u);
}

TEST(IslandGen, NoLandNoForest) {
    const Grid water = uniform_grid(TileKind::Water);
    ChaCha12 rng = ChaCha12::from_seed_u64(4);
    const auto f = utils::island_gen::plan_forests(water, rng);
    EXPECT_TRUE(f.centres.empty());
    EXPECT_TRUE(f.trees.empty());
}

}  // namespace

namespace replay {

// The forest layout written out once more, step by step, drawing from a twin generator: the
// positions and the order of every draw are what saves and seeded worlds depend on.
std::optional<TilePos> any_land(const Grid& g, ChaCha12& r, int tries) {
    // Both coordinates are drawn before the tile is looked at, so a try that lands on water costs
    // two draws as well.
    for (int i = 0; i < tries; ++i) {
        const int x = r.gen_range_i32(3, 44);
        const int y = r.gen_range_i32(3, 32);
        if (at(g, x, y) != TileKind::Water) return TilePos{x, y};
    }
    return std::nullopt;
}

std::optional<TilePos> near(const Grid& g, ChaCha12& r, int cx, int cy, const std::set<TilePos>& used) {
    // The square around the centre is cut to the picking box: for cx = 44 the range is 39 to 44.
    // If nothing remains, the function returns before any draw.
    const int x0 = std::max(cx - 5, 3), x1 = std::min(cx + 5, 44);
    const int y0 = std::max(cy - 5, 3), y1 = std::min(cy + 5, 32);
    if (x0 > x1 || y0 > y1) return std::nullopt;
    for (int i = 0; i < 8; ++i) {
        const int x = r.gen_range_i32(x0, x1);
        const int y = r.gen_range_i32(y0, y1);
        // The draw comes from a square but only a circle is accepted: offsets (3, 4) give 25 and
        // pass, (4, 4) give 32 and cost a try.
        const bool close = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 25;
        if (at(g, x, y) != TileKind::Water && !used.count({x, y}) && close) return TilePos{x, y};
    }
    return std::nullopt;
}

// Works in three stages: find up to five centres, give each its share of trees nearby, then fill
// up to 75 from random centres. The conditions that end each loop matter as much as the draws,
// since one extra round would shift everything drawn later.
std::vector<TilePos> forest(const Grid& g, ChaCha12& r) {
    std::vector<TilePos> centres;
    for (int a = 0; a < 100 && centres.size() < 5; ++a) {
        // One try per attempt, so a draw on water uses up one of the 100 attempts.
        const auto t = any_land(g, r, 1);
        if (!t) continue;
        bool far = true;
        for (auto [cx, cy] : centres) {
            const int dx = t->first - cx, dy = t->second - cy;
            far = far && dx * dx + dy * dy >= 16;
        }
        if (far) centres.push_back(*t);
    }
    // Has to come before the division by n below, and leaves without further draws.
    if (centres.empty()) return {};
    std::vector<TilePos> trees = centres;
    std::set<TilePos> used(centres.begin(), centres.end());
    const int n = static_cast<int>(centres.size());
    for (int i = 0; i < n; ++i) {
        const int quota = 75 / n + (i < 75 % n ? 1 : 0);
        // The centre is already in the list of trees and counts towards its own quota.
        int placed = 1;
        int attempts = 0;
        // Attempts are limited because a centre on scarce land may never reach its quota. A quota
        // of 15 allows 180 attempts of up to 8 tries each.
        while (placed < quota && trees.size() < 75 && attempts < std::max(12 * quota, 12)) {
            ++attempts;
            if (auto t = near(g, r, centres[i].first, centres[i].second, used)) {
                used.insert(*t);
                trees.push_back(*t);
                ++placed;
            }
        }
    }
    // Makes up for centres that fell short of their quota; when all of them were filled, the list
    // already holds 75 and nothing is drawn here.
    for (int a = 0; a < 900 && trees.size() < 75; ++a) {
        const TilePos c = centres[r.gen_range_u32(0, static_cast<std::uint32_t>(n - 1))];
        // The whole box is searched only after the near search has failed. That search knows
        // nothing of used tiles, so a hit on one is dropped and the attempt is spent.
        if (auto t = near(g, r, c.first, c.second, used)) {
            used.insert(*t);
            trees.push_back(*t);
        } else if (auto u = any_land(g, r, 8); u && !used.count(*u)) {
            used.insert(*u);
            trees.push_back(*u);
        }
    }
    return trees;
}

}  // namespace replay

TEST(IslandGen, ForestLayoutDrawsInItsFixedOrder) {
    struct Case {
        std::string what;
        Grid grid;
        std::uint64_t seed;
    };
    std::vector<Case> cases;
    for (std::uint64_t seed : {1u, 6u, 23u}) {
        ChaCha12 rng = ChaCha12::from_seed_u64(seed);
        // The layout gets a seed of its own, so it does not start with the same numbers that
        // shaped the terrain.
        cases.push_back({"generated " + std::to_string(seed), utils::island_gen::generate_terrain(rng), seed + 100});
    }
    cases.push_back({"fallback", utils::island_gen::fallback_grid(), 5});
    // Land so scarce that most near draws miss and the fill falls back to the whole box, often
    // finding a tile that already holds a tree.
    Grid sparse = uniform_grid(TileKind::Water);
    // 8 rows of 14 single tiles make 112 land tiles among the 1260 of the picking box, so about
    // one draw in eleven finds land.
    for (int y = 3; y <= 32; y += 4)
        for (int x = 3; x <= 44; x += 3) sparse[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = TileKind::Sand;
    cases.push_back({"sparse", sparse, 8});
    // One small patch: a single centre, and the fill runs out of its 900 attempts.
    Grid patch = uniform_grid(TileKind::Water);
    // The opposite corners of the 3 by 3 patch have a squared distance of 8, below the 16 that two
    // centres need, and 9 tiles can never hold 75 trees.
    for (int y = 20; y <= 22; ++y)
        for (int x = 30; x <= 32; ++x) patch[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = TileKind::Grass;
    cases.push_back({"patch", patch, 9});

    for (const auto& c : cases) {
        ChaCha12 rng = ChaCha12::from_seed_u64(c.seed);
        ChaCha12 twin = rng;
        const auto layout = utils::island_gen::plan_forests(c.grid, rng);
        // Compares the trees as a list, so the order in which they were placed has to match too.
        EXPECT_EQ(layout.trees, replay::forest(c.grid, twin)) << c.what;
        EXPECT_EQ(rng.next_u64(), twin.next_u64()) << c.what << ": a different number of draws";
    }
}

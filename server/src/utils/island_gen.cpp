/*
 * Grows an island from random draws and plans its trees. A noisy mask, denser toward the middle,
 * is smoothed into a coast, stripped of its rim and turned into tiles; when too little land comes
 * out time after time, a fixed island takes its place. The forest planner then works on the
 * finished grid: it scatters centres, grows trees around each and tops up what is missing. The
 * steps share one generator, so adding, dropping or reordering a draw changes what comes after it.
 */
#include "components/place.hpp"
#include "utils/island_gen.hpp"

#include <algorithm>
#include <cmath>

namespace utils::island_gen {
namespace {

// The middle of the 48 by 36 grid, written out by hand: it does not follow kIslandWidth and
// kIslandHeight.
constexpr double kCentreX = 24.0;
constexpr double kCentreY = 18.0;
constexpr int kSmoothingPasses = 10;
constexpr int kNearRadius = 5;
constexpr int kNearTries = 8;
constexpr int kCentreAttempts = 100;
constexpr std::int64_t kCentreMinDistanceSq = 16;
constexpr int kFillAttempts = 900;
constexpr int kFillFallbackTries = 8;

bool is_land(TileKind kind) { return kind != TileKind::Water; }

// A tile on an edge has only five neighbours inside the grid and a corner three, so a corner never
// stays land through smoothing, which asks for four.
int land_neighbours(const LandMask& mask, int x, int y) {
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= kIslandWidth || ny >= kIslandHeight) continue;
            if (mask[static_cast<std::size_t>(ny)][static_cast<std::size_t>(nx)]) ++n;
        }
    }
    return n;
}

LandMask empty_mask() {
    return LandMask(kIslandHeight, std::vector<bool>(kIslandWidth, false));
}

}  // namespace

std::optional<TilePos> pick_random_land_tile(const Grid& grid, ChaCha12& rng, std::int32_t tries) {
    return pick_random_land_tile_if(grid, rng, tries, is_land);
}

std::optional<TilePos> pick_random_land_tile_near(const Grid& grid, ChaCha12& rng, std::int32_t cx,
                                                  std::int32_t cy, const UsedTiles& used) {
    // 64-bit so that centres near the i32 limits cannot wrap.
    const std::int64_t x_lo = std::max<std::int64_t>(std::int64_t(cx) - kNearRadius, kPickMinX);
    const std::int64_t x_hi = std::min<std::int64_t>(std::int64_t(cx) + kNearRadius, kPickMaxX);
    const std::int64_t y_lo = std::max<std::int64_t>(std::int64_t(cy) - kNearRadius, kPickMinY);
    const std::int64_t y_hi = std::min<std::int64_t>(std::int64_t(cy) + kNearRadius, kPickMaxY);
    // A centre far outside the picker box leaves an empty range: cx = 60 gives 55 to 44. This
    // returns before anything is drawn.
    if (x_lo > x_hi || y_lo > y_hi) return std::nullopt;
    for (int i = 0; i < kNearTries; ++i) {
        const std::int32_t x = rng.gen_range_i32(static_cast<std::int32_t>(x_lo), static_cast<std::int32_t>(x_hi));
        const std::int32_t y = rng.gen_range_i32(static_cast<std::int32_t>(y_lo), static_cast<std::int32_t>(y_hi));
        if (static_cast<std::size_t>(y) >= grid.size()) continue;
        const auto& row = grid[static_cast<std::size_t>(y)];
        if (static_cast<std::size_t>(x) >= row.size()) continue;
        if (!is_land(row[static_cast<std::size_t>(x)])) continue;
        if (used.count(TilePos{x, y})) continue;
        const std::int64_t dx = std::int64_t(x) - cx;
        const std::int64_t dy = std::int64_t(y) - cy;
        // The box has corners the circle lacks: an offset of (3, 4) gives 25 and passes, (4, 4)
        // gives 32 and is a miss.
        if (dx * dx + dy * dy > std::int64_t(kNearRadius) * kNearRadius) continue;
        return TilePos{x, y};
    }
    return std::nullopt;
}

LandMask draw_land_mask(ChaCha12& rng) {
    LandMask mask = empty_mask();
    for (int y = 0; y < kIslandHeight; ++y) {
        for (int x = 0; x < kIslandWidth; ++x) {
            const double r = rng.next_f64();
            const double d = std::sqrt((x - kCentreX) * (x - kCentreX) + (y - kCentreY) * (y - kCentreY));
            // The bound falls with distance: 0.64 at 18 tiles, and 0 at the corner (0, 0), 30
            // tiles away. Up to 11 tiles it exceeds 1, so a draw below 1 is land there.
            if (r < (1.0 - d / 30.0) * 1.6) mask[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true;
        }
    }
    return mask;
}

LandMask smooth_land_mask(const LandMask& mask) {
    // Written to a second mask so that each tile is judged by its old neighbours; in place, the
    // result would depend on the scan order.
    LandMask out = empty_mask();
    for (int y = 0; y < kIslandHeight; ++y) {
        for (int x = 0; x < kIslandWidth; ++x) {
            const int n = land_neighbours(mask, x, y);
            const bool land = mask[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            // Exactly four neighbours leave a tile as it is; lone specks vanish and narrow holes
            // fill.
            out[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = land ? n >= 4 : n >= 5;
        }
    }
    return out;
}

Grid classify_tiles(const LandMask& mask) {
    Grid grid(kIslandHeight, std::vector<TileKind>(kIslandWidth, TileKind::Water));
    for (int y = 0; y < kIslandHeight; ++y) {
        for (int x = 0; x < kIslandWidth; ++x) {
            if (!mask[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) continue;
            grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                land_neighbours(mask, x, y) == 8 ? TileKind::Grass : TileKind::Sand;
        }
    }
    return grid;
}

Grid fallback_grid() {
    Grid grid(kIslandHeight, std::vector<TileKind>(kIslandWidth, TileKind::Water));
    for (int y = 0; y < kIslandHeight; ++y) {
        for (int x = 0; x < kIslandWidth; ++x) {
            // Distance to the nearest edge: x = 2, y = 10 gives 2, so Sand. Grass covers 3 to 44
            // by 3 to 32, the picker box, so a random pick here hits land at once.
            const int e = std::min({x, kIslandWidth - 1 - x, y, kIslandHeight - 1 - y});
            grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                e < 2 ? TileKind::Water : (e == 2 ? TileKind::Sand : TileKind::Grass);
        }
    }
    return grid;
}

std::optional<LandMask> try_land_mask(ChaCha12& rng) {
    LandMask mask = draw_land_mask(rng);
    for (int pass = 0; pass < kSmoothingPasses; ++pass) mask = smooth_land_mask(mask);
    // Cleared before the count, so rim tiles do not help a mask reach kSmallestIsland.
    for (int x = 0; x < kIslandWidth; ++x) {
        mask[0][static_cast<std::size_t>(x)] = false;
        mask[kIslandHeight - 1][static_cast<std::size_t>(x)] = false;
    }
    for (int y = 0; y < kIslandHeight; ++y) {
        mask[static_cast<std::size_t>(y)][0] = false;
        mask[static_cast<std::size_t>(y)][kIslandWidth - 1] = false;
    }
    int land = 0;
    for (const auto& row : mask) land += static_cast<int>(std::count(row.begin(), row.end(), true));
    if (land < kSmallestIsland) return std::nullopt;
    return mask;
}

Grid generate_terrain(ChaCha12& rng) {
    for (int i = 0; i < kTerrainTries; ++i) {
        // A failed try has used up its draws, so the next one works from later numbers.
        if (auto mask = try_land_mask(rng)) return classify_tiles(*mask);
    }
    return fallback_grid();
}

std::vector<std::size_t> forest_quotas(std::size_t centres) {
    std::vector<std::size_t> quotas;
    if (centres == 0) return quotas;
    quotas.assign(centres, kMaxTrees / centres);
    // With 4 centres, 75 / 4 is 18 and 3 are left over: 19, 19, 19, 18.
    for (std::size_t i = 0; i < kMaxTrees % centres; ++i) ++quotas[i];
    return quotas;
}

ForestLayout plan_forests(const Grid& grid, ChaCha12& rng) {
    ForestLayout out;
    for (int attempt = 0; attempt < kCentreAttempts && out.centres.size() < kMaxForestCentres; ++attempt) {
        auto tile = pick_random_land_tile(grid, rng, 1);
        if (!tile) continue;
        // True for an empty list, so the first land tile found becomes a centre. An offset of (4,
        // 0) gives 16 and passes, (3, 2) gives 13 and fails.
        const bool far_enough = std::all_of(out.centres.begin(), out.centres.end(), [&](const TilePos& c) {
            const std::int64_t dx = std::int64_t(tile->first) - c.first;
            const std::int64_t dy = std::int64_t(tile->second) - c.second;
            return dx * dx + dy * dy >= kCentreMinDistanceSq;
        });
        if (far_enough) out.centres.push_back(*tile);
    }
    if (out.centres.empty()) return out;

    out.trees = out.centres;
    out.used.insert(out.centres.begin(), out.centres.end());

    const auto quotas = forest_quotas(out.centres.size());
    for (std::size_t i = 0; i < out.centres.size(); ++i) {
        const auto [cx, cy] = out.centres[i];
        const std::size_t quota = quotas[i];
        // Ends the loop where the land around a centre is full or scarce: a quota of 15 allows 180
        // attempts. The count of placed trees starts at 1 because the centre is a tree itself.
        const std::size_t max_attempts = std::max<std::size_t>(12 * quota, 12);
        std::size_t placed = 1;
        std::size_t attempts = 0;
        while (placed < quota && out.trees.size() < kMaxTrees && attempts < max_attempts) {
            ++attempts;
            if (auto tile = pick_random_land_tile_near(grid, rng, cx, cy, out.used)) {
                out.used.insert(*tile);
                out.trees.push_back(*tile);
                ++placed;
            }
        }
    }

    const auto last_centre = static_cast<std::uint32_t>(out.centres.size() - 1);
    // Makes up what the forests fell short of, around centres drawn at random. The attempts are
    // bounded, so a cramped island may end with fewer than kMaxTrees.
    for (int attempt = 0; attempt < kFillAttempts && out.trees.size() < kMaxTrees; ++attempt) {
        const auto [cx, cy] = out.centres[rng.gen_range_u32(0, last_centre)];
        if (auto tile = pick_random_land_tile_near(grid, rng, cx, cy, out.used)) {
            out.used.insert(*tile);
            out.trees.push_back(*tile);
            continue;
        }
        if (auto tile = pick_random_land_tile(grid, rng, kFillFallbackTries)) {
            // This picker does not look at the used tiles, so it may return a taken one; insert
            // then reports false and no second tree is added.
            if (out.used.insert(*tile).second) out.trees.push_back(*tile);
        }
    }
    return out;
}

}  // namespace utils::island_gen

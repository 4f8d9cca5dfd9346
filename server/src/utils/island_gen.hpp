#pragma once
// Terrain and placement helpers of island generation: the land mask with its smoothing, the tile
// classification, the fixed fallback island, the random tile pickers and the forest layout. Every
// draw comes from the generator passed in, in a fixed order, so one seed always yields one island.

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "chacha12.hpp"
#include "components/place.hpp"

namespace utils::island_gen {

// Rows of tiles, indexed grid[y][x].
using Grid = std::vector<std::vector<TileKind>>;
using TilePos = std::pair<std::int32_t, std::int32_t>;  // (x, y)
using UsedTiles = std::set<TilePos>;

inline constexpr std::int32_t kIslandWidth = 48;
inline constexpr std::int32_t kIslandHeight = 36;
// Box of the random tile pickers (inclusive).
inline constexpr std::int32_t kPickMinX = 3;
inline constexpr std::int32_t kPickMaxX = 44;
inline constexpr std::int32_t kPickMinY = 3;
inline constexpr std::int32_t kPickMaxY = 32;
inline constexpr int kTerrainTries = 12;
inline constexpr int kSmallestIsland = 80;
inline constexpr std::size_t kMaxForestCentres = 5;
inline constexpr std::size_t kMaxTrees = 75;

// Up to `tries` times draws x in [3, 44], then y in [3, 32], and returns the first tile whose kind
// satisfies `pred`. A drawn tile outside the grid counts as a miss.
template <class Pred>
std::optional<TilePos> pick_random_land_tile_if(const Grid& grid, ChaCha12& rng, std::int32_t tries, Pred pred) {
    for (std::int32_t i = 0; i < tries; ++i) {
        const std::int32_t x = rng.gen_range_i32(kPickMinX, kPickMaxX);
        const std::int32_t y = rng.gen_range_i32(kPickMinY, kPickMaxY);
        if (static_cast<std::size_t>(y) >= grid.size()) continue;
        const auto& row = grid[static_cast<std::size_t>(y)];
        if (static_cast<std::size_t>(x) >= row.size()) continue;
        if (pred(row[static_cast<std::size_t>(x)])) return TilePos{x, y};
    }
    return std::nullopt;
}

// pick_random_land_tile_if with "anything but Water".
std::optional<TilePos> pick_random_land_tile(const Grid& grid, ChaCha12& rng, std::int32_t tries);

// Up to 8 draws in the box of +-5 around (cx, cy), clamped to the picker box; returns the first
// drawn tile that is not Water, not in `used` and within squared distance 25 of the centre.
std::optional<TilePos> pick_random_land_tile_near(const Grid& grid, ChaCha12& rng, std::int32_t cx,
                                                  std::int32_t cy, const UsedTiles& used);

// Land mask, indexed mask[y][x].
using LandMask = std::vector<std::vector<bool>>;

// One raw mask: one draw per tile, rows top to bottom, each row left to right.
LandMask draw_land_mask(ChaCha12& rng);
// One smoothing pass (outside neighbours count as water).
LandMask smooth_land_mask(const LandMask& mask);
// Water for water; Grass for land with eight land neighbours; Sand for other land.
Grid classify_tiles(const LandMask& mask);
// The island used when no try reaches the smallest accepted size: a ring of sand around grass,
// two tiles of water at every edge.
Grid fallback_grid();
// One terrain try: mask, ten smoothing passes, water border; none when it has fewer than 80 land tiles.
std::optional<LandMask> try_land_mask(ChaCha12& rng);
// Up to twelve tries, then the fallback.
Grid generate_terrain(ChaCha12& rng);

struct ForestLayout {
    std::vector<TilePos> centres;
    std::vector<TilePos> trees;  // the centres first, then the other trees in placement order
    UsedTiles used;
};

// The quota of each of `centres` forests (75 split evenly, the remainder to the first ones).
std::vector<std::size_t> forest_quotas(std::size_t centres);
// Forest centres and tree positions for a finished grid.
ForestLayout plan_forests(const Grid& grid, ChaCha12& rng);

}  // namespace utils::island_gen

#pragma once
// Forestry plots: young trees sown in a rectangle in a fixed pattern (two of every three rows and
// columns, so that grown trees keep walkways between them), and the count of what already grows there.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "world/cartographer.hpp"
#include "world/entity_store.hpp"

struct GameWorld;

namespace forestry {

// Tiles x <= tile x < x + width, y <= tile y < y + height. Width and height are read as signed 32-bit
// counts (a side below 1 covers nothing) and the sums are taken in 64 bits, so no rectangle wraps round.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool contains(std::int32_t tx, std::int32_t ty) const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct PlotOccupancy {
    // Owned growing plants and planting sites in the rectangle; two on one tile count two.
    std::uint32_t count = 0;
    std::set<TilePos> tiles;
};

struct SowResult {
    std::uint32_t total = 0;  // occupants after sowing
    std::uint32_t sown = 0;   // planting sites placed by this call
};

// The entities with Growable or BeingPlanted that the owner owns and that stand in the rectangle of
// the area, counted in the store's query order, with the set of their tiles.
PlotOccupancy forestry_plot_occupancy(const GameWorld& world, std::string_view owner, std::string_view area,
                                      const Rect& rect);

// Places planting sites of `plant` for the faction on the pattern tiles of the rectangle (rows outer,
// columns inner, from the top-left corner; rows and columns whose index mod 3 is 2 skipped) that hold
// no owned plant, do not block and lie in no keep-free rectangle, until the plot holds `limit`
// occupants. A planting the world refuses is skipped silently.
SowResult sow_forestry_trees(GameWorld& world, EntityHandle faction, std::string_view owner, std::string_view area,
                             const Rect& rect, std::string_view plant, std::uint32_t limit,
                             const std::vector<Rect>& keep_free);

// The sowing walk of sow_forestry_trees, from an occupancy counted before (and kept up to date), with
// one more test: when `bounding` is given, tiles outside it are skipped too. The faction planner's
// farm plots are sown through it.
SowResult sow_pattern(GameWorld& world, EntityHandle faction, std::string_view area, const Rect& rect,
                      std::string_view plant, std::uint32_t limit, const std::vector<Rect>& keep_free,
                      const std::optional<Rect>& bounding, PlotOccupancy& occupied);

}  // namespace forestry

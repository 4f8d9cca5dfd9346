#pragma once
// Sowing young trees in a rectangle in the spaced plot pattern, and counting what already grows
// there. Forestry zones are kept sown with it, and the faction planner's crop directive sows its farm
// plots through the same walk.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "world/cartographer.hpp"
#include "world/entity_store.hpp"
#include "world/tile_rect.hpp"

struct GameWorld;

namespace forestry {

// What grows in a rectangle for an owner: the entities with a Position in the area inside the
// rectangle that have Growable or BeingPlanted and whose Owner id is exactly `owner`. `count` counts
// entities (two plants on one tile count two); `tiles` holds their tiles once each.
struct PlotOccupancy {
    std::uint32_t count = 0;
    std::set<TilePos> tiles;
};
PlotOccupancy forestry_plot_occupancy(const GameWorld& world, std::string_view owner, std::string_view area,
                                      const TileRect& rect);

// The live count after sowing and the number of planting sites placed now.
struct SowResult {
    std::uint32_t live = 0;
    std::uint32_t sown = 0;
};

// Places planting sites of `plant` for the faction on the plot cells of `rect`, row by row from the
// top, until the rectangle holds `limit` of the owner's plants and sites. A cell is passed over when
// it is already occupied, blocks, lies inside a `keep_free` rectangle, or lies outside `bounding`
// (when given); a planting the world refuses is passed over too. `occupied` is the occupancy counted
// before and is kept up to date. Nothing is sown once the live count is at `limit`.
SowResult sow_plot_cells(GameWorld& world, EntityHandle faction, std::string_view area, const TileRect& rect,
                         std::string_view plant, std::uint32_t limit, const std::vector<TileRect>& keep_free,
                         const std::optional<TileRect>& bounding, PlotOccupancy& occupied);

// Counts the owner's plants in the rectangle and, while fewer than `limit`, sows `plant` on its plot
// cells (sow_plot_cells, without a bounding rectangle). A rectangle whose width or height, read as a
// signed 32-bit count, is below 1 gets nothing.
SowResult sow_forestry_trees(GameWorld& world, EntityHandle faction, std::string_view owner, std::string_view area,
                             const TileRect& rect, std::string_view plant, std::uint32_t limit,
                             const std::vector<TileRect>& keep_free);

}  // namespace forestry

#pragma once
// Forestry plots: young trees sown in a rectangle in a fixed pattern (two of every three rows and
// columns, so that grown trees keep walkways between them), and the count of what already grows there.

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <string_view>
#include <vector>

#include "components/buildings.hpp"
#include "world/cartographer.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace world::forestry {

struct ChopReadiness {
    bool ready = false;
    // The chop work of the plant's definition; 0 without a choppable definition.
    std::uint32_t work = 0;

    friend bool operator==(const ChopReadiness&, const ChopReadiness&) = default;
};

// Whether a growing plant may be chopped now. Not ready when it has no EntityType, no definition of
// that id or a definition without `choppable`. Otherwise the work is `choppable.work_required` and the
// plant is ready when mature (current >= max) or, before that, while it stands at its definition's
// post-harvest stage.
ChopReadiness growable_chop_work(const GameWorld& world, EntityHandle entity, const Growable& growable);

// Keeps one plant's Choppable in step with its growth: a ready plant without Choppable gets one with its
// work, a plant that is not ready loses its Choppable; either change marks it. An existing Choppable of
// a ready plant stays as it is, whatever its work. Nothing happens to an entity without Growable.
void sync_choppable(GameWorld& world, EntityHandle entity);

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

// The tiles a sowing walk leaves free: those of a list of rectangles, each tested in turn. Made
// `painted` over a map of cols x rows tiles, the rectangles are marked once in a grid, so that a test
// costs one look however many rectangles there are; a tile off that grid is tested against the list.
class KeepFree {
public:
    KeepFree() = default;  // nothing kept free
    KeepFree(std::vector<Rect> rects) : rects_(std::move(rects)) {}  // a list is kept free as it is
    static KeepFree painted(std::vector<Rect> rects, std::int32_t cols, std::int32_t rows);

    bool holds(std::int32_t x, std::int32_t y) const;

private:
    std::vector<Rect> rects_;
    std::vector<std::uint8_t> grid_;  // row by row, 1 for a tile of some rectangle; empty unless painted
    std::int32_t cols_ = 0;
    std::int32_t rows_ = 0;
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
// occupants. A planting the world refuses is skipped silently; while the world holds its bound of
// placed things (world::placed::budget_spent) nothing is sown.
SowResult sow_forestry_trees(GameWorld& world, EntityHandle faction, std::string_view owner, std::string_view area,
                             const Rect& rect, std::string_view plant, std::uint32_t limit,
                             const KeepFree& keep_free);

// The sowing walk of sow_forestry_trees, from an occupancy counted before (and kept up to date), with
// one more test: when `bounding` is given, tiles outside it are skipped too. The faction planner's
// farm plots are sown through it.
SowResult sow_pattern(GameWorld& world, EntityHandle faction, std::string_view area, const Rect& rect,
                      std::string_view plant, std::uint32_t limit, const KeepFree& keep_free,
                      const std::optional<Rect>& bounding, PlotOccupancy& occupied);

}  // namespace world::forestry

/*
 * Decides when a plant may be chopped and places planting sites in a spaced pattern. Sowing counts
 * what the owner already has in the rectangle, then walks its tiles and adds sites until the limit
 * is reached; the occupancy is updated with each site, so one count can serve several walks. The
 * chop side works out readiness from the growth state and the plant's definition, and adds or
 * removes Choppable to match.
 */
#include "world/forestry.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "components/buildings.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "registry/registry.hpp"
#include "world/actions.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/placed.hpp"
#include "world/zone_tiles.hpp"
#include "world/area_walks.hpp"

namespace world::forestry {

namespace {

// Reads the unsigned side as signed before widening it: 4294967295 becomes -1, a side that covers
// nothing, and not a huge width.
std::int64_t side(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// Pattern rows and columns: index mod 3 = 2 is left free.
bool pattern_skips(std::int64_t index) { return index % 3 == 2; }

}  // namespace

ChopReadiness growable_chop_work(const GameWorld& world, EntityHandle entity, const Growable& growable) {
    const EntityType* type = world.store.get<EntityType>(entity);
    const EntityDef* def = type ? world.registry().get(type->id) : nullptr;
    if (!def || !def->choppable) return {};
    const bool mature = growable.current >= growable.max;
    // Both the growable part of the definition and its stage are optional; a definition without
    // either leaves maturity as the one way to be ready.
    const bool at_post_harvest_stage =
        def->growable && def->growable->post_harvest_stage && *def->growable->post_harvest_stage == growable.stage;
    // The work is filled in for a plant that is not ready too, so callers have to look at `ready`
    // and not at a work above 0.
    return {mature || at_post_harvest_stage, def->choppable->work_required};
}

void sync_choppable(GameWorld& world, EntityHandle entity) {
    const Growable* growable = world.store.get<Growable>(entity);
    if (!growable) return;
    const ChopReadiness chop = growable_chop_work(world, entity, *growable);
    // Written only when readiness and component disagree, so repeated calls without growth leave
    // no change marks.
    const bool has = world.store.has<Choppable>(entity);
    if (chop.ready && !has) {
        world.insert(entity, Choppable{chop.work});
    } else if (!chop.ready && has) {
        world.remove<Choppable>(entity);
    }
}

bool Rect::contains(std::int32_t tx, std::int32_t ty) const {
    // The far edges are exclusive. With x = 2147483647 and width 1 the 64-bit sum is 2147483648,
    // so the last column is still inside; a 32-bit sum would overflow.
    return tx >= x && ty >= y && std::int64_t{tx} < std::int64_t{x} + side(width) &&
           std::int64_t{ty} < std::int64_t{y} + side(height);
}

KeepFree KeepFree::painted(std::vector<Rect> rects, std::int32_t cols, std::int32_t rows) {
    KeepFree out(std::move(rects));
    if (cols < 1 || rows < 1) return out;
    // Each rectangle adds one at its corner and takes it away past its far sides; the sums over the
    // grid then count the rectangles on each tile, at the cost of the rectangles plus the tiles.
    const auto stride = static_cast<std::size_t>(cols) + 1;
    // One column and one row more than the map, so that the marks past a far side at x1 = cols or
    // y1 = rows still land inside the array.
    std::vector<std::int32_t> sums(stride * (static_cast<std::size_t>(rows) + 1), 0);
    const auto at = [&](std::int64_t x, std::int64_t y) -> std::int32_t& {
        return sums[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)];
    };
    for (const Rect& r : out.rects_) {
        const MapSpan span = clip_to_map(r.x, r.y, side(r.width), side(r.height), cols, rows);
        if (span.empty()) continue;
        // For columns 1 to 2 of row 1 the span is x0 = 1, x1 = 3, y0 = 1, y1 = 2: +1 at (1,1), -1
        // at (3,1), -1 at (1,2), +1 at (3,2). Summed, row 1 reads 0 1 1 0 and row 2 is all 0
        // again.
        ++at(span.x0, span.y0);
        --at(span.x1, span.y0);
        --at(span.x0, span.y1);
        ++at(span.x1, span.y1);
    }
    out.grid_.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    for (std::int64_t y = 0; y < rows; ++y) {
        for (std::int64_t x = 0; x < cols; ++x) {
            // Sums in place: the left and upper neighbours are already final in this walking
            // order. Both include the upper-left block, so it is taken off once.
            std::int32_t& s = at(x, y);
            if (x > 0) s += at(x - 1, y);
            if (y > 0) s += at(x, y - 1);
            if (x > 0 && y > 0) s -= at(x - 1, y - 1);
            // Overlapping rectangles sum to 2 or more, but the grid only keeps whether a tile is
            // covered.
            out.grid_[static_cast<std::size_t>(y * cols + x)] = s > 0 ? 1 : 0;
        }
    }
    out.cols_ = cols;
    out.rows_ = rows;
    return out;
}

bool KeepFree::holds(std::int32_t x, std::int32_t y) const {
    if (!grid_.empty() && x >= 0 && y >= 0 && x < cols_ && y < rows_) {
        return grid_[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(x)] != 0;
    }
    // Also the way for tiles outside a painted grid: painting clipped the rectangles to the map,
    // while the list still has their full extent.
    return std::any_of(rects_.begin(), rects_.end(), [&](const Rect& k) { return k.contains(x, y); });
}

PlotOccupancy forestry_plot_occupancy(const GameWorld& world, std::string_view owner, std::string_view area,
                                      const Rect& rect) {
    PlotOccupancy out;
    world::area_walks::each_in_area(world, area, [&](EntityHandle e, const Position& pos) {
        if (!rect.contains(pos.x, pos.y)) return;
        if (!world.store.has<Growable>(e) && !world.store.has<BeingPlanted>(e)) return;
        const std::optional<std::string> its_owner = world::faction::owner_id_of(world, e);
        // An entity without an Owner counts for nobody.
        if (!its_owner || *its_owner != owner) return;
        out.tiles.emplace(pos.x, pos.y);
        ++out.count;
    });
    return out;
}

SowResult sow_forestry_trees(GameWorld& world, EntityHandle faction, std::string_view owner, std::string_view area,
                             const Rect& rect, std::string_view plant, std::uint32_t limit,
                             const KeepFree& keep_free) {
    PlotOccupancy occupied = forestry_plot_occupancy(world, owner, area, rect);
    return sow_pattern(world, faction, area, rect, plant, limit, keep_free, std::nullopt, occupied);
}

SowResult sow_pattern(GameWorld& world, EntityHandle faction, std::string_view area, const Rect& rect,
                      std::string_view plant, std::uint32_t limit, const KeepFree& keep_free,
                      const std::optional<Rect>& bounding, PlotOccupancy& occupied) {
    SowResult result{occupied.count, 0};
    // A plot already at its limit returns its count untouched, before the plant is looked up or a
    // tile is visited.
    if (result.total >= limit) return result;
    const std::int64_t w = side(rect.width), h = side(rect.height);
    if (w < 1 || h < 1) return result;
    // Data without the plant sows nothing: the walk would fail on every tile.
    if (!world::actions::plantable_def(world, plant).ok()) return result;

    // Tiles off the map always block, so the walk is clipped to the map: the same trees are sown, and a
    // huge rectangle costs no more than the map it lies on. The pattern stays anchored at the corner.
    const TileRect plot{rect.x, rect.y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    // The callback's result steers the walk: false goes on to the next tile, true ends it.
    for_each_tile_in_map(world.cartographer(), area, plot, [&](std::int32_t tx, std::int32_t ty) {
        // Counted from the rectangle's corner and not from the map's. With rect.x = 10, columns 10
        // and 11 are used, 12 is free, 13 and 14 are used; with rect.x = -1, column 0 has index 1
        // and column 1 is the free one.
        if (pattern_skips(std::int64_t{ty} - rect.y) || pattern_skips(std::int64_t{tx} - rect.x)) return false;
        if (occupied.tiles.contains(TilePos{tx, ty})) return false;
        if (world.cartographer().is_blocking(area, tx, ty)) return false;
        if (keep_free.holds(tx, ty)) return false;
        if (bounding && !bounding->contains(tx, ty)) return false;
        // The world's placed things are at their bound: nothing more is sown until some are gone.
        if (world::placed::budget_spent(world)) return true;
        // A refused planting leaves the counts alone, so the walk makes up for it on later tiles.
        if (!world::actions::create_planting(world, faction, area, plant, tx, ty).ok()) return false;
        occupied.tiles.emplace(tx, ty);
        ++occupied.count;
        ++result.sown;
        // With limit 6 and 4 occupants at the start, the walk ends at the second site placed:
        // total 6, sown 2.
        ++result.total;
        return result.total >= limit;
    });
    return result;
}

}  // namespace world::forestry

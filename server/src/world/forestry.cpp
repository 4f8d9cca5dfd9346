#include "world/forestry.hpp"

#include <algorithm>

#include "components.hpp"
#include "world/game_world.hpp"

namespace forestry {

PlotOccupancy forestry_plot_occupancy(const GameWorld& world, std::string_view owner, std::string_view area,
                                      const TileRect& rect) {
    PlotOccupancy out;
    world.world.each<Position>([&](EntityHandle e, const Position& p) {
        if (p.area != area || !rect.contains(p.x, p.y)) return;
        if (!world.has<Growable>(e) && !world.has<BeingPlanted>(e)) return;
        const Owner* o = world.get<Owner>(e);
        if (!o || o->id != owner) return;
        if (out.count < UINT32_MAX) ++out.count;
        out.tiles.emplace(p.x, p.y);
    });
    return out;
}

SowResult sow_plot_cells(GameWorld& world, EntityHandle faction, std::string_view area, const TileRect& rect,
                         std::string_view plant, std::uint32_t limit, const std::vector<TileRect>& keep_free,
                         const std::optional<TileRect>& bounding, PlotOccupancy& occupied) {
    SowResult out{occupied.count, 0};
    if (out.live >= limit) return out;
    // Every tile of an area without a map blocks, so there is nothing to walk.
    const Carte* map = world.cartographer.get_map(area);
    if (!map) return out;
    for_each_plot_cell_on_map(rect, map->width, map->height, [&](std::int32_t x, std::int32_t y) {
        if (occupied.tiles.contains(TilePos{x, y})) return true;
        if (world.cartographer.is_blocking(area, x, y)) return true;
        const auto inside = [&](const TileRect& r) { return r.contains(x, y); };
        if (std::any_of(keep_free.begin(), keep_free.end(), inside)) return true;
        if (bounding && !bounding->contains(x, y)) return true;
        if (!world.create_planting(faction, area, plant, x, y).ok()) return true;
        occupied.tiles.emplace(x, y);
        ++occupied.count;
        ++out.live;
        ++out.sown;
        return out.live < limit;
    });
    return out;
}

SowResult sow_forestry_trees(GameWorld& world, EntityHandle faction, std::string_view owner, std::string_view area,
                             const TileRect& rect, std::string_view plant, std::uint32_t limit,
                             const std::vector<TileRect>& keep_free) {
    PlotOccupancy occupied = forestry_plot_occupancy(world, owner, area, rect);
    if (static_cast<std::int32_t>(rect.width) < 1 || static_cast<std::int32_t>(rect.height) < 1) {
        return SowResult{occupied.count, 0};
    }
    return sow_plot_cells(world, faction, area, rect, plant, limit, keep_free, std::nullopt, occupied);
}

}  // namespace forestry

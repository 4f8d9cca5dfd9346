#include "world/stockpile_index.hpp"

#include "components.hpp"
#include "world/game_world.hpp"

void StockpileIndex::refresh(const EntityStore& store) {
    const std::uint64_t changes = store.changes<Zone>();
    if (changes == seen_changes_) return;
    for (auto& [area, zones] : by_area_) zones.clear();  // keeps the buffers of areas seen before
    store.each<Zone, Position>([&](EntityHandle e, const Zone& zone, const Position& pos) {
        if (zone.zone_type != ZoneType::Stockpile || zone.width == 0 || zone.height == 0) return;
        auto it = by_area_.find(std::string_view(pos.area));
        if (it == by_area_.end()) it = by_area_.emplace(pos.area, std::vector<StockpileZone>{}).first;
        it->second.push_back(StockpileZone{zone_rect(pos, zone), e});
    });
    seen_changes_ = changes;
}

std::span<const StockpileZone> StockpileIndex::in_area(const EntityStore& store, std::string_view area) {
    refresh(store);
    auto it = by_area_.find(area);
    if (it == by_area_.end()) return {};
    return it->second;
}

bool StockpileIndex::covers(const EntityStore& store, std::string_view area, std::int32_t x, std::int32_t y) {
    return stockpile_index::any_covers(in_area(store, area), x, y);
}

namespace stockpile_index {

TileSet owned_coverage(const GameWorld& world, std::string_view owner_id) {
    TileSet out;
    world.each<Position, Zone, Owner>(
        [&](EntityHandle, const Position& pos, const Zone& zone, const Owner& owner) {
            if (zone.zone_type != ZoneType::Stockpile || owner.id != owner_id) return;
            for_each_tile_in_map(world.cartographer, pos.area, zone_rect(pos, zone),
                                 [&](std::int32_t x, std::int32_t y) { out.insert(TileKey{pos.area, x, y}); });
        });
    return out;
}

}  // namespace stockpile_index

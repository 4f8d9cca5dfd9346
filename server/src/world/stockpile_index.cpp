#include "world/stockpile_index.hpp"

#include "components.hpp"

namespace jobs {

void StockpileIndex::refresh(const WorldStore& store) {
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

std::span<const StockpileZone> StockpileIndex::in_area(const WorldStore& store, std::string_view area) {
    refresh(store);
    auto it = by_area_.find(area);
    if (it == by_area_.end()) return {};
    return it->second;
}

bool StockpileIndex::covers(const WorldStore& store, std::string_view area, std::int32_t x, std::int32_t y) {
    return any_covers(in_area(store, area), x, y);
}

}  // namespace jobs

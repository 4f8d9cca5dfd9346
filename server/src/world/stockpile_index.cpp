/*
 * Keeps a list of stockpile zones per area and answers tile queries from it. Each list is stamped
 * with the store's count of Zone changes and reused while that count stands still. The free
 * functions try the finished list first and fetch the area's entity set only when it must be
 * rebuilt. owned_coverage bypasses the lists and walks the store.
 */
#include "world/stockpile_index.hpp"

#include "components/buildings.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"

std::span<const StockpileZone> StockpileIndex::in_area(const WorldStore& store, const AreaSet* entities,
                                                       std::string_view area) {
    const std::uint64_t changes = store.changes<Zone>();
    auto it = by_area_.find(area);
    if (it != by_area_.end() && it->second.seen_changes == changes) return it->second.zones;
    if (it == by_area_.end()) {
        // An area with nothing in it has nothing to list, and gets no entry that would stay behind.
        if (!entities) return {};
        it = by_area_.emplace(std::string(area), Listed{}).first;
    }
    Listed& listed = it->second;
    listed.zones.clear();  // keeps the buffer
    // An area that has lost its last entity keeps its entry, now with an empty list that is
    // stamped like the others.
    if (entities) {
        for (EntityHandle e : *entities) {
            const Zone* zone = store.get<Zone>(e);
            if (!zone || zone->zone_type != ZoneType::Stockpile || zone->width == 0 || zone->height == 0) continue;
            const Position* pos = store.get<Position>(e);
            if (pos) listed.zones.push_back(StockpileZone{zone_rect(*pos, *zone), e});
        }
    }
    listed.seen_changes = changes;
    return listed.zones;
}

// Never builds anything. Null means unknown or outdated, not "no stockpiles": a current list
// without zones comes back as a pointer to an empty vector.
const std::vector<StockpileZone>* StockpileIndex::up_to_date(const WorldStore& store, std::string_view area) const {
    const auto it = by_area_.find(area);
    return it != by_area_.end() && it->second.seen_changes == store.changes<Zone>() ? &it->second.zones : nullptr;
}

bool StockpileIndex::covers(const WorldStore& store, const AreaSet* entities, std::string_view area, std::int32_t x,
                            std::int32_t y) {
    return world::stockpile_index::any_covers(in_area(store, entities, area), x, y);
}

namespace world::stockpile_index {

std::span<const StockpileZone> stockpiles_in(const GameWorld& world, std::string_view area) {
    // Asked for once per candidate tile: the area's entities are looked up only to make a list again.
    if (const auto* zones = world.stockpile_index().up_to_date(world.store, area)) return *zones;
    // May rebuild the list inside the index although `world` is const, so spans obtained earlier
    // for this area must not be kept across it.
    return world.stockpile_index().in_area(world.store, world.areas().members(area), area);
}

bool on_stockpile(const GameWorld& world, std::string_view area, std::int32_t x, std::int32_t y) {
    return any_covers(stockpiles_in(world, area), x, y);
}

// Overlapping zones count a shared tile once: two 3 x 3 zones on the map that share one column
// give 15 tiles, not 18.
TileSet owned_coverage(const GameWorld& world, std::string_view owner_id) {
    TileSet out;
    world.store.each<Position, Zone, Owner>(
        [&](EntityHandle, const Position& pos, const Zone& zone, const Owner& owner) {
            if (zone.zone_type != ZoneType::Stockpile || owner.id != owner_id) return;
            for_each_tile_in_map(world.cartographer(), pos.area, zone_rect(pos, zone),
                                 [&](std::int32_t x, std::int32_t y) { out.insert(TileKey{pos.area, x, y}); });
        });
    return out;
}

}  // namespace world::stockpile_index

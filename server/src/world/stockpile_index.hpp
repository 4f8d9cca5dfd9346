#pragma once
// The stockpile zones of each area, for the searches that ask "does this tile lie on a stockpile?"
// once per candidate. An area's list is built from the area's entities on first use and built again
// whenever a Zone component was inserted, replaced or removed anywhere since (zones are created by
// world::actions::create_zone and removed when their entity is despawned), so it never has to be told
// about changes; a change costs each area one walk over its own entities when it is next asked, not a
// walk over the world. Zones never move: a zone's Position is not changed in place.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/area_set.hpp"
#include "world/cartographer.hpp"
#include "world/core/fwd.hpp"
#include "world/core/world_store.hpp"
#include "world/core/tile_key.hpp"
#include "world/zone_tiles.hpp"

struct StockpileZone {
    TileRect rect;
    EntityHandle zone;
};

class StockpileIndex {
public:
    // The Stockpile zones whose Position lies in `area`, in the store's query order (ascending slot);
    // zones of width or height 0 cover no tile and are left out. `entities` are the area's entities
    // (its set in the area index, null for an area without any). Valid until the store changes.
    std::span<const StockpileZone> in_area(const WorldStore& store, const AreaSet* entities, std::string_view area);

    // Whether (x, y) of `area` lies in the rectangle of a Stockpile zone of that area, whoever owns it.
    bool covers(const WorldStore& store, const AreaSet* entities, std::string_view area, std::int32_t x,
                std::int32_t y);

    // The area's list when it is still up to date with the store's zones, else nothing (then in_area
    // makes it again from the area's entities).
    const std::vector<StockpileZone>* up_to_date(const WorldStore& store, std::string_view area) const;

private:
    struct Listed {
        std::vector<StockpileZone> zones;
        std::uint64_t seen_changes = UINT64_MAX;  // the store's Zone changes when the list was made
    };
    std::unordered_map<std::string, Listed, AreaIdHash, std::equal_to<>> by_area_;
};

namespace world::stockpile_index {

// What StockpileIndex gives, for the world's own index and area sets.
std::span<const StockpileZone> stockpiles_in(const GameWorld& world, std::string_view area);
bool on_stockpile(const GameWorld& world, std::string_view area, std::int32_t x, std::int32_t y);

// Whether the tile lies in one of the zones.
inline bool any_covers(std::span<const StockpileZone> zones, std::int32_t x, std::int32_t y) {
    for (const StockpileZone& z : zones) {
        if (rect_contains(z.rect, x, y)) return true;
    }
    return false;
}

// Every tile of every Stockpile zone whose Owner id is exactly `owner_id` (a zone without Owner is
// nobody's, not the empty owner's). Only tiles inside the zone's map are taken: nothing can lie on
// the others, and a zone far larger than its map costs no more than the map.
TileSet owned_coverage(const GameWorld& world, std::string_view owner_id);

}  // namespace world::stockpile_index

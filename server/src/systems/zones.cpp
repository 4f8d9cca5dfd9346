#include "systems/zones.hpp"

#include "world/zone_tiles.hpp"

namespace systems::zones {

TileSet owned_stockpile_coverage(const GameWorld& world, std::string_view owner_id) {
    TileSet out;
    world.world.each<Position, Zone, Owner>(
        [&](EntityHandle, const Position& pos, const Zone& zone, const Owner& owner) {
            if (zone.zone_type != ZoneType::Stockpile || owner.id != owner_id) return;
            for_each_tile_in_map(world.cartographer, pos.area, zone_rect(pos, zone),
                                 [&](std::int32_t x, std::int32_t y) { out.insert(TileKey{pos.area, x, y}); });
        });
    return out;
}

}  // namespace systems::zones

#pragma once
// Zone upkeep: what the zones players and factions lay out stand for in the world.

#include <string_view>
#include <unordered_set>

#include "world/game_world.hpp"

// A set of tiles, each (area, x, y).
using TileSet = std::unordered_set<TileKey, TileKeyHash, TileKeyEq>;

namespace systems::zones {

// Every tile of every Stockpile zone whose Owner id is exactly `owner_id` (a zone without Owner is
// nobody's, not the empty owner's). Only tiles inside the zone's map are taken: nothing can lie on
// the others, and a zone far larger than its map costs no more than the map.
TileSet owned_stockpile_coverage(const GameWorld& world, std::string_view owner_id);

}  // namespace systems::zones

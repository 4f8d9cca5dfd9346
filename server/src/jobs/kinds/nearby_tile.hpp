#pragma once
// The random nearby tiles that wandering and fleeing pawns head for.

#include <cstdint>
#include <optional>

#include "components/place.hpp"
#include "world/cartographer.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

// One try at a random tile near `from`: draws dx, then dy, each uniform from -reach to reach (both
// ends included) from the world's generator, and gives the tile (x + dx, y + dy) of `from`'s area
// when a pawn may stand there. None when both offsets are 0, when the map store reports the tile
// blocking, or when it lies beyond the range of tile coordinates (where no map reaches). The try is
// drawn either way.
std::optional<TilePos> draw_open_tile_near(GameWorld& world, const Position& from, std::int32_t reach);

}  // namespace jobs::kinds

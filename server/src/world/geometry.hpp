#pragma once
// Footprints, melee adjacency and approach tiles: the questions jobs and combat ask about where an
// entity stands and from where it can be reached.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "entity_handle.hpp"
#include "world/cartographer.hpp"
#include "world/core/fwd.hpp"

namespace world::geometry {

// Frees the footprint tiles of the entity (with a Position) from the blocked set and removes its
// Blocking component (a change of the entity).
void remove_blocking(GameWorld& world, EntityHandle entity);
// The Size as stored, (1, 1) without one (or for a vanished entity).
std::pair<std::uint32_t, std::uint32_t> entity_footprint(const GameWorld& world, EntityHandle entity);
// Both positioned in the same area, and the attacker's tile within Chebyshev distance 1 of a tile of
// the target's footprint (sides below 1 counting as 1; the attacker's own size plays no part).
bool is_melee_adjacent(const GameWorld& world, EntityHandle attacker, EntityHandle target);
// The tile from which a pawn works on the footprint x..x+w-1, y..y+h-1 (sides below 1 count as 1):
// the non-blocking neighbour of the footprint outside it that lies nearest (squared distance) to
// (from_x, from_y), ties to the smaller y, then the smaller x. None when there is none.
std::optional<TilePos> find_adjacent_walkable_footprint(const GameWorld& world, std::string_view area, std::int32_t x,
                                                        std::int32_t y, std::uint32_t width, std::uint32_t height,
                                                        std::int32_t from_x, std::int32_t from_y);

}  // namespace world::geometry

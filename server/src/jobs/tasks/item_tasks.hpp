#pragma once
// Completion of the movement, waiting and item tasks: a finished walk lets go of its path, a pick-up
// takes an item (or part of a stack) off the map into the pawn's inventory, and a drop puts the last
// carried item back on the map around the pawn, merging it into stacks of its kind where there is room.
//
// Items reach a tile and leave the map only through world/item_stack.hpp, so the tile counts, the
// area index and what clients are sent stay in step with where items lie.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "components/jobs.hpp"
#include "world/cartographer.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::tasks {

// The tile itself first, then the four straight neighbours (up, down, left, right), then the four
// diagonals: where an item dropped at a tile may land.
inline constexpr std::array<TilePos, 9> kDropOrder{{
    {0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1},
}};

// (x + dx, y + dy), or none when it falls outside the 32-bit range (no map has such a tile).
std::optional<TilePos> offset_tile(std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy);

// Puts a carried item (one without Position) on the map around (area, x, y): an item without
// EntityType goes onto (x, y) itself; any other first merges into stacks of its kind on the tiles of
// kDropOrder in turn, until nothing is left, and the rest goes onto the first of those tiles that is
// neither blocking nor occupied, or onto (x, y) when none is free. An item merged away wholly is
// destroyed, its removal told to `area`.
void drop_around(GameWorld& world, EntityHandle item, std::string_view area, std::int32_t x, std::int32_t y);

// MoveTo and MoveToward: the pawn's MovePath is removed; nothing is marked changed.
void complete_move_to(GameWorld& world, EntityHandle pawn, const task::MoveTo& task);
void complete_move_toward(GameWorld& world, EntityHandle pawn, const task::MoveToward& task);
// Wait: no effect.
void complete_wait(GameWorld& world, EntityHandle pawn, const task::Wait& task);

// PickUp: up to max_take units of the target, which must still lie on the map (an item already in
// someone's hands is not taken again). The whole item moves into the pawn's inventory ("[jobs] PickUp:
// {first 8 characters of its id}"); taking part of a stack leaves the rest on the ground and carries
// a new stack of the same kind, name, limit, food value and expiry ("[jobs] PickUp partial: {units}
// from stack on ground").
void complete_pick_up(GameWorld& world, EntityHandle pawn, const task::PickUp& task);

// Drop: the last carried item goes onto the map around the pawn (drop_around); "[jobs] Drop: placed
// item at ({x},{y})" names the pawn's tile, whichever tile took the item.
void complete_drop(GameWorld& world, EntityHandle pawn, const task::Drop& task);

}  // namespace jobs::tasks

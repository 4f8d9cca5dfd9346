#pragma once
// Loose items on the ground. An item enters a tile only through `world::item_stack::place_item_at` and leaves
// the map only through `world::item_stack::take_item_off_map`, so the tile counts, the area index and what
// clients are sent always agree with where items lie. Items dropped onto a tile first merge into the
// stacks of their kind already lying there (`world::item_stack::absorb_onto_stacks_at`).
//
// A caller that drops an item tries `absorb_onto_stacks_at` on its candidate tiles in its own order,
// stops at the first that absorbs the whole item, and otherwise puts the remainder on a free tile with
// `place_item_at`.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"
#include "world/core/tile_key.hpp"

namespace world::item_stack {

// Perishable items merge only when their expiry ticks differ by at most this many ticks.
inline constexpr std::uint64_t kSpoilTolerance = 400;

// (count, max) of the item's ItemStack; an item without one is one unit with a limit of one.
std::pair<std::uint32_t, std::uint32_t> units_of(const GameWorld& world, EntityHandle item);

// Puts the item on (area, x, y): its Position (an item already on the map is first taken off its old
// tile), its designation cleared, one more on the tile's occupancy count, an entry in the area index,
// and a change mark, so the next state update shows it. Anything can be carried, a blocking tree too:
// the tiles it covered and those it covers now are blocked and costed by what stands on them.
void place_item_at(GameWorld& world, EntityHandle item, std::string_view area, std::int32_t x, std::int32_t y);

// Takes an item off the map (it goes into an inventory): one less on its tile's occupancy count, out of
// the area index, its Position removed, and, when it has an id, an area exit queued so that the old
// area's clients drop it; the tiles it covered no longer count it as blocking or costing. An item
// without Position is left alone. True when it had one.
bool take_item_off_map(GameWorld& world, EntityHandle item);

// The first entity, in the store's query order, lying on (area, x, y) with this type and stack max that
// has room, and is perishable within the spoil tolerance of `expiry` exactly when `expiry` is given. An
// entity without ItemStack counts as a full stack of 1 of 1. Only the area's index is walked, so the
// cost follows the entities of that area, not of the world.
std::optional<EntityHandle> find_merge_partner_with_room(const GameWorld& world, std::string_view area,
                                                         std::int32_t x, std::int32_t y, std::string_view type,
                                                         std::uint32_t stack_max,
                                                         std::optional<std::uint64_t> expiry);

// Whether `count` units of the kind may be put down whole on (area, x, y): the tile does not block,
// and it is free or its merge partner for (type, stack_max, expiry) has room for all of them. Partial
// room is not enough.
bool tile_takes_whole_stack(const GameWorld& world, std::string_view area, std::int32_t x, std::int32_t y,
                            std::string_view type, std::uint32_t count, std::uint32_t stack_max,
                            std::optional<std::uint64_t> expiry);

// The same for a tile already known not to block (a walk over a map's tiles has the map at hand).
bool free_tile_takes_whole_stack(const GameWorld& world, std::string_view area, std::int32_t x, std::int32_t y,
                                 std::string_view type, std::uint32_t count, std::uint32_t stack_max,
                                 std::optional<std::uint64_t> expiry);

// The same for a free tile whose entry in the world's tile table is at hand (null when it has none).
bool free_tile_entry_takes_whole_stack(const GameWorld& world, const TileTable::Cell* tile, std::string_view area,
                                       std::int32_t x, std::int32_t y, std::string_view type, std::uint32_t count,
                                       std::uint32_t stack_max, std::optional<std::uint64_t> expiry);
// Hints for a walk that asks the above of several tiles in turn: start loading, for the entities counted
// on the tile, what the answer reads: first the tile's list of them, then (once it has arrived) their
// store indexes, then their values. They change nothing.
void prefetch_partner_list(const TileTable::Cell* tile);
void prefetch_partner_index(const GameWorld& world, const TileTable::Cell* tile);
void prefetch_partner_values(const GameWorld& world, const TileTable::Cell* tile);

// Moves the units of a carried item (one without Position) into the stacks with room on the tile, the
// partners taking the earlier expiry. When nothing remains the item is destroyed (its "on_destroy" told,
// its removal queued under `despawn_area`) and the answer is true; otherwise the item keeps the rest in
// its ItemStack (given one of 1 of 1 when it had none) and the answer is false.
bool absorb_onto_stacks_at(GameWorld& world, EntityHandle item, std::string_view type, std::string_view area,
                           std::int32_t x, std::int32_t y, std::string_view despawn_area);

}  // namespace world::item_stack

/*
 * Moves items on and off the map and merges dropped units into stacks already lying on a tile.
 * Every merge question ends in partner_on_tile, which picks the first matching stack with room
 * from the tile's counted entities. The tile checks use that answer to say whether a whole stack
 * fits, while absorb_onto_stacks_at asks again after each transfer until the item is used up or no
 * partner is left. The prefetch functions only load ahead what the search will read.
 */
#include "world/item_stack.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "utils/area_set.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/core/tile_key.hpp"
#include "world/walk_tables.hpp"

namespace world::item_stack {

namespace {

// None means that the item does not spoil; partner_on_tile keeps such items apart from those with
// an expiry.
std::optional<std::uint64_t> expiry_of(const GameWorld& world, EntityHandle e) {
    if (const Perishable* p = world.store.get<Perishable>(e)) return p->expires_at_tick;
    return std::nullopt;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> units_of(const GameWorld& world, EntityHandle item) {
    if (const ItemStack* s = world.store.get<ItemStack>(item)) return {s->count, s->max};
    return {1, 1};
}

void place_item_at(GameWorld& world, EntityHandle item, std::string_view area, std::int32_t x, std::int32_t y) {
    if (!world.store.alive(item)) return;
    // The world moves the tile count and the area index, and tells the old area when the item leaves it;
    // what the item does to walking leaves its old tiles and comes to its new ones.
    world::walk_tables::lift(world, item);
    world.move_to_area(item, Position{x, y, std::string(area)});
    world::walk_tables::place(world, item);
    world.remove<Designated>(item);
}

bool take_item_off_map(GameWorld& world, EntityHandle item) {
    // Has to run before the removal, while the Position still tells which tiles the item covers.
    world::walk_tables::lift(world, item);
    return world.remove<Position>(item).has_value();
}

namespace {

// The first partner with room among the entities counted on the tile, in the store's query order. The
// type is read first: on a tile of another kind of item nothing else of the entity need be read.
std::optional<EntityHandle> partner_on_tile(const GameWorld& world, const TileTable::Cell* tile, std::string_view area,
                                            std::int32_t x, std::int32_t y, std::string_view type,
                                            std::uint32_t stack_max, std::optional<std::uint64_t> expiry) {
    // A partner lies on the tile and has room, so it holds an ItemStack: it is an item, and items are
    // counted on their tile. An uncounted tile (most of the candidates a drop tries) has none.
    if (!tile || tile->count == 0) return std::nullopt;
    for (EntityHandle e : tile->counted) {
        const EntityType* t = world.store.get<EntityType>(e);
        if (!t || t->id != type) continue;
        const auto [count, max] = units_of(world, e);
        // An entity without ItemStack reads as 1 of 1 and drops out here as full, so a partner
        // always has a real stack.
        if (max != stack_max || count >= max) continue;
        const std::optional<std::uint64_t> its_expiry = expiry_of(world, e);
        if (its_expiry.has_value() != expiry.has_value()) continue;
        if (its_expiry) {
            const std::uint64_t a = *its_expiry, b = *expiry;
            // Taking the smaller from the larger keeps the unsigned difference from wrapping.
            // Ticks 1000 and 1400 differ by 400 and may merge; 1000 and 1401 may not.
            if ((a > b ? a - b : b - a) > kSpoilTolerance) continue;
        }
        // The cell is handed in by the caller, so the entity's own Position has the last word on
        // whether it lies on this tile.
        const Position* pos = world.store.get<Position>(e);
        if (!pos || pos->x != x || pos->y != y || pos->area != area) continue;
        return e;
    }
    return std::nullopt;
}

}  // namespace

std::optional<EntityHandle> find_merge_partner_with_room(const GameWorld& world, std::string_view area,
                                                         std::int32_t x, std::int32_t y, std::string_view type,
                                                         std::uint32_t stack_max,
                                                         std::optional<std::uint64_t> expiry) {
    return partner_on_tile(world, world.areas().tile_entry(area, x, y), area, x, y, type, stack_max, expiry);
}

bool tile_takes_whole_stack(const GameWorld& world, std::string_view area, std::int32_t x, std::int32_t y,
                            std::string_view type, std::uint32_t count, std::uint32_t stack_max,
                            std::optional<std::uint64_t> expiry) {
    return !world.cartographer().is_blocking(area, x, y) &&
           free_tile_takes_whole_stack(world, area, x, y, type, count, stack_max, expiry);
}

bool free_tile_takes_whole_stack(const GameWorld& world, std::string_view area, std::int32_t x, std::int32_t y,
                                 std::string_view type, std::uint32_t count, std::uint32_t stack_max,
                                 std::optional<std::uint64_t> expiry) {
    const TileTable::Cell* entry = world.areas().tile_entry(area, x, y);
    return free_tile_entry_takes_whole_stack(world, entry, area, x, y, type, count, stack_max, expiry);
}

// Only the first partner is asked. Room spread over two stacks does not count, and a tile whose
// entities offer no partner is refused.
bool free_tile_entry_takes_whole_stack(const GameWorld& world, const TileTable::Cell* tile, std::string_view area,
                                       std::int32_t x, std::int32_t y, std::string_view type, std::uint32_t count,
                                       std::uint32_t stack_max, std::optional<std::uint64_t> expiry) {
    if (!tile || tile->count == 0) return true;
    const std::optional<EntityHandle> partner = partner_on_tile(world, tile, area, x, y, type, stack_max, expiry);
    if (!partner) return false;
    const auto [its_count, its_max] = units_of(world, *partner);
    // Summed in 64 bits so that a large count cannot wrap. A stack of 60 of 75 takes 15 more, but
    // not 16.
    return std::uint64_t{its_count} + count <= its_max;
}

void prefetch_partner_list(const TileTable::Cell* tile) {
    // The list is tested for emptiness because its first element is dereferenced to get the
    // address.
    if (tile && !tile->counted.empty()) __builtin_prefetch(&*tile->counted.begin());
}

void prefetch_partner_index(const GameWorld& world, const TileTable::Cell* tile) {
    if (!tile || tile->count == 0) return;
    for (EntityHandle e : tile->counted) {
        world.store.entities().prefetch_index<EntityType>(e);
        world.store.entities().prefetch_index<ItemStack>(e);
    }
}

// Position and Perishable are not loaded ahead, since the search reads them only for entities
// whose type and stack already match.
void prefetch_partner_values(const GameWorld& world, const TileTable::Cell* tile) {
    if (!tile || tile->count == 0) return;
    for (EntityHandle e : tile->counted) {
        world.store.entities().prefetch_value<EntityType>(e);
        world.store.entities().prefetch_value<ItemStack>(e);
    }
}

// The item must not lie on the tile itself, or the search could return it as its own partner.
bool absorb_onto_stacks_at(GameWorld& world, EntityHandle item, std::string_view type, std::string_view area,
                           std::int32_t x, std::int32_t y, std::string_view despawn_area) {
    if (!world.store.alive(item)) return false;  // a vanished item has no units to give
    auto [remaining, max] = units_of(world, item);
    // Each round either fills a partner, which the next search then passes over, or empties the
    // item, so the loop ends. With 50 units and stacks of 60 and 70 of 75, it moves 15, then 5,
    // and 30 remain.
    while (remaining > 0) {
        const std::optional<std::uint64_t> expiry = expiry_of(world, item);
        const std::optional<EntityHandle> partner = find_merge_partner_with_room(world, area, x, y, type, max, expiry);
        if (!partner) break;
        const ItemStack* stack = world.store.get<ItemStack>(*partner);
        if (!stack || stack->max <= stack->count) break;
        const std::uint32_t moved = std::min(stack->max - stack->count, remaining);
        world.patch<ItemStack>(*partner, [&](ItemStack& s) { s.count += moved; });
        // The search pairs perishable items only with perishable ones, so the partner has an
        // expiry to lower. Units due at tick 1000 joining a stack due at 1300 bring the whole
        // stack to 1000.
        if (expiry) {
            world.patch<Perishable>(*partner, [&](Perishable& p) { p.expires_at_tick = std::min(p.expires_at_tick, *expiry); });
        }
        remaining -= moved;
    }
    // An item that came in with a count of 0 skips the loop and is destroyed here as well.
    if (remaining == 0) {
        world.destroy_entity(item, despawn_area);
        return true;
    }
    world.insert_quietly(item, ItemStack{remaining, max});  // carried: its holder is sent
    return false;
}

}  // namespace world::item_stack

#include "events/inventory.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "log.hpp"
#include "world/game_world.hpp"
#include "world/item_stack.hpp"

namespace events::inventory {

namespace {

// The dying entity's own tile first, then straight neighbours, then diagonals.
constexpr std::array<std::pair<std::int32_t, std::int32_t>, 9> kSpillOrder{{
    {0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1},
}};

void spill(GameWorld& world, EntityHandle item, const Position& at) {
    const EntityType* type = world.get<EntityType>(item);
    if (!type) {
        item_stack::place_item_at(world, item, at.area, at.x, at.y);
        return;
    }
    const std::string kind = type->id;
    for (const auto& [dx, dy] : kSpillOrder) {
        if (item_stack::absorb_onto_stacks_at(world, item, kind, at.area, at.x + dx, at.y + dy, at.area)) return;
    }
    for (const auto& [dx, dy] : kSpillOrder) {
        const std::int32_t x = at.x + dx;
        const std::int32_t y = at.y + dy;
        if (!world.cartographer.is_blocking(at.area, x, y) && !world.tile_occupied(at.area, x, y)) {
            item_stack::place_item_at(world, item, at.area, x, y);
            return;
        }
    }
    // Hemmed in: the item lands on the entity's own tile, on whatever lies there.
    item_stack::place_item_at(world, item, at.area, at.x, at.y);
}

}  // namespace

void on_death(GameWorld& world, EntityHandle entity, Payload) {
    if (world.is_pending_despawn(entity)) return;
    const Position* pos = world.get<Position>(entity);
    Inventory* inventory = world.get<Inventory>(entity);
    if (!pos || !inventory) return;
    const Position at = *pos;
    // Out of the inventory before any is placed: what lies on the ground is carried no more.
    const std::vector<std::string> items = std::exchange(inventory->items, {});
    for (const std::string& id : items) {
        const std::optional<EntityHandle> item = world.entity_by_id(id);
        if (!item) continue;
        spill(world, *item, at);
        logging::log("[death] Spilled inventory item {}", std::string_view(id).substr(0, 8));
    }
}

void register_handlers(Events& events) { events.add_handler(Event::Death, "Inventory", &on_death); }

}  // namespace events::inventory

#include "events/inventory.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/pawn.hpp"
#include "components/place.hpp"
#include "jobs/tasks/item_tasks.hpp"
#include "log.hpp"
#include "world/core/game_world.hpp"

namespace events::inventory {

void on_death(GameWorld& world, EntityHandle entity, Payload) {
    if (world.is_pending_despawn(entity)) return;
    const Position* pos = world.store.get<Position>(entity);
    const Inventory* inventory = world.store.get<Inventory>(entity);
    if (!pos || !inventory) return;
    const Position at = *pos;
    // Out of the inventory before any is placed: what lies on the ground is carried no more.
    std::vector<std::string> items;
    world.patch_quietly<Inventory>(entity, [&](Inventory& inv) { items = std::exchange(inv.items, {}); });
    for (const std::string& id : items) {
        const std::optional<EntityHandle> item = world.entity_by_id(id);
        if (!item) continue;
        // Dropped as a pawn drops what it carries: one way onto the ground for both.
        jobs::tasks::drop_around(world, *item, at.area, at.x, at.y);
        logging::log("[death] Spilled inventory item {}", std::string_view(id).substr(0, 8));
    }
}

void register_handlers(Events& events) { events.add_handler(Event::Death, "Inventory", &on_death); }

}  // namespace events::inventory

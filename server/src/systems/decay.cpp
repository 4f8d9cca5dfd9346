#include "systems/decay.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "components/pawn.hpp"
#include "components/things.hpp"
#include "world/core/game_world.hpp"

namespace systems {

namespace {

// Takes every copy of the id out of the inventories that hold it; marks those holders changed.
void drop_from_inventories(GameWorld& world, const std::string& id) {
    std::vector<EntityHandle> holders;
    world.store.each<Inventory>([&](EntityHandle holder, const Inventory& inventory) {
        if (std::find(inventory.items.begin(), inventory.items.end(), id) != inventory.items.end()) {
            holders.push_back(holder);
        }
    });
    for (const EntityHandle holder : holders) {
        world.patch<Inventory>(holder, [&](Inventory& inventory) { std::erase(inventory.items, id); });
    }
}

}  // namespace

void decay_system(GameWorld& world, std::uint64_t tick) {
    if (tick % kDecayPeriod != 0) return;
    std::vector<EntityHandle> expired;
    world.store.each<Perishable>([&](EntityHandle e, const Perishable& p) {
        if (tick >= p.expires_at_tick) expired.push_back(e);
    });
    for (const EntityHandle e : expired) {
        // One destroyed already this tick (merged into a stack, say) is not destroyed a second time.
        if (!world.store.alive(e) || world.is_pending_despawn(e)) continue;
        if (const std::string* id = world.id_of(e)) drop_from_inventories(world, std::string(*id));
        world.destroy_entity(e);
    }
}

}  // namespace systems

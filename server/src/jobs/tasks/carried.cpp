#include "jobs/tasks/carried.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "components.hpp"
#include "registry.hpp"
#include "world/game_world.hpp"

namespace jobs::tasks {

bool is_gone(const GameWorld& world, EntityHandle entity) {
    return !world.world.alive(entity) || world.is_pending_despawn(entity);
}

std::pair<std::uint32_t, std::uint32_t> units_of(const GameWorld& world, EntityHandle item) {
    if (const ItemStack* s = world.get<ItemStack>(item)) return {s->count, s->max};
    return {1, 1};
}

const RecipeDef* find_recipe(const Registry& registry, std::string_view recipe_id) {
    for (const RecipeDef& r : registry.recipes) {
        if (r.id == recipe_id) return &r;
    }
    return nullptr;
}

void forget_carried(GameWorld& world, EntityHandle pawn, std::string_view id) {
    if (Inventory* inv = world.get<Inventory>(pawn)) std::erase(inv->items, id);
}

void remove_carried_outright(GameWorld& world, EntityHandle pawn, EntityHandle item, std::string_view id) {
    forget_carried(world, pawn, id);
    world.despawn_now(item);
}

}  // namespace jobs::tasks

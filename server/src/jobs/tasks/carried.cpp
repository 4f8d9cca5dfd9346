#include "jobs/tasks/carried.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "entity_types.hpp"
#include "registry/registry.hpp"
#include "world/core/game_world.hpp"

namespace jobs::tasks {

bool is_gone(const GameWorld& world, EntityHandle entity) {
    return !world.store.alive(entity) || world.is_pending_despawn(entity);
}

const RecipeDef* find_recipe(const Registry& registry, std::string_view recipe_id) {
    for (const RecipeDef& r : registry.recipes) {
        if (r.id == recipe_id) return &r;
    }
    return nullptr;
}

const ItemCount* recipe_input(const RecipeDef& recipe, std::string_view type) {
    for (const ItemCount& input : recipe.inputs) {
        if (input.type == type) return &input;
    }
    return nullptr;
}

std::uint32_t delivered_count(const GameWorld& world, EntityHandle workshop, std::string_view type) {
    const WorkshopState* state = world.store.get<WorkshopState>(workshop);
    if (!state) return 0;
    const auto it = state->craft_inputs_delivered.find(EntityType(type));
    return it == state->craft_inputs_delivered.end() ? 0 : it->second;
}

bool remove_queued_recipe(GameWorld& world, EntityHandle workshop, std::string_view recipe_id) {
    const WorkshopState* state = world.store.get<WorkshopState>(workshop);
    if (!state) return false;
    const bool removed = std::ranges::find(state->queue, recipe_id) != state->queue.end();
    if (removed) {
        world.patch<WorkshopState>(workshop, [&](WorkshopState& s) { s.queue.erase(std::ranges::find(s.queue, recipe_id)); });
    }
    // The count follows the queue even when nothing was removed (a count out of step is set again);
    // the workshop is sent only when its queue changed.
    const auto queued = static_cast<std::uint32_t>(state->queue.size());
    world.patch_quietly<Workshop>(workshop, [&](Workshop& ws) { ws.queue_count = queued; });
    return removed;
}

void forget_carried(GameWorld& world, EntityHandle pawn, std::string_view id) {
    // Told with the pawn's next update: its callers resend it when clients should see it now.
    world.patch_quietly<Inventory>(pawn, [&](Inventory& inv) { std::erase(inv.items, id); });
}

void remove_carried_outright(GameWorld& world, EntityHandle pawn, EntityHandle item, std::string_view id) {
    forget_carried(world, pawn, id);
    world.despawn_now(item);
}

}  // namespace jobs::tasks

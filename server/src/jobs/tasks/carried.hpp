#pragma once
// Small pieces the task completions (and the job system) share: whether an entity is still there to
// act on, the recipe a craft job names, what a workshop has been delivered of it and its entry in the
// workshop's queue, and how a carried item leaves its carrier's inventory.

#include <cstdint>
#include <string_view>

#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

struct Registry;
struct RecipeDef;
struct ItemCount;

namespace jobs::tasks {

// The entity no longer exists, or it was destroyed this tick and only waits for its removal: a task
// that finishes on it acts as if it had vanished.
bool is_gone(const GameWorld& world, EntityHandle entity);

// The first recipe of the registry's list with this id; null when there is none.
const RecipeDef* find_recipe(const Registry& registry, std::string_view recipe_id);

// The first input of the recipe with this type; null when it has none. A later input of the same type
// counts for nothing: deliveries are credited, and craft jobs fetch, up to the first one's count.
const ItemCount* recipe_input(const RecipeDef& recipe, std::string_view type);

// The units of the item type already delivered to the workshop for its current recipe; 0 when none
// are, or the workshop has no WorkshopState.
std::uint32_t delivered_count(const GameWorld& world, EntityHandle workshop, std::string_view type);

// Takes the first entry equal to `recipe_id` out of the workshop's WorkshopState.queue and sets its
// Workshop.queue_count to the queue's length (also when nothing was removed). True when an entry was
// removed; the workshop is then marked changed.
bool remove_queued_recipe(GameWorld& world, EntityHandle workshop, std::string_view recipe_id);

// Removes every entry equal to `id` from the pawn's Inventory.items (other entries keep their order).
void forget_carried(GameWorld& world, EntityHandle pawn, std::string_view id);

// A carried item used up: out of the pawn's inventory, then out of the world at once. It is no entity
// clients see (it has no Position), so it leaves without "on_destroy" and without a removal to send.
void remove_carried_outright(GameWorld& world, EntityHandle pawn, EntityHandle item, std::string_view id);

}  // namespace jobs::tasks

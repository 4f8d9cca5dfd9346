#pragma once
// Small pieces the task completions share: the units of an item, the recipe a craft job names, and
// how a carried item leaves its carrier's inventory.

#include <cstdint>
#include <string_view>
#include <utility>

#include "world/entity_store.hpp"

struct GameWorld;
struct Registry;
struct RecipeDef;

namespace jobs::tasks {

// The entity no longer exists, or it was destroyed this tick and only waits for its removal: a task
// that finishes on it acts as if it had vanished.
bool is_gone(const GameWorld& world, EntityHandle entity);

// (count, max) of the item's ItemStack; an item without one is one unit with a limit of one.
std::pair<std::uint32_t, std::uint32_t> units_of(const GameWorld& world, EntityHandle item);

// The first recipe of the registry's list with this id; null when there is none.
const RecipeDef* find_recipe(const Registry& registry, std::string_view recipe_id);

// Removes every entry equal to `id` from the pawn's Inventory.items (other entries keep their order).
void forget_carried(GameWorld& world, EntityHandle pawn, std::string_view id);

// A carried item used up: out of the pawn's inventory, then out of the world at once. It is no entity
// clients see (it has no Position), so it leaves without "on_destroy" and without a removal to send.
void remove_carried_outright(GameWorld& world, EntityHandle pawn, EntityHandle item, std::string_view id);

}  // namespace jobs::tasks

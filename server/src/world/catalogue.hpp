#pragma once
// Catalogue rows for clients: what can be built, planted and crafted. Records declared in
// server_messages.hpp. Only read the registry and the world.

#include <vector>

#include "entity_handle.hpp"
#include "server_messages.hpp"
#include "world/core/fwd.hpp"

namespace world::catalogue {

// One row per definition with a buildable (plantable) section, in the registry's map order.
std::vector<BuildableInfo> buildables(const GameWorld& world);
std::vector<PlantableInfo> plantables(const GameWorld& world);
// The recipes, in file-name order, whose workshop list names the entity's Workshop type (the empty type
// for an entity without Workshop).
std::vector<RecipeInfo> recipes(const GameWorld& world, EntityHandle workshop);

}  // namespace world::catalogue

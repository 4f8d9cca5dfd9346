#pragma once
// The faction entity of an owner (a player or a spawned faction).

#include <string_view>

#include "world/entity_store.hpp"

struct GameWorld;

namespace faction {

// The faction entity of `owner_id`: the entity registered under that id when it still carries Faction,
// else the first entity in query order whose Faction id is the owner id, else a new faction entity
// (Faction, Owner, empty goals and work orders, planner state at tick 0) registered under the owner id
// itself. The new entity is not announced: no "on_create", no change mark, no area or tile entry.
EntityHandle find_or_create_faction(GameWorld& world, std::string_view owner_id, std::string_view display_name);

}  // namespace faction

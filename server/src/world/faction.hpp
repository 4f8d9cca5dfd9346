#pragma once
// The faction entity of an owner (a player or a spawned faction), and the owner of an entity.

#include <optional>
#include <string>
#include <string_view>

#include "world/entity_store.hpp"
#include "world/fwd.hpp"

namespace faction {

// The faction entity of `owner_id`: the entity registered under that id when it still carries Faction,
// else the first entity in query order whose Faction id is the owner id, else a new faction entity
// (Faction, Owner, empty goals and work orders, planner state at tick 0) registered under the owner id
// itself. The new entity is not announced: no "on_create", no change mark, no area or tile entry.
EntityHandle find_or_create_faction(GameWorld& world, std::string_view owner_id, std::string_view display_name);

// A copy of the entity's Owner id; none when it has no Owner or does not exist.
std::optional<std::string> owner_id_of(const GameWorld& world, EntityHandle entity);

}  // namespace faction

#pragma once
// The faction entity of an owner (a player or a spawned faction), and the owner of an entity.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"
#include "utils/string_map.hpp"
#include "world/core/world_store.hpp"

// The faction entities by their Faction id, so that finding an owner's faction (which every new
// player name asks before its faction exists) costs the same in a world of one faction as in one of
// a hundred thousand. Made from the store on first use, and made again whenever a Faction was
// inserted, replaced or removed since by anyone but find_or_create_faction, which enters the faction
// it creates itself: a load, a despawn or a bare test entity is caught by the store's count of
// Faction changes, so nothing else has to tell the index. A Faction's id is never changed in place.
class FactionIndex {
public:
    // The first entity in the store's query order whose Faction id is `owner_id`.
    std::optional<EntityHandle> find(const WorldStore& store, std::string_view owner_id);
    // Enters a faction entity just spawned under `owner_id`; when another change of a Faction came
    // between, the index is left to be made again instead.
    void created(const WorldStore& store, EntityHandle faction, std::string_view owner_id);

private:
    void refresh(const WorldStore& store);

    StringMap<EntityHandle> by_owner_;
    std::uint64_t seen_changes_ = UINT64_MAX;  // the store's Faction changes the map was made at
};

namespace world::faction {

// The faction entity of `owner_id`, without creating one: the entity registered under that id when
// it still carries Faction, else the first entity in query order whose Faction id is the owner id.
std::optional<EntityHandle> find_faction(const GameWorld& world, std::string_view owner_id);

// The faction entity of `owner_id` as find_faction finds it, else a new faction entity (Faction,
// Owner, empty goals and work orders, planner state at tick 0) registered under the owner id itself.
// The new entity is not announced: no "on_create", no change mark, no area or tile entry.
EntityHandle find_or_create_faction(GameWorld& world, std::string_view owner_id, std::string_view display_name);

// The faction entities in the world: one per player name that ever connected or acted, and the camps.
std::size_t faction_count(const GameWorld& world);

// A copy of the entity's Owner id; none when it has no Owner or does not exist.
std::optional<std::string> owner_id_of(const GameWorld& world, EntityHandle entity);

}  // namespace world::faction

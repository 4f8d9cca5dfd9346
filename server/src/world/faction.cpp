#include "world/faction.hpp"

#include <optional>
#include <string>

#include "world/game_world.hpp"

namespace faction {

EntityHandle find_or_create_faction(GameWorld& world, std::string_view owner_id, std::string_view display_name) {
    std::optional<EntityHandle> registered;
    if ((registered = world.entity_registered_as(owner_id))) {
        if (world.has<Faction>(*registered)) return *registered;
    }

    std::optional<EntityHandle> found;
    world.each<Faction>([&](EntityHandle e, const Faction& f) {
        if (!found && f.id == owner_id) found = e;
    });
    if (found) return *found;

    EntityHandle e = world.store.spawn(Faction{std::string(owner_id), std::string(display_name)},
                                       Owner{std::string(owner_id)}, FactionGoals{}, FactionWorkOrders{},
                                       PlannerState{0, {}});
    // The owner id doubles as the faction's entity id. It must not take over the id of another live
    // entity: that would leave the id maps pointing two ways. Such a faction stays unregistered and is
    // found again by its Faction id.
    if (registered && world.alive(*registered)) return e;
    world.register_id(e, std::string(owner_id));
    return e;
}

std::optional<std::string> owner_id_of(const GameWorld& world, EntityHandle entity) {
    if (const Owner* owner = world.get<Owner>(entity)) return owner->id;
    return std::nullopt;
}

}  // namespace faction

#include "world/faction.hpp"

#include <optional>
#include <string>

#include "components/buildings.hpp"
#include "components/things.hpp"
#include "world/core/game_world.hpp"

std::optional<EntityHandle> FactionIndex::find(const WorldStore& store, std::string_view owner_id) {
    if (seen_changes_ != store.changes<Faction>()) refresh(store);
    const auto it = by_owner_.find(owner_id);
    if (it == by_owner_.end()) return std::nullopt;
    return it->second;
}

void FactionIndex::created(const WorldStore& store, EntityHandle faction, std::string_view owner_id) {
    // The spawn itself is the one change the index may not have seen.
    if (seen_changes_ + 1 != store.changes<Faction>()) return;
    by_owner_.try_emplace(std::string(owner_id), faction);
    seen_changes_ = store.changes<Faction>();
}

void FactionIndex::refresh(const WorldStore& store) {
    by_owner_.clear();
    // The query order is ascending slot: the first faction of an id stays the one entered.
    store.each<Faction>([&](EntityHandle e, const Faction& f) { by_owner_.try_emplace(f.id, e); });
    seen_changes_ = store.changes<Faction>();
}

namespace world::faction {

std::optional<EntityHandle> find_faction(const GameWorld& world, std::string_view owner_id) {
    if (const std::optional<EntityHandle> registered = world.entity_registered_as(owner_id)) {
        if (world.store.has<Faction>(*registered)) return registered;
    }
    return world.faction_index().find(world.store, owner_id);
}

EntityHandle find_or_create_faction(GameWorld& world, std::string_view owner_id, std::string_view display_name) {
    if (const std::optional<EntityHandle> found = find_faction(world, owner_id)) return *found;

    EntityHandle e = world.store.spawn(Faction{std::string(owner_id), std::string(display_name)},
                                       Owner{std::string(owner_id)}, FactionGoals{}, FactionWorkOrders{},
                                       PlannerState{0, {}});
    world.faction_index().created(world.store, e, owner_id);
    // The owner id doubles as the faction's entity id. It must not take over the id of another live
    // entity: that would leave the id maps pointing two ways. Such a faction stays unregistered and is
    // found again by its Faction id.
    const std::optional<EntityHandle> registered = world.entity_registered_as(owner_id);
    if (registered && world.store.alive(*registered)) return e;
    world.register_id(e, std::string(owner_id));
    return e;
}

std::size_t faction_count(const GameWorld& world) { return world.store.count<Faction>(); }

std::optional<std::string> owner_id_of(const GameWorld& world, EntityHandle entity) {
    if (const Owner* owner = world.store.get<Owner>(entity)) return owner->id;
    return std::nullopt;
}

}  // namespace world::faction

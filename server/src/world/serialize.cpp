// The client's view of an entity: its id and a copy of every component a client is shown.

#include <string>
#include <vector>

#include "components.hpp"
#include "server_messages.hpp"
#include "world/game_world.hpp"

namespace {

template <class T>
std::optional<T> copy_of(const EntityStore& store, EntityHandle entity) {
    const T* c = store.get<T>(entity);
    return c ? std::optional<T>(*c) : std::nullopt;
}

// Markers travel as true when present and as nothing otherwise, never as false.
template <class T>
std::optional<bool> marker(const EntityStore& store, EntityHandle entity) {
    return store.has<T>(entity) ? std::optional<bool>(true) : std::nullopt;
}

InventorySlotSnapshot slot_for(const GameWorld& world, const std::string& item_id) {
    InventorySlotSnapshot slot;
    slot.item_id = item_id;
    slot.entity_type = "Unknown";
    const auto found = world.id_to_entity.find(item_id);
    if (found == world.id_to_entity.end()) return slot;  // count and max stay 0
    const EntityHandle item = found->second;
    if (const auto* type = world.world.get<EntityType>(item)) slot.entity_type = type->id;
    const auto* stack = world.world.get<ItemStack>(item);
    slot.count = stack ? stack->count : 1;
    slot.max = stack ? stack->max : 1;
    if (const auto* perishable = world.world.get<Perishable>(item)) {
        slot.perishable_expires_at_tick = perishable->expires_at_tick;
    }
    return slot;
}

}  // namespace

SerializedEntity GameWorld::serialize_entity(EntityHandle entity) const {
    const EntityStore& s = world;
    SerializedEntity out;
    if (const auto id = entity_to_id.find(entity); id != entity_to_id.end()) out.id = id->second;

    out.position = copy_of<Position>(s, entity);
    out.render = copy_of<Render>(s, entity);
    out.name = copy_of<Name>(s, entity);
    out.tile = copy_of<Tile>(s, entity);
    out.pawn = copy_of<Pawn>(s, entity);
    out.blocking = marker<Blocking>(s, entity);
    if (const auto* owner = s.get<Owner>(entity)) out.owner_id = owner->id;
    if (const auto* teleporter = s.get<Teleporter>(entity)) {
        Teleporter shown = *teleporter;
        // Clients always see the destination's current name, whatever the stored label says.
        shown.label = teleporter_label_for(*teleporter);
        out.teleporter = std::move(shown);
    }
    out.hunger = copy_of<Hunger>(s, entity);
    out.tiredness = copy_of<Tiredness>(s, entity);
    out.mood = copy_of<Mood>(s, entity);
    out.edible = copy_of<Edible>(s, entity);
    out.perishable = copy_of<Perishable>(s, entity);
    out.leisure_item = copy_of<LeisureItem>(s, entity);
    out.sleepable = copy_of<Sleepable>(s, entity);
    out.sleeping = copy_of<Sleeping>(s, entity);
    if (const auto* inventory = s.get<Inventory>(entity)) {
        out.inventory = *inventory;
        out.inventory_slots.reserve(inventory->items.size());
        for (const auto& item_id : inventory->items) out.inventory_slots.push_back(slot_for(*this, item_id));
    }
    out.item_stack = copy_of<ItemStack>(s, entity);
    out.entity_type = copy_of<EntityType>(s, entity);
    out.harvestable = copy_of<Harvestable>(s, entity);
    out.choppable = copy_of<Choppable>(s, entity);
    out.mineable = copy_of<Mineable>(s, entity);
    out.haulable = marker<Haulable>(s, entity);
    out.designated = copy_of<Designated>(s, entity);
    out.zone = copy_of<Zone>(s, entity);
    out.size = copy_of<Size>(s, entity);
    out.buildable = copy_of<Buildable>(s, entity);
    out.under_construction = copy_of<UnderConstruction>(s, entity);
    out.plantable = copy_of<Plantable>(s, entity);
    out.being_planted = copy_of<BeingPlanted>(s, entity);
    out.interior_layout = copy_of<InteriorLayout>(s, entity);
    out.workshop = copy_of<Workshop>(s, entity);
    out.growable = copy_of<Growable>(s, entity);
    out.growth_sprites = copy_of<GrowthSprites>(s, entity);
    out.work_preferences = copy_of<WorkPreferences>(s, entity);
    out.skills = copy_of<Skills>(s, entity);
    out.move_path = copy_of<MovePath>(s, entity);
    out.workshop_state = copy_of<WorkshopState>(s, entity);
    out.vitality = copy_of<Vitality>(s, entity);
    out.combat_disposition = copy_of<CombatDisposition>(s, entity);
    out.hostile = marker<Hostile>(s, entity);
    out.suspended_work_order = copy_of<SuspendedWorkOrder>(s, entity);
    out.portal_link = copy_of<PortalLink>(s, entity);
    out.pending_portal_offers = copy_of<PendingPortalOffers>(s, entity);
    return out;
}

std::vector<SerializedEntity> GameWorld::serialize_entities_in_area(std::string_view area) const {
    std::vector<SerializedEntity> out;
    each_in_area(area, [&](EntityHandle entity, const Position&) { out.push_back(serialize_entity(entity)); });
    return out;
}

// The client's view of an entity: its id and a copy of every component a client is shown.
//
// The view walks the fields of SerializedEntity: every field that holds an optional component gets a
// copy of that component. What a client sees differently is written out below, once: the flags of
// three markers, the owner's id, the teleporter's current label and the inventory's slots. The
// compile-time checks at the end make every component of AllComponents either shown or named as
// hidden, so a new component needs a decision here.

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>

#include "components.hpp"
#include "server_messages.hpp"
#include "world/game_world.hpp"

namespace {

namespace mp = boost::mp11;

// Components no client sees: server-side bookkeeping, jobs and factions.
using HiddenComponents = mp::mp_list<MovementCost, Eyes, Reserved, Job, ActiveTask, EatNeedCooldown, Faction,
                                     FactionGoals, FactionWorkOrders, PlannerState, FactionMember>;

// A marker a client sees as a flag: true when present, absent otherwise, never false.
template <class Marker, std::optional<bool> SerializedEntity::*Field>
struct Flag {
    using marker = Marker;
    static constexpr auto field = Field;
};
using ShownFlags = mp::mp_list<Flag<Blocking, &SerializedEntity::blocking>, Flag<Haulable, &SerializedEntity::haulable>,
                               Flag<Hostile, &SerializedEntity::hostile>>;

// Fields filled from something other than a copy of one component.
constexpr std::size_t kOtherFields = 3;  // id, owner_id, inventory_slots

template <class T>
struct shown_component {
    using type = void;
};
template <class C>
    requires is_component<C>
struct shown_component<std::optional<C>> {
    using type = C;
};
// The component a field of SerializedEntity holds a copy of; void for other fields.
template <class Field>
using shown_component_t = typename shown_component<Field>::type;

template <class D>
using field_type = std::remove_cvref_t<decltype(std::declval<SerializedEntity&>().*D::pointer)>;
using Fields = boost::describe::describe_members<SerializedEntity, boost::describe::mod_public>;
using CopiedComponents = mp::mp_remove<mp::mp_transform<shown_component_t, mp::mp_transform<field_type, Fields>>, void>;

template <class F>
using flag_marker = typename F::marker;
using FlagMarkers = mp::mp_transform<flag_marker, ShownFlags>;

template <class C>
using ways_shown = mp::mp_size_t<mp::mp_count<CopiedComponents, C>::value + mp::mp_count<FlagMarkers, C>::value +
                                 mp::mp_count<HiddenComponents, C>::value + (std::is_same_v<C, Owner> ? 1 : 0)>;
template <class C>
using decided_once = mp::mp_bool<ways_shown<C>::value == 1>;

static_assert(mp::mp_all_of<AllComponents, decided_once>::value,
              "every component is copied, shown as a flag, shown as the owner id or hidden, exactly one of these");
static_assert(mp::mp_size<HiddenComponents>::value + mp::mp_size<CopiedComponents>::value +
                      mp::mp_size<FlagMarkers>::value + 1 ==
                  mp::mp_size<AllComponents>::value,
              "only components of AllComponents are named here");
static_assert(mp::mp_size<CopiedComponents>::value + mp::mp_size<ShownFlags>::value + kOtherFields ==
                  mp::mp_size<Fields>::value,
              "every field of SerializedEntity is filled");

template <class T>
std::optional<T> copy_of(const EntityStore& store, EntityHandle entity) {
    const T* c = store.get<T>(entity);
    return c ? std::optional<T>(*c) : std::nullopt;
}

InventorySlotSnapshot slot_for(const GameWorld& world, const std::string& item_id) {
    InventorySlotSnapshot slot;
    slot.item_id = item_id;
    slot.entity_type = "Unknown";
    const auto found = world.id_to_entity.find(item_id);
    if (found == world.id_to_entity.end()) return slot;  // count and max stay 0
    const EntityHandle item = found->second;
    if (const auto* type = world.get<EntityType>(item)) slot.entity_type = type->id;
    const auto* stack = world.get<ItemStack>(item);
    slot.count = stack ? stack->count : 1;
    slot.max = stack ? stack->max : 1;
    if (const auto* perishable = world.get<Perishable>(item)) {
        slot.perishable_expires_at_tick = perishable->expires_at_tick;
    }
    return slot;
}

}  // namespace

SerializedEntity GameWorld::serialize_entity(EntityHandle entity) const {
    const EntityStore& s = world;
    SerializedEntity out;
    if (const auto id = entity_to_id.find(entity); id != entity_to_id.end()) out.id = id->second;

    mp::mp_for_each<Fields>([&](auto field) {
        using C = shown_component_t<field_type<decltype(field)>>;
        if constexpr (!std::is_void_v<C>) out.*field.pointer = copy_of<C>(s, entity);
    });
    mp::mp_for_each<ShownFlags>([&](auto flag) {
        using F = decltype(flag);
        if (s.has<typename F::marker>(entity)) out.*F::field = true;
    });

    if (const auto* owner = s.get<Owner>(entity)) out.owner_id = owner->id;
    // Clients always see the destination's current name, whatever the stored label says.
    if (out.teleporter) out.teleporter->label = teleporter_label_for(*out.teleporter);
    if (out.inventory) {
        out.inventory_slots.reserve(out.inventory->items.size());
        for (const auto& item_id : out.inventory->items) out.inventory_slots.push_back(slot_for(*this, item_id));
    }
    return out;
}

std::vector<SerializedEntity> GameWorld::serialize_entities_in_area(std::string_view area) const {
    std::vector<SerializedEntity> out;
    each_in_area(area, [&](EntityHandle entity, const Position&) { out.push_back(serialize_entity(entity)); });
    return out;
}

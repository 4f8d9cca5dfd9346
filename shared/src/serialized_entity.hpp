#pragma once
// What a client sees of entities: one entity's view (`SerializedEntity`, a copy of every component a
// client may see) and the change of one entity within a state update (`EntityDelta`). The messages
// that carry them (`ServerMessage::AreaState`, `StateUpdate`, `MyColonists`) are declared in
// server_messages.hpp over these two names alone, so that a unit which only names or passes a message
// does not depend on every shown component; a unit that builds or reads the entities includes this.
//
//     ServerMessage update = ServerMessage::StateUpdate{
//         "map_ann", {EntityDelta{id, DeltaKind::Full{world::serialize::entity(world, e)}},
//                     EntityDelta{gone_id, DeltaKind::Destroy{}}}};

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "entity_types.hpp"
#include "interior_layout.hpp"
#include "wire/msgpack_writer.hpp"

// One carried item as a client sees it, inside `SerializedEntity::inventory_slots`.
struct InventorySlotSnapshot {
    std::string item_id;
    std::string entity_type;
    std::uint32_t count = 0;
    std::uint32_t max = 0;
    std::optional<std::uint64_t> perishable_expires_at_tick;

    friend bool operator==(const InventorySlotSnapshot&, const InventorySlotSnapshot&) = default;
};
BOOST_DESCRIBE_STRUCT(InventorySlotSnapshot, (), (item_id, entity_type, count, max, perishable_expires_at_tick))

// What a client sees of one entity: its id and a copy of every component a client may see.
// Markers a client sees as flags (`blocking`, `haulable`, `hostile`) are true or absent, never false.
struct SerializedEntity {
    std::string id;
    std::optional<Position> position;
    std::optional<Render> render;
    std::optional<Name> name;
    std::optional<Tile> tile;
    std::optional<Pawn> pawn;
    std::optional<bool> blocking;
    std::optional<std::string> owner_id;
    std::optional<Teleporter> teleporter;
    std::optional<Hunger> hunger;
    std::optional<Tiredness> tiredness;
    std::optional<Mood> mood;
    std::optional<Edible> edible;
    std::optional<Perishable> perishable;
    std::optional<LeisureItem> leisure_item;
    std::optional<Sleepable> sleepable;
    std::optional<Sleeping> sleeping;
    std::optional<Inventory> inventory;
    std::vector<InventorySlotSnapshot> inventory_slots;
    std::optional<ItemStack> item_stack;
    std::optional<EntityType> entity_type;
    std::optional<Harvestable> harvestable;
    std::optional<Choppable> choppable;
    std::optional<Mineable> mineable;
    std::optional<bool> haulable;
    std::optional<Designated> designated;
    std::optional<Zone> zone;
    std::optional<Size> size;
    std::optional<Buildable> buildable;
    std::optional<UnderConstruction> under_construction;
    std::optional<Plantable> plantable;
    std::optional<BeingPlanted> being_planted;
    std::optional<InteriorLayout> interior_layout;
    std::optional<Workshop> workshop;
    std::optional<Growable> growable;
    std::optional<GrowthSprites> growth_sprites;
    std::optional<WorkPreferences> work_preferences;
    std::optional<Skills> skills;
    std::optional<MovePath> move_path;
    std::optional<WorkshopState> workshop_state;
    std::optional<Vitality> vitality;
    std::optional<CombatDisposition> combat_disposition;
    std::optional<bool> hostile;
    std::optional<SuspendedWorkOrder> suspended_work_order;
    std::optional<PortalLink> portal_link;
    std::optional<PendingPortalOffers> pending_portal_offers;

    friend bool operator==(const SerializedEntity&, const SerializedEntity&) = default;
};
BOOST_DESCRIBE_STRUCT(SerializedEntity, (),
                      (id, position, render, name, tile, pawn, blocking, owner_id, teleporter, hunger,
                       tiredness, mood, edible, perishable, leisure_item, sleepable, sleeping, inventory,
                       inventory_slots, item_stack, entity_type, harvestable, choppable, mineable, haulable,
                       designated, zone, size, buildable, under_construction, plantable, being_planted,
                       interior_layout, workshop, growable, growth_sprites, work_preferences, skills,
                       move_path, workshop_state, vitality, combat_disposition, hostile,
                       suspended_work_order, portal_link, pending_portal_offers))

// The change of one entity within a state update. The broadcast builds only Full and Destroy.
struct DeltaKind {
    struct Full {
        static constexpr std::string_view variant_name = "Full";
        static constexpr bool newtype = true;
        SerializedEntity entity;
        friend bool operator==(const Full&, const Full&) = default;
    };
    struct Position {
        static constexpr std::string_view variant_name = "Position";
        static constexpr bool newtype = true;
        ::Position position;
        friend bool operator==(const Position&, const Position&) = default;
    };
    struct Destroy {
        static constexpr std::string_view variant_name = "Destroy";
        friend bool operator==(const Destroy&, const Destroy&) = default;
    };

    using variant_type = std::variant<Full, Position, Destroy>;
    variant_type value;

    DeltaKind() : value(Destroy{}) {}
    template <class T>
        requires std::is_constructible_v<variant_type, T&&> &&
                 (!std::is_same_v<std::remove_cvref_t<T>, DeltaKind>)
    DeltaKind(T&& v) : value(std::forward<T>(v)) {}

    template <class T>
    bool holds() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    template <class T>
    T* get_if() { return std::get_if<T>(&value); }
    std::string_view name() const;

    friend bool operator==(const DeltaKind&, const DeltaKind&) = default;
};
BOOST_DESCRIBE_STRUCT(DeltaKind::Full, (), (entity))
BOOST_DESCRIBE_STRUCT(DeltaKind::Position, (), (position))
BOOST_DESCRIBE_STRUCT(DeltaKind::Destroy, (), ())

struct EntityDelta {
    std::string id;
    DeltaKind delta;

    friend bool operator==(const EntityDelta&, const EntityDelta&) = default;
};
BOOST_DESCRIBE_STRUCT(EntityDelta, (), (id, delta))

// The MessagePack forms of an entity's change and of an entity's view are compiled once, in
// wire/encode.cpp, with the message's; every other unit that writes one calls that code.
extern template void wire::write<EntityDelta>(wire::MsgpackWriter&, const EntityDelta&);
extern template void wire::write<SerializedEntity>(wire::MsgpackWriter&, const SerializedEntity&);

#pragma once
// The save file: one JSON document holding a `WorldSnapshot` (the tick, every map, every portal edge and
// every entity with an id, each as a `SavedEntity`), its writer and its reader.
//
//   std::string text = world::persistence::write_document(snapshot);
//   Result<WorldSnapshot> back = world::persistence::read_document(text);   // error: "... at line 3 column 7"
//
// A `SavedEntity` holds each component of the entity in a member of its own, optional, declared in the
// order of the document's keys. A member says which component it stands for and how it keeps it:
//   Slot<C>       the component in its save form (entity handles named by id, saved_job.hpp)
//   Flag<C>       a marker saved as true
//   OnlyField<C>  a record of one field saved as that field alone (EatNeedCooldown as its ticks,
//                 FactionMember as the faction's id)

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include "components.hpp"
#include "components/all.hpp"
#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "json/codec.hpp"
#include "result.hpp"
#include "world/cartographer.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"
#include "world/persistence/save_forms.hpp"
#include "world/persistence/saved_job.hpp"

namespace world::persistence {

// The one format version this server writes and reads.
inline constexpr std::uint32_t kSaveVersion = 1;

// One value or none, kept on the heap: a pointer's size when empty. Saved entities hold most of their
// members this way, since an entity carries few of the components a saved entity has room for.
template <class T>
class Box {
public:
    using value_type = T;

    Box() = default;
    Box(std::nullopt_t) {}
    Box(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    Box& operator=(std::nullopt_t) {
        reset();
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    template <class... A>
    T& emplace(A&&... args) {
        value_ = std::make_unique<T>(std::forward<A>(args)...);
        return *value_;
    }
    void reset() { value_.reset(); }

    friend bool operator==(const Box& a, const Box& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const Box& a, std::nullopt_t) { return !a.has_value(); }
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Box> && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    friend bool operator==(const Box& a, const U& b) {
        return a.has_value() && *a == b;
    }

private:
    std::unique_ptr<T> value_;
};

enum class Keeps : std::uint8_t { Component, Flag, OnlyField };

// Small forms (a flag, a number, a name of an enumeration) stay inline; the others are boxed.
template <class Form>
using MemberStorage = std::conditional_t<sizeof(Form) <= sizeof(void*), std::optional<Form>, Box<Form>>;

template <class C, class Form, Keeps K>
struct Member : MemberStorage<Form> {
    using Storage = MemberStorage<Form>;
    using component = C;
    static constexpr Keeps keeps = K;

    using Storage::Storage;
    // Takes anything a Form is made from (a value, a string literal for a string), but not another
    // optional or member, which the ordinary assignments take.
    template <class U>
        requires(std::is_constructible_v<Form, U &&> && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                 !std::is_base_of_v<Storage, std::remove_cvref_t<U>>)
    Member& operator=(U&& value) {
        this->emplace(std::forward<U>(value));
        return *this;
    }

    friend bool operator==(const Member& a, const Member& b) {
        return static_cast<const Storage&>(a) == static_cast<const Storage&>(b);
    }
};

template <class C>
using Slot = Member<C, id_form_t<C>, Keeps::Component>;
template <class C>
using Flag = Member<C, bool, Keeps::Flag>;
template <class C>
using OnlyField = Member<C, id_form_t<json::field_type<C, 0>>, Keeps::OnlyField>;

// One entity: its id, then one member per component, in the order of the document's keys. The writer
// leaves out the key of every absent member. Declared in two parts, as a description holds at most 52
// members: the record's fields are those of the base followed by its own.
struct SavedEntityHead {
    std::string id;
    Slot<Position> position;
    Slot<Render> render;
    Slot<Name> name;
    Slot<Tile> tile;
    Slot<Pawn> pawn;
    Flag<Blocking> blocking;
    Slot<MovementCost> movement_cost;
    Slot<Owner> owner;
    Slot<Teleporter> teleporter;
    Slot<Hunger> hunger;
    Slot<Tiredness> tiredness;
    Slot<Mood> mood;
    Slot<Edible> edible;
    Slot<Perishable> perishable;
    Slot<LeisureItem> leisure_item;
    Slot<Sleepable> sleepable;
    Slot<Sleeping> sleeping;
    Slot<Inventory> inventory;
    Slot<ItemStack> item_stack;
    Slot<EntityType> entity_type;
    Slot<Harvestable> harvestable;
    Slot<Choppable> choppable;
    Slot<Mineable> mineable;
    Slot<Designated> designated;
    Slot<Zone> zone;
    Slot<Size> size;
    Slot<Buildable> buildable;
    Slot<UnderConstruction> under_construction;
    Slot<Plantable> plantable;
    Slot<BeingPlanted> being_planted;
    Slot<InteriorLayout> interior_layout;
    Slot<Workshop> workshop;
    Slot<Growable> growable;
    Slot<GrowthSprites> growth_sprites;
    Slot<WorkPreferences> work_preferences;
    Slot<Skills> skills;
    Slot<MovePath> move_path;
    Slot<WorkshopState> workshop_state;
    Slot<SuspendedWorkOrder> suspended_work_order;
    Slot<Vitality> vitality;
    Slot<CombatDisposition> combat_disposition;
    Flag<Hostile> hostile;
    Slot<PortalLink> portal_link;
    Slot<PendingPortalOffers> pending_portal_offers;
    Slot<Eyes> eyes;
    Slot<Reserved> reserved;
    Flag<Haulable> haulable;

    friend bool operator==(const SavedEntityHead&, const SavedEntityHead&) = default;
};
BOOST_DESCRIBE_STRUCT(SavedEntityHead, (),
                      (id, position, render, name, tile, pawn, blocking, movement_cost, owner, teleporter, hunger,
                       tiredness, mood, edible, perishable, leisure_item, sleepable, sleeping, inventory, item_stack,
                       entity_type, harvestable, choppable, mineable, designated, zone, size, buildable,
                       under_construction, plantable, being_planted, interior_layout, workshop, growable,
                       growth_sprites, work_preferences, skills, move_path, workshop_state, suspended_work_order,
                       vitality, combat_disposition, hostile, portal_link, pending_portal_offers, eyes, reserved,
                       haulable))

struct SavedEntity : SavedEntityHead {
    Slot<Job> job;
    Slot<ActiveTask> active_task;
    OnlyField<EatNeedCooldown> eat_need_cooldown;
    Slot<Faction> faction;
    Slot<FactionGoals> faction_goals;
    Slot<FactionWorkOrders> faction_work_orders;
    Slot<PlannerState> planner_state;
    OnlyField<FactionMember> faction_member;

    friend bool operator==(const SavedEntity&, const SavedEntity&) = default;
};
BOOST_DESCRIBE_STRUCT(SavedEntity, (SavedEntityHead),
                      (job, active_task, eat_need_cooldown, faction, faction_goals, faction_work_orders, planner_state,
                       faction_member))

// The whole saved world.
struct WorldSnapshot {
    std::uint32_t version = kSaveVersion;
    std::uint64_t current_tick = 0;
    std::vector<Carte> maps;
    std::vector<PortalEdge> portals;
    std::vector<SavedEntity> entities;

    friend bool operator==(const WorldSnapshot&, const WorldSnapshot&) = default;
};
BOOST_DESCRIBE_STRUCT(WorldSnapshot, (), (version, current_tick, maps, portals, entities))

namespace detail {
template <class D>
using member_component = typename std::remove_cvref_t<decltype(std::declval<SavedEntity&>().*D::pointer)>::component;
}  // namespace detail

// The components a saved entity holds, in the order of its members (after the id).
using SavedComponents = boost::mp11::mp_rename<
    boost::mp11::mp_transform<detail::member_component, boost::mp11::mp_pop_front<json::Members<SavedEntity>>>,
    boost::mp11::mp_list>;
// Every component is saved, each under its own key, in the order of the list of all components.
static_assert(std::is_same_v<SavedComponents, AllComponents>,
              "SavedEntity holds one member per component, in the order of AllComponents");

// How a save reports a float that JSON cannot hold: one "[save]" line naming the entity, the field,
// the value and what was written instead.
void report_non_finite(std::string_view entity, std::string_view field, double value, std::string_view written);

// The compact JSON text of a snapshot. A float that JSON cannot hold is written as the nearest number
// it can, with one "[save]" line naming the entity and the field.
std::string write_document(const WorldSnapshot& snapshot);

// The snapshot of a whole save file, or the first error's text with its line and column.
Result<WorldSnapshot> read_document(std::string_view text);

// The entity's id, or the empty string when it has none.
std::string entity_to_string(const GameWorld& world, EntityHandle entity);

// The saved entity of a live entity, every component copied and every handle named by its id; none
// for an entity without an id.
std::optional<SavedEntity> saved_entity_of(const GameWorld& world, EntityHandle entity);

// The snapshot of the whole world: the tick, every map in id order, the portal edges in their order and
// every entity that has an id, in the store's order, except those destroyed this tick (still in the
// store until the broadcast removes them, they would come back alive from the save). Reads the world
// and changes nothing.
WorldSnapshot snapshot_of(const GameWorld& world);

// A copy of a store's T components made a block at a time, several blocks at once: value p is
// blocks[p / WorldCopy::kBlock][p % WorldCopy::kBlock], and slots[p] the slot of its entity.
template <class T>
struct CopiedColumn {
    std::vector<std::vector<T>> blocks;
    std::vector<std::uint32_t> slots;
};

// What a save document is written from: the part of the world that goes into it, taken in one go,
// so that the text can be written on another thread while the world goes on. It is taken on the game
// loop, inside a tick, so it holds no more than the document needs, copied in large blocks by a few
// threads at once: each component's values with the slot of each (none of the store's look-up
// tables: the writer indexes the values on its own thread), and the ids of many slots in one text.
// Each entity keeps its handle, so that the document written from the copy is the one the world
// would have given at the moment of the copy.
struct WorldCopy {
    // Values, or slots of ids, copied as one piece of work.
    static constexpr std::size_t kBlock = 16384;

    // Where the id of the entity in a slot lies in its block's text (generation 0: the slot has none).
    struct Id {
        std::uint32_t generation = 0;
        std::uint32_t size = 0;
        std::size_t offset = 0;
    };
    // The ids of kBlock slots in a row (fewer in the last block).
    struct IdBlock {
        std::string text;
        std::vector<Id> ids;
    };
    template <class... Cs>
    using Columns = std::tuple<CopiedColumn<Cs>...>;

    std::uint64_t current_tick = 0;
    std::vector<Carte> maps;                                   // in the cartographer's order
    std::vector<PortalEdge> portals;                           // in the list's order
    boost::mp11::mp_apply<Columns, AllComponents> components;  // every saved component
    std::vector<IdBlock> ids;                                  // block b: the slots from b * kBlock on
    std::vector<EntityHandle> saved;  // the entities that go into the save, in the store's order

    // The entity's id, or none when it has none.
    std::optional<std::string_view> id_of(EntityHandle entity) const;
};

// A save ready to be written off the game loop: where, and the world to write.
struct SaveJob {
    std::filesystem::path folder;
    std::string name;
    WorldCopy world;
};

// The world's copy for its save document. Reads the world and changes nothing.
WorldCopy copy_world(const GameWorld& world);

// The text of `write_document(snapshot_of(world))` for the world that `copy` was taken from, written
// straight from the copied components, with no snapshot in between.
std::string write_world_document(const WorldCopy& copy);

}  // namespace world::persistence

template <>
struct json::Rules<world::persistence::SaveSchema, world::persistence::SavedEntity> : json::RecordRules<world::persistence::SavedEntity> {
    static constexpr std::uint64_t defaulted = ~world::persistence::field_bit(0);  // everything but the id
    static constexpr bool omit_absent = true;
    static std::string_view subject(const world::persistence::SavedEntity& e) { return e.id; }
};

template <>
struct json::Rules<world::persistence::SaveSchema, world::persistence::WorldSnapshot> : json::RecordRules<world::persistence::WorldSnapshot> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(1);  // current_tick: 0
};

// Reading or writing a whole saved entity walks the form of every component: that code is compiled
// once, the reader in snapshot_read.cpp and the writer in snapshot_write.cpp, and every other unit
// calls it.
extern template void json::write<world::persistence::SaveSchema, world::persistence::SavedEntity>(json::Writer&,
                                                                                    const world::persistence::SavedEntity&);
extern template bool json::read<world::persistence::SaveSchema, world::persistence::SavedEntity>(json::Reader&,
                                                                                   world::persistence::SavedEntity&);
extern template void json::write<world::persistence::SaveSchema, world::persistence::WorldSnapshot>(
    json::Writer&, const world::persistence::WorldSnapshot&);
extern template bool json::read<world::persistence::SaveSchema, world::persistence::WorldSnapshot>(json::Reader&,
                                                                                     world::persistence::WorldSnapshot&);

#pragma once
// The definition records of the data directory: entity kinds, their nested feature sections,
// crafting recipes and faction goals. Each record declares its fields once, in file order (which
// is also the order of its array form); the TOML record reader is generic over these
// descriptions. The `RecordSchema` beside each record says what the field list alone cannot:
// the record's name in error texts, which keys must be present, and which optional keys have no
// default when the array form leaves them off.

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Names and key rules of one record type, for the reader. `required` and `no_array_default`
// are space-separated key names.
template <class T>
struct RecordSchema;

#define VOSKEL_RECORD_SCHEMA(Type, RequiredKeys, NoArrayDefaultKeys)        \
    template <>                                                             \
    struct RecordSchema<Type> {                                             \
        static constexpr std::string_view name = #Type;                     \
        static constexpr std::string_view required = RequiredKeys;          \
        static constexpr std::string_view no_array_default = NoArrayDefaultKeys; \
    }

// A pair of numbers written as a two-element array: [width, height], [x, y] or [dx, dy].
using U32Pair = std::array<std::uint32_t, 2>;
using I32Pair = std::array<std::int32_t, 2>;

struct SpriteRef {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(const SpriteRef&, const SpriteRef&) = default;
};
BOOST_DESCRIBE_STRUCT(SpriteRef, (), (x, y))
VOSKEL_RECORD_SCHEMA(SpriteRef, "x y", "");

struct RenderDef {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layer = 0;
    friend bool operator==(const RenderDef&, const RenderDef&) = default;
};
BOOST_DESCRIBE_STRUCT(RenderDef, (), (width, height, layer))
VOSKEL_RECORD_SCHEMA(RenderDef, "width height layer", "");

struct MovementCostDef {
    std::uint32_t cost = 0;
    friend bool operator==(const MovementCostDef&, const MovementCostDef&) = default;
};
BOOST_DESCRIBE_STRUCT(MovementCostDef, (), (cost))
VOSKEL_RECORD_SCHEMA(MovementCostDef, "cost", "");

// An entity definition id with a number of units. `chance` only matters in yield lists: an
// entry yields when a uniform draw in [0, 1) is below it (always, without a chance).
struct ItemCount {
    std::string type;
    std::uint32_t count = 0;
    std::optional<float> chance;
    friend bool operator==(const ItemCount&, const ItemCount&) = default;
};
BOOST_DESCRIBE_STRUCT(ItemCount, (), (type, count, chance))
VOSKEL_RECORD_SCHEMA(ItemCount, "type count", "");

struct ItemStackDef {
    std::uint32_t max = 0;
    friend bool operator==(const ItemStackDef&, const ItemStackDef&) = default;
};
BOOST_DESCRIBE_STRUCT(ItemStackDef, (), (max))
VOSKEL_RECORD_SCHEMA(ItemStackDef, "max", "");

struct EdibleDef {
    double nutrition = 0.0;
    // Game hours (200 ticks each) after its spawn at which the item perishes.
    std::optional<std::uint32_t> perishable_hours;
    friend bool operator==(const EdibleDef&, const EdibleDef&) = default;
};
BOOST_DESCRIBE_STRUCT(EdibleDef, (), (nutrition, perishable_hours))
VOSKEL_RECORD_SCHEMA(EdibleDef, "nutrition", "");

struct LeisureItemDef {
    double quality = 0.0;
    friend bool operator==(const LeisureItemDef&, const LeisureItemDef&) = default;
};
BOOST_DESCRIBE_STRUCT(LeisureItemDef, (), (quality))
VOSKEL_RECORD_SCHEMA(LeisureItemDef, "quality", "");

struct SleepableDef {
    double recovery_rate = 0.0;
    friend bool operator==(const SleepableDef&, const SleepableDef&) = default;
};
BOOST_DESCRIBE_STRUCT(SleepableDef, (), (recovery_rate))
VOSKEL_RECORD_SCHEMA(SleepableDef, "recovery_rate", "");

struct HarvestableDef {
    std::uint32_t work_required = 0;
    friend bool operator==(const HarvestableDef&, const HarvestableDef&) = default;
};
BOOST_DESCRIBE_STRUCT(HarvestableDef, (), (work_required))
VOSKEL_RECORD_SCHEMA(HarvestableDef, "work_required", "");

struct ChoppableDef {
    std::uint32_t work_required = 0;
    friend bool operator==(const ChoppableDef&, const ChoppableDef&) = default;
};
BOOST_DESCRIBE_STRUCT(ChoppableDef, (), (work_required))
VOSKEL_RECORD_SCHEMA(ChoppableDef, "work_required", "");

struct MineableDef {
    std::uint32_t work_required = 0;
    friend bool operator==(const MineableDef&, const MineableDef&) = default;
};
BOOST_DESCRIBE_STRUCT(MineableDef, (), (work_required))
VOSKEL_RECORD_SCHEMA(MineableDef, "work_required", "");

struct BuildableDef {
    std::vector<ItemCount> requirements;
    double work_required = 0.0;
    bool creates_interior = false;
    // Outer door relative to the building's position; (0, 1) when absent.
    std::optional<I32Pair> door_offset;
    // Interior map size; 8 x 10 when absent.
    std::optional<U32Pair> interior_size;
    // Player portal relative to the building's position; no portal when absent.
    std::optional<I32Pair> portal_offset;
    bool drag_to_build = false;
    friend bool operator==(const BuildableDef&, const BuildableDef&) = default;
};
BOOST_DESCRIBE_STRUCT(BuildableDef, (),
                      (requirements, work_required, creates_interior, door_offset, interior_size,
                       portal_offset, drag_to_build))
// The array form must spell out the three optional pairs: it has no default for them.
VOSKEL_RECORD_SCHEMA(BuildableDef, "work_required", "door_offset interior_size portal_offset");

struct PlantableDef {
    std::vector<ItemCount> requirements;
    double work_required = 0.0;
    bool drag_to_build = false;
    friend bool operator==(const PlantableDef&, const PlantableDef&) = default;
};
BOOST_DESCRIBE_STRUCT(PlantableDef, (), (requirements, work_required, drag_to_build))
VOSKEL_RECORD_SCHEMA(PlantableDef, "work_required", "");

struct GrowableDef {
    double max = 0.0;
    // Sprite-sheet cell [x, y] of each growth stage, in stage order.
    std::vector<U32Pair> growth_sprites;
    std::optional<std::uint32_t> post_harvest_stage;
    friend bool operator==(const GrowableDef&, const GrowableDef&) = default;
};
BOOST_DESCRIBE_STRUCT(GrowableDef, (), (max, growth_sprites, post_harvest_stage))
VOSKEL_RECORD_SCHEMA(GrowableDef, "max growth_sprites", "");

// One kind of entity. Keys 5 to 19 are the features of a thing; a pawn (`is_pawn`) is spawned
// with the pawn components instead.
struct EntityDef {
    std::string id;
    std::string display_name;
    SpriteRef sprite;
    RenderDef render;
    bool haulable = false;
    bool blocking = false;
    std::optional<MovementCostDef> movement_cost;
    std::optional<U32Pair> size;
    std::optional<EdibleDef> edible;
    std::optional<LeisureItemDef> leisure_item;
    std::optional<BuildableDef> buildable;
    std::optional<PlantableDef> plantable;
    std::optional<std::string> workshop;
    std::optional<SleepableDef> sleepable;
    std::optional<HarvestableDef> harvestable;
    std::optional<GrowableDef> growable;
    std::optional<ChoppableDef> choppable;
    std::optional<MineableDef> mineable;
    std::optional<ItemStackDef> item_stack;
    std::vector<ItemCount> harvest_yields;
    std::vector<ItemCount> chop_yields;
    std::vector<ItemCount> mine_yields;
    bool is_pawn = false;
    bool hostile = false;
    // "Timid" (exactly) makes a non-hostile pawn timid; anything else is brave.
    std::optional<std::string> disposition;

    // An independent deep copy (the record owns all its values, so a copy is deep).
    EntityDef clone() const { return *this; }
    friend bool operator==(const EntityDef&, const EntityDef&) = default;
};
BOOST_DESCRIBE_STRUCT(EntityDef, (),
                      (id, display_name, sprite, render, haulable, blocking, movement_cost, size,
                       edible, leisure_item, buildable, plantable, workshop, sleepable, harvestable,
                       growable, choppable, mineable, item_stack, harvest_yields, chop_yields,
                       mine_yields, is_pawn, hostile, disposition))
VOSKEL_RECORD_SCHEMA(EntityDef, "id display_name sprite render", "");

struct RecipeDef {
    std::string id;
    std::string name;
    std::vector<ItemCount> inputs;
    std::vector<ItemCount> outputs;
    double work_required = 0.0;
    // Workshop types (the `workshop` of building definitions) where the recipe is crafted.
    std::vector<std::string> workshops;
    friend bool operator==(const RecipeDef&, const RecipeDef&) = default;
};
BOOST_DESCRIBE_STRUCT(RecipeDef, (), (id, name, inputs, outputs, work_required, workshops))
VOSKEL_RECORD_SCHEMA(RecipeDef, "id name inputs outputs work_required workshops", "");

// A measurement that gates a directive: satisfied when the measured value is at least `target`.
struct SensorDef {
    std::string kind;  // "built_count" or "stockpile_count"
    std::optional<std::string> item;      // stockpile_count; read as "Edible" when absent
    std::optional<std::string> building;  // built_count
    std::uint32_t target = 0;
    friend bool operator==(const SensorDef&, const SensorDef&) = default;
};
BOOST_DESCRIBE_STRUCT(SensorDef, (), (kind, item, building, target))
VOSKEL_RECORD_SCHEMA(SensorDef, "kind", "");

// One order of a faction goal. Absent optional keys are read by the planner with the defaults
// noted here.
struct DirectiveDef {
    std::string kind;
    std::optional<std::string> zone_type;
    std::optional<std::string> placement;
    std::optional<U32Pair> size;           // [4, 4]
    std::optional<std::string> plant;
    std::optional<U32Pair> plot_size;      // [5, 5]
    std::optional<std::uint32_t> max_plants;  // the sowing cells of plot_size
    std::optional<std::string> gate;       // "until_satisfied"
    std::optional<std::string> designation;
    std::optional<std::int32_t> radius;
    std::optional<std::uint32_t> max_targets;  // 6
    std::optional<std::string> building;
    std::optional<std::string> recipe;
    std::optional<std::string> workshop;
    std::optional<std::string> gate_mode;  // "all"
    std::vector<SensorDef> sensors;
    friend bool operator==(const DirectiveDef&, const DirectiveDef&) = default;
};
BOOST_DESCRIBE_STRUCT(DirectiveDef, (),
                      (kind, zone_type, placement, size, plant, plot_size, max_plants, gate,
                       designation, radius, max_targets, building, recipe, workshop, gate_mode,
                       sensors))
VOSKEL_RECORD_SCHEMA(DirectiveDef, "kind", "");

struct GoalDef {
    std::string id;
    std::vector<DirectiveDef> directives;
    friend bool operator==(const GoalDef&, const GoalDef&) = default;
};
BOOST_DESCRIBE_STRUCT(GoalDef, (), (id, directives))
VOSKEL_RECORD_SCHEMA(GoalDef, "id", "");

// ---------------------------------------------------------------------------------------------
// The extends form of an entity file: a base id and the keys in which the child differs.

namespace registry_detail {
template <class D>
using member_type_of = std::remove_cvref_t<decltype(std::declval<EntityDef&>().*D::pointer)>;
template <class T>
struct optional_slot {
    using type = std::optional<T>;
};
template <class T>
struct optional_slot<std::optional<T>> {
    using type = std::optional<T>;
};
// A patch slot has the type of the EntityDef member, made optional once.
template <class D>
using optional_member_of = typename optional_slot<member_type_of<D>>::type;
// Every EntityDef member after `id`.
using PatchMembers =
    boost::mp11::mp_drop_c<boost::describe::describe_members<EntityDef, boost::describe::mod_public>, 1>;
static_assert(std::string_view(
                  boost::mp11::mp_front<boost::describe::describe_members<EntityDef, boost::describe::mod_public>>::name) ==
              "id");
using PatchValues =
    boost::mp11::mp_rename<boost::mp11::mp_transform<optional_member_of, PatchMembers>, std::tuple>;
}  // namespace registry_detail

// Every EntityDef key but `id`, each optional: a present value replaces the inherited one whole.
// The field list is EntityDef's own; `get<&EntityDef::haulable>()` reaches one field.
struct EntityDefPatch {
    using Members = registry_detail::PatchMembers;
    registry_detail::PatchValues values;

    template <auto Member>
    auto& get() {
        return std::get<index_of<Member>()>(values);
    }
    template <auto Member>
    const auto& get() const {
        return std::get<index_of<Member>()>(values);
    }

    // Replaces every field of `def` that the patch holds.
    void apply_to(EntityDef& def) const {
        boost::mp11::mp_for_each<boost::mp11::mp_iota_c<boost::mp11::mp_size<Members>::value>>(
            [&](auto index) {
                using D = boost::mp11::mp_at_c<Members, decltype(index)::value>;
                const auto& value = std::get<decltype(index)::value>(values);
                if (value) def.*D::pointer = *value;
            });
    }

    friend bool operator==(const EntityDefPatch&, const EntityDefPatch&) = default;

private:
    template <auto Member>
    static constexpr std::size_t index_of() {
        static_assert(std::is_member_object_pointer_v<decltype(Member)>);
        std::size_t found = boost::mp11::mp_size<Members>::value;
        boost::mp11::mp_for_each<boost::mp11::mp_iota_c<boost::mp11::mp_size<Members>::value>>(
            [&](auto index) {
                using D = boost::mp11::mp_at_c<Members, decltype(index)::value>;
                if constexpr (std::is_same_v<std::remove_cv_t<decltype(D::pointer)>, decltype(Member)>) {
                    if (D::pointer == Member) found = decltype(index)::value;
                }
            });
        return found;
    }
};

struct EntityExtendsFile {
    std::string id;
    std::string extends;
    EntityDefPatch patch;
    friend bool operator==(const EntityExtendsFile&, const EntityExtendsFile&) = default;
};
BOOST_DESCRIBE_STRUCT(EntityExtendsFile, (), (id, extends, patch))

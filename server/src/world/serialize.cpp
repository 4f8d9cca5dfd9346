// The client's view of an entity: its id and every component a client is shown.
//
// The view walks the fields of SerializedEntity: every field that holds an optional component shows
// that component. What a client sees differently is written out below, once: the flags of three
// markers, the owner's id, the teleporter's current label and the inventory's slots. The
// compile-time checks make every component of AllComponents either shown or named as hidden, so a
// new component needs a decision here. The one walk either fills a SerializedEntity or writes the
// same bytes straight from the store (the broadcast, where copying every component costs). The
// broadcast's writes also keep each field's bytes (world/view_cache.hpp), so that an entity of which
// only a few components changed has only those fields encoded again.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>

#include "components/buildings.hpp"
#include "components/list.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "serialized_entity.hpp"
#include "type_shapes.hpp"
#include "wire/msgpack_writer.hpp"
#include "world/area_walks.hpp"
#include "world/core/changes.hpp"
#include "world/core/game_world.hpp"
#include "world/portals.hpp"
#include "world/serialize.hpp"
#include "world/view_cache.hpp"

namespace {

namespace mp = boost::mp11;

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

// The type of field D of SerializedEntity. A class template, not an alias of the decltype: g++ 12 takes
// two alias templates of the same form (another one reads EntityDef's fields) for one and the same.
template <class D>
struct field_type_of {
    using type = std::remove_cvref_t<decltype(std::declval<SerializedEntity&>().*D::pointer)>;
};
template <class D>
using field_type = typename field_type_of<D>::type;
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

// What a slot of the inventory shows of the item it names: read from the item's components where
// they lie, so that the broadcast writes a slot without building it first.
struct SlotSource {
    const std::string& item_id;
    bool found = false;  // false: an id that names no live entity, shown as "Unknown" with 0 of 0
    // The entity last registered under the id, alive or not; the null handle, which is never alive,
    // when none is.
    EntityHandle item{};
    const EntityType* type = nullptr;
    const ItemStack* stack = nullptr;
    const Perishable* perishable = nullptr;

    std::string_view entity_type() const { return type ? std::string_view(type->id) : std::string_view("Unknown"); }
    std::uint32_t count() const { return found ? (stack ? stack->count : 1) : 0; }
    std::uint32_t max() const { return found ? (stack ? stack->max : 1) : 0; }
    std::optional<std::uint64_t> expires_at_tick() const {
        return perishable ? std::optional<std::uint64_t>(perishable->expires_at_tick) : std::nullopt;
    }
};

// A component of the item a slot shows. Only those whose changes move the item's stamp may be read:
// a kept view's slots are copied while none of them changed.
template <class C>
const C* slot_part(const GameWorld& world, EntityHandle item) {
    static_assert(mp::mp_contains<SlotShownComponents, C>::value, "what a slot shows is in SlotShownComponents");
    return world.store.get<C>(item);
}

SlotSource slot_source(const GameWorld& world, const std::string& item_id) {
    SlotSource src{item_id};
    const std::optional<EntityHandle> found = world.entity_registered_as(item_id);
    if (!found) return src;
    const EntityHandle item = *found;
    src.found = true;
    src.item = item;
    src.type = slot_part<EntityType>(world, item);
    src.stack = slot_part<ItemStack>(world, item);
    src.perishable = slot_part<Perishable>(world, item);
    return src;
}

InventorySlotSnapshot slot_for(const GameWorld& world, const std::string& item_id) {
    const SlotSource src = slot_source(world, item_id);
    return InventorySlotSnapshot{item_id, std::string(src.entity_type()), src.count(), src.max(),
                                 src.expires_at_tick()};
}

// The bytes wire::write gives the slot_for snapshot, written from the components without the copy;
// gives back what the slot was read from.
SlotSource write_slot(wire::MsgpackWriter& w, const GameWorld& world, const std::string& item_id) {
    using SlotFields = boost::describe::describe_members<InventorySlotSnapshot, boost::describe::mod_public>;
    static_assert(mp::mp_size<SlotFields>::value == 5, "a slot is written here field by field: so is a new field");
    const SlotSource src = slot_source(world, item_id);
    w.array_header(5);
    w.str(src.item_id);
    w.str(src.entity_type());
    w.uint(src.count());
    w.uint(src.max());
    const std::optional<std::uint64_t> expiry = src.expires_at_tick();
    wire::write_optional(w, expiry ? &*expiry : nullptr);
    return src;
}

// Whether two pointers to members name the same member.
template <auto A, auto B>
constexpr bool same_field() {
    if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
        return A == B;
    } else {
        return false;
    }
}

template <class D>
struct fills_field {
    template <class F>
    using fn = mp::mp_bool<same_field<F::field, D::pointer>()>;
};
// The index in ShownFlags of the flag that fills field D; the size of ShownFlags for other fields.
template <class D>
constexpr std::size_t flag_index = mp::mp_find_if_q<ShownFlags, fills_field<D>>::value;

const std::string kNoId;

// The inventory slots field: the items the entity carries (none without an Inventory), shown as
// slot_for shows each.
struct InventorySlots {
    const GameWorld& world;
    const Inventory* inventory;

    std::vector<InventorySlotSnapshot> snapshots() const {
        std::vector<InventorySlotSnapshot> slots;
        if (!inventory) return slots;
        slots.reserve(inventory->items.size());
        for (const auto& item_id : inventory->items) slots.push_back(slot_for(world, item_id));
        return slots;
    }
    // Writes the slots; `read`, when given, gets the item each was read from (SlotSource::item).
    void write(wire::MsgpackWriter& w, std::vector<EntityHandle>* read = nullptr) const {
        if (read) read->clear();
        if (!inventory) {
            w.array_header(0);
            return;
        }
        w.array_header(inventory->items.size());
        for (const auto& item_id : inventory->items) {
            const SlotSource src = write_slot(w, world, item_id);
            if (read) read->push_back(src.item);
        }
    }
};

// Calls `shown(field, value)` for field D of SerializedEntity with a pointer to what a client sees
// there: null when the field is absent (only optional fields are), else valid for the call only (it
// points into the store or at a value computed for the call).
template <class D, class Shown>
void show_field(const GameWorld& world, EntityHandle entity, D field, Shown&& shown) {
    const WorldStore& s = world.store;
    using C = shown_component_t<field_type<D>>;
    if constexpr (std::is_same_v<C, Teleporter>) {
        // Clients always see the destination's current name, whatever the stored label says.
        if (const Teleporter* stored = s.get<Teleporter>(entity)) {
            Teleporter current = *stored;
            current.label = world::portals::teleporter_label_for(world, current);
            shown(field, &current);
        } else {
            shown(field, stored);
        }
    } else if constexpr (!std::is_void_v<C>) {
        shown(field, s.get<C>(entity));
    } else if constexpr (flag_index<D> < mp::mp_size<ShownFlags>::value) {
        static constexpr bool kPresent = true;
        using Marker = typename mp::mp_at_c<ShownFlags, flag_index<D>>::marker;
        shown(field, s.has<Marker>(entity) ? &kPresent : nullptr);
    } else if constexpr (same_field<D::pointer, &SerializedEntity::id>()) {
        const std::string* id = world.id_of(entity);
        shown(field, id != nullptr ? id : &kNoId);
    } else if constexpr (same_field<D::pointer, &SerializedEntity::owner_id>()) {
        const Owner* owner = s.get<Owner>(entity);
        shown(field, owner != nullptr ? &owner->id : nullptr);
    } else {
        static_assert(same_field<D::pointer, &SerializedEntity::inventory_slots>(),
                      "every field of SerializedEntity is filled");
        // The slots are made from the Inventory by each caller (InventorySlots below): the
        // broadcast writes them without building them.
        const InventorySlots slots{world, s.get<Inventory>(entity)};
        shown(field, &slots);
    }
}

// show_field for each field of SerializedEntity, in their order.
template <class Shown>
void walk_view(const GameWorld& world, EntityHandle entity, Shown&& shown) {
    mp::mp_for_each<Fields>([&](auto field) { show_field(world, entity, field, shown); });
}

// Writes field D as wire::write writes it inside a SerializedEntity; the slots field tells `read`
// what it was read from.
template <class D>
void write_field(wire::MsgpackWriter& w, const GameWorld& world, EntityHandle entity, D field,
                 std::vector<EntityHandle>* read = nullptr) {
    show_field(world, entity, field, [&](auto, auto* shown) {
        using T = field_type<D>;
        using Value = std::remove_cv_t<std::remove_pointer_t<decltype(shown)>>;
        if constexpr (std::is_same_v<Value, InventorySlots>) {
            // Value is named so that the check waits for the call that writes the slots: clang checks an
            // assertion that the field alone decides as soon as it instantiates the field.
            static_assert(std::is_same_v<Value, InventorySlots> &&
                              std::is_same_v<T, std::vector<InventorySlotSnapshot>>,
                          "the slots are written as a list");
            shown->write(w, read);
        } else if constexpr (shapes::is_optional<T>::value) {
            static_assert(std::is_same_v<Value, typename T::value_type>, "a field is written as its own type");
            wire::write_optional(w, shown);
        } else {
            static_assert(std::is_same_v<Value, T>, "a field is written as its own type");
            wire::write(w, *shown);
        }
    });
}

// The components field D shows, as bits of the change record; every bit for a field that shows what
// no bit of the entity's own record covers. The teleporter's label follows its destination's name,
// so it is written afresh every time. The inventory's slots follow the Inventory and the items it
// names: the entry keeps those items, checked by slots_kept. The id changes only through
// register_id, which drops the cached view.
template <class D>
constexpr ComponentMask field_sources() {
    using C = shown_component_t<field_type<D>>;
    if constexpr (std::is_same_v<C, Teleporter>) {
        return ComponentMask::all();
    } else if constexpr (!std::is_void_v<C>) {
        return ComponentMask::of<C>();
    } else if constexpr (flag_index<D> < mp::mp_size<ShownFlags>::value) {
        return ComponentMask::of<typename mp::mp_at_c<ShownFlags, flag_index<D>>::marker>();
    } else if constexpr (same_field<D::pointer, &SerializedEntity::id>()) {
        return ComponentMask{};
    } else if constexpr (same_field<D::pointer, &SerializedEntity::owner_id>()) {
        return ComponentMask::of<Owner>();
    } else {
        static_assert(same_field<D::pointer, &SerializedEntity::inventory_slots>(),
                      "every field of SerializedEntity is filled");
        return ComponentMask::of<Inventory>();
    }
}

template <class D>
constexpr bool is_slots_field = same_field<D::pointer, &SerializedEntity::inventory_slots>();

// Whether the entry's slots field still shows what a client sees now: the Inventory unchanged (the
// caller's test), and every item it named then still the same live entity, none of its shown
// components changed since the entry was written. An item changed while its holder was not sent
// has its own record cleared by that broadcast, but its stamp stays. A slot whose id named no live
// entity is never kept: its handle is not alive (the null handle, or a dead one), and an id taken
// over by another entity moves the old one's stamp (GameWorld::register_id).
bool slots_kept(const GameWorld& world, const ViewCache::Entry& old) {
    for (std::size_t i = 0; i < old.items; ++i) {
        const EntityHandle item = world.view_cache().item(old, i);
        if (!world.store.alive(item) || world.changes().stamp(item) > old.written_at) return false;
    }
    return true;
}

static_assert(mp::mp_size<Fields>::value == ViewCache::kFields, "the cache keeps one byte run per field of the view");
static_assert(ViewCache::kFields <= 64, "the fields fit one 64-bit set");
static_assert(same_field<mp::mp_front<Fields>::pointer, &SerializedEntity::id>(),
              "a kept view starts with the entity's id (ViewCache::write_kept_id)");

// A set of fields of the view, bit i for field i.
using FieldSet = std::uint64_t;

// The fields for which pick(field) holds.
template <class Pick>
constexpr FieldSet fields_where(Pick pick) {
    FieldSet out = 0;
    std::size_t i = 0;
    mp::mp_for_each<Fields>([&](auto field) {
        if (pick(field)) out |= FieldSet(1) << i;
        ++i;
    });
    return out;
}

// The fields whose sources are every component: written afresh every time.
constexpr FieldSet kAlwaysWritten =
    fields_where([](auto field) { return field_sources<decltype(field)>() == ComponentMask::all(); });

// kFieldsShowing[b]: the fields that show the component of change bit b (those written every time
// left out).
constexpr std::array<FieldSet, 64> fields_showing() {
    std::array<FieldSet, 64> out{};
    for (std::size_t b = 0; b < 64; ++b) {
        out[b] = fields_where([b](auto field) {
            const ComponentMask sources = field_sources<decltype(field)>();
            return sources != ComponentMask::all() && ((sources.bits() >> b) & 1) != 0;
        });
    }
    return out;
}
constexpr std::array<FieldSet, 64> kFieldsShowing = fields_showing();

constexpr FieldSet kSlotsField = fields_where([](auto field) { return is_slots_field<decltype(field)>; });
static_assert(std::popcount(kSlotsField) == 1, "one field shows the inventory's slots");

// The fields of the kept view `old` that may differ from what a client sees now, given the changed
// components: those showing a changed component, those written every time, and the slots when an
// item they show changed (slots_kept).
FieldSet stale_fields(const GameWorld& world, ComponentMask changed, const ViewCache::Entry& old) {
    FieldSet stale = kAlwaysWritten;
    for (std::uint64_t bits = changed.bits(); bits != 0; bits &= bits - 1) {
        stale |= kFieldsShowing[std::size_t(std::countr_zero(bits))];
    }
    if ((stale & kSlotsField) == 0 && !slots_kept(world, old)) stale |= kSlotsField;
    return stale;
}

// Writes field i of the view; the slots field tells `read` what it was read from.
using FieldWriter = void (*)(wire::MsgpackWriter&, const GameWorld&, EntityHandle, std::vector<EntityHandle>*);

template <class D>
void write_field_of(wire::MsgpackWriter& w, const GameWorld& world, EntityHandle entity,
                    std::vector<EntityHandle>* read) {
    if constexpr (is_slots_field<D>) {
        write_field(w, world, entity, D{}, read);
    } else {
        write_field(w, world, entity, D{});
    }
}
template <class... D>
struct FieldWriters {
    static constexpr std::array<FieldWriter, sizeof...(D)> table{&write_field_of<D>...};
};
constexpr const std::array<FieldWriter, ViewCache::kFields>& kFieldWriters = mp::mp_apply<FieldWriters, Fields>::table;

using FieldEnds = std::array<std::uint32_t, ViewCache::kFields>;

// The field that shows the MovePath. A walk's step changes only the path's two indices, the last two
// values of its record: while the record says nothing else of the path changed, the field is written
// as the kept bytes before them (its head) and the indices encoded afresh.
constexpr FieldSet kPathField =
    fields_where([](auto field) { return std::is_same_v<shown_component_t<field_type<decltype(field)>>, MovePath>; });
static_assert(std::popcount(kPathField) == 1, "one field shows the path");
constexpr std::size_t kPathIndex = std::size_t(std::countr_zero(kPathField));
using PathMembers = boost::describe::describe_members<MovePath, boost::describe::mod_public>;
static_assert(mp::mp_size<PathMembers>::value == 3 &&
                  same_field<mp::mp_at_c<PathMembers, 1>::pointer, &MovePath::seg_idx>() &&
                  same_field<mp::mp_at_c<PathMembers, 2>::pointer, &MovePath::step_idx>() &&
                  std::is_same_v<decltype(MovePath::seg_idx), std::uint64_t> &&
                  std::is_same_v<decltype(MovePath::step_idx), std::uint64_t> && !wire::detail::HasCustomWrite<MovePath>,
              "a path is written as a record that ends with its two indices");

// The bytes wire::write gives the path's two indices.
std::size_t path_indices_bytes(const MovePath& path) {
    std::uint8_t buffer[18];
    const std::uint8_t* end = wire::MsgpackWriter::put_uint(wire::MsgpackWriter::put_uint(buffer, path.seg_idx),
                                                            path.step_idx);
    return std::size_t(end - buffer);
}

// The head of a path field of `length` bytes just encoded whole: 0 without a path, or for a head too
// long to keep (the view is then too long as well).
ViewCache::End path_head_of(const MovePath* path, std::size_t length) {
    if (path == nullptr) return 0;
    const std::size_t head = length - path_indices_bytes(*path);
    return head <= ViewCache::kMaxBytes ? static_cast<ViewCache::End>(head) : 0;
}

// What write_fields_reusing did besides the bytes.
struct Written {
    FieldEnds ends;                // where each field ends, counted from the first field's start;
                                   // unset when same_lengths with `old` (they are old's)
    FieldSet encoded = 0;          // the fields encoded from the world, not copied
    bool same_lengths = true;      // every encoded field took as many bytes as in `old` (true without it)
    bool slots_encoded = false;    // the slots field was encoded, and `items` holds what it read
    ViewCache::End path_head = 0;  // the path field's head (ViewCache::Entry::path_head)
    bool path_kept = false;        // the path field was written from `old`'s head
};

// Writes the path field, stale in `old` (null when there is none) where it starts at `from`: from its
// kept head when only a walk's steps changed the path since `old` was written, else encoded whole.
void write_path_field(wire::MsgpackWriter& w, const GameWorld& world, EntityHandle entity, const ViewCache::Entry* old,
                      std::span<const std::uint8_t> old_bytes, std::uint32_t from, Written& out) {
    const MovePath* path = world.store.get<MovePath>(entity);
    if (path != nullptr && old != nullptr && old->path_head != 0 && !world.changes().path_reshaped(entity)) {
        w.raw(old_bytes.subspan(from, old->path_head));
        w.uint(path->seg_idx);
        w.uint(path->step_idx);
        out.path_head = old->path_head;
        out.path_kept = true;
        return;
    }
    const std::size_t at = w.size();
    kFieldWriters[kPathIndex](w, world, entity, nullptr);
    out.path_head = path_head_of(path, w.size() - at);
}

// Writes the fields of the entity's view after the array header: a stale field (stale_fields; every
// field without `old`) is encoded from the world, and the bytes of `old` between two stale fields
// are copied in one run.
void write_fields_reusing(wire::MsgpackWriter& w, const GameWorld& world, EntityHandle entity, ComponentMask changed,
                          const ViewCache::Entry* old, const ViewCache::Ends& old_ends,
                          std::span<const std::uint8_t> old_bytes, std::vector<EntityHandle>& items, Written& out) {
    const std::size_t base = w.size();
    const auto offset = [&] { return static_cast<std::uint32_t>(w.size() - base); };
    if (old == nullptr) {
        for (std::size_t i = 0; i < ViewCache::kFields; ++i) {
            if (i == kPathIndex) {
                write_path_field(w, world, entity, nullptr, {}, 0, out);
            } else {
                kFieldWriters[i](w, world, entity, &items);
            }
            out.ends[i] = offset();
        }
        out.encoded = ~FieldSet(0) >> (64 - ViewCache::kFields);
        out.slots_encoded = true;
        return;
    }
    const FieldSet stale = stale_fields(world, changed, *old);
    out.encoded = stale;
    out.slots_encoded = (stale & kSlotsField) != 0;
    out.path_head = old->path_head;  // unless the path is written below
    std::uint32_t copied_to = 0;  // the old bytes before this are written
    for (FieldSet bits = stale; bits != 0; bits &= bits - 1) {
        const std::size_t i = std::size_t(std::countr_zero(bits));
        const std::uint32_t from = i == 0 ? 0 : old_ends[i - 1];
        if (from > copied_to) w.raw(old_bytes.subspan(copied_to, from - copied_to));
        const std::uint32_t at = offset();
        if (i == kPathIndex) {
            write_path_field(w, world, entity, old, old_bytes, from, out);
        } else {
            kFieldWriters[i](w, world, entity, &items);
        }
        out.ends[i] = offset();
        if (at != from || out.ends[i] != old_ends[i]) out.same_lengths = false;
        copied_to = old_ends[i];
    }
    if (old_bytes.size() > copied_to) w.raw(old_bytes.subspan(copied_to));
    if (out.same_lengths) return;  // the ends are old's
    // A copied field moved by what the encoded fields before it grew or shrank.
    std::int64_t moved = 0;
    for (std::size_t i = 0; i < ViewCache::kFields; ++i) {
        if ((stale >> i) & 1) {
            moved = std::int64_t(out.ends[i]) - std::int64_t(old_ends[i]);
        } else {
            out.ends[i] = static_cast<std::uint32_t>(std::int64_t(old_ends[i]) + moved);
        }
    }
}

}  // namespace

namespace world::serialize {

SerializedEntity serialize_entity(const GameWorld& world, EntityHandle entity) {
    SerializedEntity out;
    walk_view(world, entity, [&](auto field, auto* shown) {
        auto& slot = out.*decltype(field)::pointer;
        // A value computed for the call is moved in; one in the store is copied.
        if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<decltype(shown)>>, InventorySlots>) {
            slot = shown->snapshots();
        } else if constexpr (shapes::is_optional<field_type<decltype(field)>>::value) {
            if (shown != nullptr) slot = std::move(*shown);
        } else {
            slot = std::move(*shown);
        }
    });
    return out;
}

void write_entity_view(const GameWorld& world, wire::MsgpackWriter& w, EntityHandle entity) {
    // What wire::write does with a SerializedEntity: the array of its fields, an absent one as nil.
    w.array_header(mp::mp_size<Fields>::value);
    mp::mp_for_each<Fields>([&](auto field) { write_field(w, world, entity, field); });
}

std::vector<SerializedEntity> serialize_entities_in_area(const GameWorld& world, std::string_view area) {
    std::vector<SerializedEntity> out;
    world::area_walks::each_in_area(world, area,
                       [&](EntityHandle entity, const Position&) { out.push_back(serialize_entity(world, entity)); });
    return out;
}

}  // namespace world::serialize

void ViewCache::write(wire::MsgpackWriter& w, const GameWorld& world, EntityHandle entity) {
    w.array_header(mp::mp_size<Fields>::value);
    const std::size_t base = w.size();
    Entry* old = held(entity);
    const Ends old_ends = old != nullptr ? ends(*old) : Ends{};
    Written out;
    try {
        write_fields_reusing(w, world, entity, world.changes().components(entity), old, old_ends,
                             old != nullptr ? bytes(*old) : std::span<const std::uint8_t>{}, slot_scratch_, out);
    } catch (...) {
        forget(entity);
        throw;
    }
    ++counts_.writes;
    if (old != nullptr) {
        ++counts_.reused;
        if (!out.slots_encoded && old->items != 0) ++counts_.slots_reused;
        if (out.path_kept) ++counts_.paths_reused;
    }
    if (old == nullptr) {
        if (entity.index >= slots_.size()) slots_.resize(std::size_t(entity.index) + 1);
        Slot& s = slots_[entity.index];
        if (s.generation != entity.generation) {
            // The first write of this incarnation: noted, not kept. An entry of an earlier
            // incarnation of the slot goes.
            if (s.entry != kNone) drop(s.entry);
            s.generation = entity.generation;
            return;
        }
    }
    const std::span<const std::uint8_t> written = w.written_since(base);
    if (written.size() > kMaxBytes) {
        forget(entity);
        return;
    }
    Entry* entry = old;
    if (old != nullptr && out.same_lengths && (!out.slots_encoded || slot_scratch_.size() == old->items)) {
        // Every field sits where it sat, and so do the items: only the encoded ones are new.
        std::uint8_t* items = arena_.data() + old->at + kEndsBytes;
        if (out.slots_encoded && !slot_scratch_.empty()) {
            std::memcpy(items, slot_scratch_.data(), slot_scratch_.size() * sizeof(EntityHandle));
        }
        std::uint8_t* kept = items + std::size_t(old->items) * sizeof(EntityHandle);
        for (std::uint64_t bits = out.encoded; bits != 0; bits &= bits - 1) {
            const std::size_t i = std::size_t(std::countr_zero(bits));
            const std::size_t from = i == 0 ? 0 : old_ends[i - 1];
            std::copy(written.begin() + std::ptrdiff_t(from), written.begin() + std::ptrdiff_t(old_ends[i]),
                      kept + from);
        }
    } else {
        if (!out.slots_encoded) {
            // The slots were copied: so are the items they named, out of the arena, which may move.
            slot_scratch_.clear();
            for (std::size_t i = 0; i < old->items; ++i) slot_scratch_.push_back(item(*old, i));
        }
        if (entry == nullptr) {
            slots_[entity.index].entry = static_cast<std::uint32_t>(entries_.size());
            entry = &entries_.emplace_back();
            entry->slot = entity.index;
            entry->generation = entity.generation;
        }
        Ends ends;
        for (std::size_t i = 0; i < kFields; ++i) ends[i] = static_cast<End>(out.ends[i]);
        keep_bytes(*entry, written, ends, slot_scratch_);
    }
    entry->written_at = world.changes().clock();
    entry->path_head = out.path_head;
}

bool ViewCache::write_kept_id(wire::MsgpackWriter& w, EntityHandle entity) const {
    const Entry* e = find(entity);
    if (e == nullptr) return false;
    w.raw(bytes(*e).first(id_end(*e)));
    return true;
}

void ViewCache::preview(wire::MsgpackWriter& w, const GameWorld& world, EntityHandle entity) const {
    w.array_header(mp::mp_size<Fields>::value);
    std::vector<EntityHandle> items;
    Written out;
    const Entry* old = find(entity);
    write_fields_reusing(w, world, entity, world.changes().components(entity), old, old != nullptr ? ends(*old) : Ends{},
                         old != nullptr ? bytes(*old) : std::span<const std::uint8_t>{}, items, out);
}

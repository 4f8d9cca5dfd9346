#pragma once
// The entity-component store of the world.
//
// An entity is a slot with a generation; `EntityHandle` names one incarnation of a slot, so a handle
// kept after its entity was despawned answers "absent" to every operation (never an error).
// Each component type has a sparse set (slot -> dense index, dense values) and a presence bitset over
// slots. Beside its generation, each slot keeps the set of the component types (the first 64 handed
// out) it holds, so that one line answers whether the entity is alive and what it holds: an absent
// component costs no look into its pool. A query ANDs the bitsets of its component types and visits
// the set bits in ascending slot order: that is the store's query order everywhere. Do not add or
// remove entities or components of the queried types while a query runs: collect handles first,
// then act.
//
//   EntityStore s;
//   EntityHandle e = s.spawn(Position{1, 2, "map_a"}, Pawn{});
//   if (auto* p = s.get<Position>(e)) p->x += 1;
//   s.each<Position, Pawn>([](EntityHandle h, Position& p, Pawn& pawn) { ... });
//   for (EntityHandle h : s.query<Position>()) s.remove<Position>(h);

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "entity_handle.hpp"
#include "utils/huge_pages.hpp"

namespace entity_store_detail {

inline std::uint32_t next_type_id() {
    static std::atomic<std::uint32_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

// A small dense number per component type, handed out on first use.
template <class T>
std::uint32_t type_id() {
    static const std::uint32_t id = next_type_id();
    return id;
}

inline constexpr std::uint32_t kNone = 0xffffffffu;

// Types whose id is below this are named in each slot's set of held types; the others are found
// through their pools alone.
inline constexpr std::uint32_t kHeldTypes = 64;

// The bit of a type in a slot's set of held types, 0 for a type past the set.
inline std::uint64_t held_bit(std::uint32_t type) { return type < kHeldTypes ? std::uint64_t(1) << type : 0; }

// What the store keeps per slot: read together by every look-up, so they share an entry (16 bytes,
// four to a line).
struct SlotEntry {
    std::uint32_t generation;  // 0 while the slot is free
    std::uint64_t held;        // bit i: holds the component whose type id is i (i < kHeldTypes)
};

// The store's tables, walked by slot on every tick: large ones lie in huge pages.
template <class T>
using Table = std::vector<T, utils::huge_pages::Allocator<T>>;

template <class T>
struct Pool {
    Table<std::uint32_t> sparse;  // slot -> dense index, kNone when absent
    Table<T> dense;
    Table<std::uint32_t> dense_slot;  // dense index -> slot
    Table<std::uint64_t> bits;        // presence per slot
    std::uint64_t changes = 0;              // inserts, replacements and removals so far

    // The slot's dense index, kNone when absent. A look-up reads the slot's sparse entry only (and the
    // store asks only once the slot's set of held types says present, for a type the set names): the
    // presence bits are for the walks, and every write keeps both in agreement.
    std::uint32_t index_of(std::uint32_t slot) const { return slot < sparse.size() ? sparse[slot] : kNone; }
    bool has(std::uint32_t slot) const { return index_of(slot) != kNone; }
    T* get(std::uint32_t slot) {
        const std::uint32_t i = index_of(slot);
        return i == kNone ? nullptr : &dense[i];
    }
    const T* get(std::uint32_t slot) const {
        const std::uint32_t i = index_of(slot);
        return i == kNone ? nullptr : &dense[i];
    }

    T& put(std::uint32_t slot, T&& value) {
        ++changes;
        if (const std::uint32_t i = index_of(slot); i != kNone) {
            T& v = dense[i];
            v = std::move(value);
            return v;
        }
        if (sparse.size() <= slot) sparse.resize(std::max<std::size_t>(slot + 1, sparse.size() * 2), kNone);
        std::size_t w = slot >> 6;
        if (bits.size() <= w) bits.resize(std::max<std::size_t>(w + 1, bits.size() * 2), 0);
        sparse[slot] = std::uint32_t(dense.size());
        dense.push_back(std::move(value));
        dense_slot.push_back(slot);
        bits[w] |= std::uint64_t(1) << (slot & 63);
        return dense.back();
    }

    std::optional<T> take(std::uint32_t slot) {
        const std::uint32_t i = index_of(slot);
        if (i == kNone) return std::nullopt;
        ++changes;
        std::optional<T> out(std::move(dense[i]));
        std::uint32_t last = std::uint32_t(dense.size() - 1);
        if (i != last) {
            dense[i] = std::move(dense[last]);
            dense_slot[i] = dense_slot[last];
            sparse[dense_slot[i]] = i;
        }
        dense.pop_back();
        dense_slot.pop_back();
        sparse[slot] = kNone;
        bits[slot >> 6] &= ~(std::uint64_t(1) << (slot & 63));
        return out;
    }

    static void erase_erased(void* self, std::uint32_t slot) { static_cast<Pool*>(self)->take(slot); }
    static void clear_erased(void* self) {
        auto* p = static_cast<Pool*>(self);
        p->sparse.clear();
        p->dense.clear();
        p->dense_slot.clear();
        p->bits.clear();
        ++p->changes;
    }
    static void delete_erased(void* self) { delete static_cast<Pool*>(self); }
};

// Owner of one pool whose type only its three functions know.
struct PoolHolder {
    void* pool = nullptr;
    void (*erase)(void*, std::uint32_t) = nullptr;
    void (*clear)(void*) = nullptr;
    void (*destroy)(void*) = nullptr;

    PoolHolder() = default;
    PoolHolder(const PoolHolder&) = delete;
    PoolHolder& operator=(const PoolHolder&) = delete;
    PoolHolder(PoolHolder&& o) noexcept { *this = std::move(o); }
    PoolHolder& operator=(PoolHolder&& o) noexcept {
        std::swap(pool, o.pool);
        std::swap(erase, o.erase);
        std::swap(clear, o.clear);
        std::swap(destroy, o.destroy);
        return *this;
    }
    ~PoolHolder() {
        if (pool) destroy(pool);
    }
};

}  // namespace entity_store_detail

// The T components of a store as it lays them out (`EntityStore::arrays`): each value beside the slot
// of the entity that holds it, in no particular order.
template <class T>
struct ComponentArrays {
    std::span<const T> values;
    std::span<const std::uint32_t> slots;  // slots[i]: the slot of the entity values[i] belongs to
};

class EntityStore {
public:
    EntityStore() = default;
    EntityStore(const EntityStore&) = delete;
    EntityStore& operator=(const EntityStore&) = delete;
    EntityStore(EntityStore&&) noexcept = default;
    EntityStore& operator=(EntityStore&&) noexcept = default;

    // A new entity holding the given components (none for an empty entity).
    template <class... Cs>
    EntityHandle spawn(Cs&&... components) {
        EntityHandle h = spawn_empty();
        (insert(h, std::forward<Cs>(components)), ...);
        return h;
    }

    // One read: a free slot's generation is 0, which no handle of a live entity carries.
    bool alive(EntityHandle h) const {
        return h.index < slots_.size() && slots_[h.index].generation == h.generation && h.generation != 0;
    }

    // Removes the entity and all its components; a dead handle is left alone. Only the pools the slot's
    // set names are visited, in type id order, then those of the types past the set.
    void despawn(EntityHandle h) {
        if (!alive(h)) return;
        entity_store_detail::SlotEntry& slot = slots_[h.index];
        for (std::uint64_t m = slot.held; m; m &= m - 1) {
            auto& p = pools_[std::countr_zero(m)];
            p.erase(p.pool, h.index);
        }
        slot.held = 0;
        for (std::size_t id = entity_store_detail::kHeldTypes; id < pools_.size(); ++id) {
            if (auto& p = pools_[id]; p.pool) p.erase(p.pool, h.index);
        }
        alive_[h.index >> 6] &= ~(std::uint64_t(1) << (h.index & 63));
        std::uint32_t next = h.generation + 1;
        if (next == 0) next = 1;
        slot.generation = 0;
        free_.push_back(FreeSlot{h.index, next});
        --live_;
    }

    // Removes every entity; handles issued before stay dead.
    void clear() {
        for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
            if (bit(alive_, slot)) despawn(EntityHandle{slot, slots_[slot].generation});
        }
    }

    std::size_t size() const { return live_; }

    template <class T>
    bool has(EntityHandle h) const {
        if (!alive(h)) return false;
        const std::uint32_t id = type_of<T>();
        if (id < entity_store_detail::kHeldTypes) return holds(h.index, id);
        const auto* p = pool_at<T>(id);
        return p && p->has(h.index);
    }

    template <class T>
    T* get(EntityHandle h) {
        if (!alive(h)) return nullptr;
        const std::uint32_t id = type_of<T>();
        if (id < entity_store_detail::kHeldTypes) {
            if (!holds(h.index, id)) return nullptr;
            auto* p = static_cast<PoolOf<T>*>(pools_[id].pool);  // there, since the slot holds a T
            return &p->dense[p->sparse[h.index]];
        }
        auto* p = pool_at<T>(id);
        return p ? p->get(h.index) : nullptr;
    }
    template <class T>
    const T* get(EntityHandle h) const {
        return const_cast<EntityStore*>(this)->get<T>(h);
    }

    // Hints for a walk that knows the entities it reads next, a few at a time: start loading what
    // `get<T>` reads first (the entity's slot entry, T's dense index), and, some entities later, once
    // those are loaded, the T itself. They change nothing. The first hint cannot know yet whether the
    // entity holds a T, so it loads the dense index too; the second reads the slot's set first and
    // leaves an absent T's pool alone.
    template <class T>
    void prefetch_index(EntityHandle h) const {
        if (h.index >= slots_.size()) return;
        __builtin_prefetch(&slots_[h.index]);
        const auto* p = pool<T>();
        if (!p || h.index >= p->sparse.size()) return;
        __builtin_prefetch(&p->sparse[h.index]);
    }
    template <class T>
    void prefetch_value(EntityHandle h) const {
        const std::uint32_t id = type_of<T>();
        if (id < entity_store_detail::kHeldTypes && (h.index >= slots_.size() || !holds(h.index, id))) {
            return;
        }
        const auto* p = pool_at<T>(id);
        if (!p) return;
        if (const std::uint32_t i = p->index_of(h.index); i != entity_store_detail::kNone) __builtin_prefetch(&p->dense[i]);
    }

    // Inserts or replaces the component; returns it, or nullptr when the entity is gone.
    template <class C>
    std::remove_cvref_t<C>* insert(EntityHandle h, C&& component) {
        using T = std::remove_cvref_t<C>;
        if (!alive(h)) return nullptr;
        T value(std::forward<C>(component));
        const std::uint32_t id = type_of<T>();
        T& put = pool_for_insert<T>(id).put(h.index, std::move(value));
        slots_[h.index].held |= entity_store_detail::held_bit(id);
        return &put;
    }

    // Removes the component and gives it back; none when absent or the entity is gone.
    template <class T>
    std::optional<T> remove(EntityHandle h) {
        if (!alive(h)) return std::nullopt;
        const std::uint32_t id = type_of<T>();
        if (id < entity_store_detail::kHeldTypes) {
            if (!holds(h.index, id)) return std::nullopt;
            slots_[h.index].held &= ~entity_store_detail::held_bit(id);
        }
        auto* p = pool_at<T>(id);
        return p ? p->take(h.index) : std::nullopt;
    }

    // Calls f(handle, Cs&...) for every entity that has all of Cs, in ascending slot order.
    template <class... Cs, class F>
    void each(F&& f) {
        static_assert(sizeof...(Cs) > 0);
        auto pools = std::make_tuple(pool<Cs>()...);
        bool any_missing = std::apply([](auto*... p) { return ((p == nullptr) || ...); }, pools);
        if (any_missing) return;
        std::size_t words = std::apply([](auto*... p) { return std::min({p->bits.size()...}); }, pools);
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t m = std::apply([w](auto*... p) { return (p->bits[w] & ...); }, pools);
            while (m) {
                const int bit = std::countr_zero(m);
                const std::uint32_t slot = std::uint32_t(w * 64 + bit);
                EntityHandle h{slot, slots_[slot].generation};
                std::apply([&](auto*... p) { f(h, p->dense[p->sparse[slot]]...); }, pools);
                // Re-read the word, so that a callback that broke the rule and removed a later match
                // makes the walk skip it rather than read a freed value.
                const std::uint64_t above = bit == 63 ? 0 : ~((std::uint64_t(2) << bit) - 1);
                m = std::apply([w](auto*... p) { return (p->bits[w] & ...); }, pools) & above;
            }
        }
    }
    template <class... Cs, class F>
    void each(F&& f) const {
        const_cast<EntityStore*>(this)->each<Cs...>([&](EntityHandle h, Cs&... cs) {
            f(h, static_cast<const Cs&>(cs)...);
        });
    }

    // The handles of every entity that has all of Cs, in query order, appended to `out`.
    template <class... Cs>
    void query_into(std::vector<EntityHandle>& out) const {
        each<Cs...>([&](EntityHandle h, const Cs&...) { out.push_back(h); });
    }
    template <class... Cs>
    std::vector<EntityHandle> query() const {
        std::vector<EntityHandle> out;
        query_into<Cs...>(out);
        return out;
    }

    // Calls f(handle) for every live entity, in ascending slot order.
    template <class F>
    void each_entity(F&& f) const {
        for (std::size_t w = 0; w < alive_.size(); ++w) {
            std::uint64_t m = alive_[w];
            while (m) {
                const int bit = std::countr_zero(m);
                const std::uint32_t slot = std::uint32_t(w * 64 + bit);
                f(EntityHandle{slot, slots_[slot].generation});
                // Re-read the word, as `each` does: an entity despawned by the callback is not visited
                // afterwards under a dead handle.
                const std::uint64_t above = bit == 63 ? 0 : ~((std::uint64_t(2) << bit) - 1);
                m = alive_[w] & above;
            }
        }
    }

    // How often a T was inserted, replaced or removed so far (despawns included): a cache derived from
    // the T components is still true while this number has not moved. Changes made through the
    // pointers `get` hands out are not counted.
    template <class T>
    std::uint64_t changes() const {
        const auto* p = pool<T>();
        return p ? p->changes : 0;
    }

    // Number of entities holding T.
    template <class T>
    std::size_t count() const {
        const auto* p = pool<T>();
        return p ? p->dense.size() : 0;
    }

    // A store holding the same entities (same handles, same query order) with their T components for
    // each T of Ts, and no other component. Each component's arrays are copied whole, one block
    // after another, rather than entity by entity: the copy runs at the speed of memory, not of its
    // latency.
    template <class... Ts>
    EntityStore copy_of() const {
        EntityStore out;
        out.slots_ = slots_;
        const std::uint64_t kept = (std::uint64_t(0) | ... | entity_store_detail::held_bit(type_of<Ts>()));
        for (auto& slot : out.slots_) slot.held &= kept;
        out.alive_ = alive_;
        out.free_ = free_;
        out.live_ = live_;
        (out.copy_pool_from<Ts>(*this), ...);
        return out;
    }

    // Every T of the store with its entity's slot, for a copy made a block at a time: nothing per
    // entity, and none of the store's look-up tables, which are far larger than the values when few
    // entities hold a T. Valid until the store changes.
    template <class T>
    ComponentArrays<T> arrays() const {
        const auto* p = pool<T>();
        if (!p) return {};
        return {std::span<const T>(p->dense.data(), p->dense.size()),
                std::span<const std::uint32_t>(p->dense_slot.data(), p->dense_slot.size())};
    }

private:
    template <class T>
    using PoolOf = entity_store_detail::Pool<std::remove_cvref_t<T>>;

    static bool bit(const entity_store_detail::Table<std::uint64_t>& v, std::uint32_t i) {
        std::size_t w = i >> 6;
        return w < v.size() && ((v[w] >> (i & 63)) & 1u);
    }

    EntityHandle spawn_empty() {
        std::uint32_t slot;
        if (!free_.empty()) {
            slot = free_.back().slot;
            slots_[slot].generation = free_.back().generation;  // its set was emptied by the despawn
            free_.pop_back();
        } else {
            slot = std::uint32_t(slots_.size());
            slots_.push_back(entity_store_detail::SlotEntry{1, 0});
            if (alive_.size() <= (slot >> 6)) alive_.push_back(0);
        }
        alive_[slot >> 6] |= std::uint64_t(1) << (slot & 63);
        ++live_;
        return EntityHandle{slot, slots_[slot].generation};
    }

    // Whether the slot's set names the type with this id (below kHeldTypes); a free slot's names none.
    bool holds(std::uint32_t slot, std::uint32_t id) const { return (slots_[slot].held >> id) & 1; }

    // Reading a type's id first checks that it was handed out (a guarded static), so a look-up reads
    // it once and passes it on.
    template <class T>
    static std::uint32_t type_of() {
        return entity_store_detail::type_id<std::remove_cvref_t<T>>();
    }

    template <class T>
    PoolOf<T>* pool_at(std::uint32_t id) const {
        return id < pools_.size() ? static_cast<PoolOf<T>*>(pools_[id].pool) : nullptr;
    }
    template <class T>
    PoolOf<T>* pool() const {
        return pool_at<T>(type_of<T>());
    }

    template <class T>
    PoolOf<T>& pool_for_insert(std::uint32_t id) {
        using P = PoolOf<T>;
        if (pools_.size() <= id) pools_.resize(id + 1);
        auto& holder = pools_[id];
        if (!holder.pool) {
            holder.pool = new P();
            holder.erase = &P::erase_erased;
            holder.clear = &P::clear_erased;
            holder.destroy = &P::delete_erased;
        }
        return *static_cast<P*>(holder.pool);
    }

    template <class T>
    void copy_pool_from(const EntityStore& from) {
        if (const auto* p = from.pool<T>()) pool_for_insert<T>(type_of<T>()) = *p;
    }

    entity_store_detail::Table<entity_store_detail::SlotEntry> slots_;
    entity_store_detail::Table<std::uint64_t> alive_;
    // A freed slot, with the generation its next entity gets.
    struct FreeSlot {
        std::uint32_t slot;
        std::uint32_t generation;
    };
    std::vector<FreeSlot> free_;
    std::vector<entity_store_detail::PoolHolder> pools_;
    std::size_t live_ = 0;
};

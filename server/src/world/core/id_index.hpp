#pragma once
// The string id of each entity and the entity of each id, both ways at once.
//
// Entity -> id is the slot-indexed EntityIdTable. Id -> entity is one open-addressed array of (hash,
// handle) pairs (HashProbes) whose key is not stored: a candidate's id is read from the slot table. A
// look-up so reads its probe line, the id table's slot and the id's bytes, where a node map reads its
// bucket, the node before the chain, the node and then the key; a registration allocates no node.
//
// An id keeps naming the entity it was last registered for even when that entity's slot no longer holds
// it (the entity was given another id, or its slot's id was forgotten while the id stayed registered).
// Such pairs cannot be checked through the slot table, so they wait in a small side map, empty in play.
//
//   IdIndex ids;
//   ids.assign(e, "3f2a...");
//   ids.id_of(e)                 // "3f2a..."
//   ids.registered("3f2a...")    // e, alive or not: the caller asks the store
//   ids.unname("3f2a...", e);    // the id names nothing now (e keeps its slot's id until forget)

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "entity_handle.hpp"
#include "utils/hash_probes.hpp"
#include "utils/id_table.hpp"
#include "utils/string_map.hpp"

class IdIndex {
public:
    // The entity's id, or nullptr when its slot holds none for it.
    const std::string* id_of(EntityHandle h) const { return table_.find(h); }
    // Every (entity, id) pair of the slot table, in ascending slot order.
    const EntityIdTable& table() const { return table_; }
    // The number of entities with an id, and every (entity, id) pair in ascending slot order.
    std::size_t size() const { return table_.size(); }
    template <class F>
    void each(F&& f) const {
        for (const auto& [entity, id] : table_) f(entity, id);
    }
    // The same for the slots from `begin` to before `end` alone; no slot from `slot_count()` on has an id.
    std::size_t slot_count() const { return table_.slot_count(); }
    template <class F>
    void each_in(std::size_t begin, std::size_t end, F&& f) const {
        for (std::size_t slot = begin; slot < end && slot < table_.slot_count(); ++slot) {
            if (const auto entity = table_.held_at(static_cast<std::uint32_t>(slot))) f(*entity, *table_.find(*entity));
        }
    }

    // The entity the id was last registered for, alive or not; none when the id names nothing.
    std::optional<EntityHandle> registered(std::string_view id) const {
        if (const EntityHandle* h = probes_.find(Probes::hash_of(id), holds(id))) return *h;
        if (!loose_.empty()) {
            if (auto it = loose_.find(id); it != loose_.end()) return it->second;
        }
        return std::nullopt;
    }

    // The entity's slot now holds `id`, and `id` names the entity (whatever it named before). An id the
    // slot held before keeps naming the entity.
    void assign(EntityHandle entity, const std::string& id) {
        // The slot's id of its current holder is about to go: a pair that read it moves aside.
        if (entity.index < table_.slot_count()) {
            if (const auto held = table_.held_at(entity.index)) set_aside(*held);
        }
        drop(id);
        table_.assign(entity, id);
        if (table_.find(entity)) {
            probes_.insert(Probes::hash_of(id), entity);
        } else {
            loose_.insert_or_assign(id, entity);  // a handle that names no entity: no slot to read
        }
    }

    // The entity's slot forgets its id; the id, when it still names the entity, keeps doing so.
    void forget(EntityHandle entity) {
        if (!table_.find(entity)) return;
        set_aside(entity);
        table_.erase(entity);
    }

    // The id names nothing any more, when it named `entity`; otherwise nothing changes.
    void unname(std::string_view id, EntityHandle entity) {
        if (const std::size_t at = probes_.position(Probes::hash_of(id), holds(id)); at != Probes::kNowhere) {
            if (probes_.at(at) == entity) probes_.erase(at);
            return;
        }
        if (auto it = loose_.find(id); it != loose_.end() && it->second == entity) loose_.erase(it);
    }

    // The id names nothing any more, whichever entity it named; the slots keep their ids.
    void drop(std::string_view id) {
        if (const std::size_t at = probes_.position(Probes::hash_of(id), holds(id)); at != Probes::kNowhere) {
            probes_.erase(at);
        } else if (!loose_.empty()) {
            if (auto it = loose_.find(id); it != loose_.end()) loose_.erase(it);
        }
    }

    // Calls f(id, handle) for every id that names an entity, in no particular order.
    template <class F>
    void each_name(F&& f) const {
        probes_.each([&](EntityHandle h) { f(std::string_view(*table_.find(h)), h); });
        for (const auto& [id, handle] : loose_) f(std::string_view(id), handle);
    }

    void clear() {
        table_.clear();
        probes_.clear();
        loose_.clear();
    }

private:
    using Probes = HashProbes<EntityHandle>;

    // The test of a probe's handle: its slot holds `id` for it.
    struct Holds {
        const EntityIdTable* table;
        std::string_view id;
        bool operator()(EntityHandle h) const {
            const std::string* held = table->find(h);
            return held && *held == id;
        }
    };
    Holds holds(std::string_view id) const { return Holds{&table_, id}; }

    // The id the entity's slot holds, when it names the entity through the probes, is about to leave the
    // slot: the pair moves to the side map, unchanged in meaning.
    void set_aside(EntityHandle holder) {
        const std::string* id = table_.find(holder);
        if (!id) return;
        const std::size_t at = probes_.position(Probes::hash_of(*id), holds(*id));
        if (at == Probes::kNowhere || probes_.at(at) != holder) return;
        loose_.insert_or_assign(*id, holder);
        probes_.erase(at);
    }

    EntityIdTable table_;
    Probes probes_;
    StringMap<EntityHandle> loose_;
};

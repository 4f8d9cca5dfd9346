#pragma once
// The string id of each entity and the entity of each id, both ways at once.
//
// Entity -> id is the slot-indexed EntityIdTable. Id -> entity is one open-addressed array of (hash,
// handle) pairs (linear probing, at most half full) whose key is not stored: a candidate's id is read
// from the slot table. A look-up so reads its probe line, the id table's slot and the id's bytes, where
// a node map reads its bucket, the node before the chain, the node and then the key, and every
// registration allocates nothing but the id itself.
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
#include "world/id_table.hpp"

class IdIndex {
public:
    // The entity's id, or nullptr when its slot holds none for it.
    const std::string* id_of(EntityHandle h) const { return table_.find(h); }
    // Every (entity, id) pair of the slot table, in ascending slot order.
    const EntityIdTable& table() const { return table_; }

    // The entity the id was last registered for, alive or not; none when the id names nothing.
    std::optional<EntityHandle> registered(std::string_view id) const {
        const std::uint64_t h = hash_of(id);
        if (const std::size_t at = find_probe(id, h); at != kNowhere) return probes_[at].handle;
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
            insert_probe(hash_of(id), entity);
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
        const std::uint64_t h = hash_of(id);
        if (const std::size_t at = find_probe(id, h); at != kNowhere) {
            if (probes_[at].handle == entity) erase_probe(at);
            return;
        }
        if (auto it = loose_.find(id); it != loose_.end() && it->second == entity) loose_.erase(it);
    }

    // The id names nothing any more, whichever entity it named; the slots keep their ids.
    void drop(std::string_view id) {
        if (const std::size_t at = find_probe(id, hash_of(id)); at != kNowhere) {
            erase_probe(at);
        } else if (!loose_.empty()) {
            if (auto it = loose_.find(id); it != loose_.end()) loose_.erase(it);
        }
    }

    // Calls f(id, handle) for every id that names an entity, in no particular order.
    template <class F>
    void each_name(F&& f) const {
        for (const Probe& p : probes_) {
            if (p.hash != 0) f(std::string_view(*table_.find(p.handle)), p.handle);
        }
        for (const auto& [id, handle] : loose_) f(std::string_view(id), handle);
    }

    void clear() {
        table_.clear();
        probes_.clear();
        probe_count_ = 0;
        loose_.clear();
    }

private:
    static constexpr std::size_t kNowhere = SIZE_MAX;
    // Set in every stored hash, so that 0 marks an empty probe.
    static constexpr std::uint64_t kUsed = std::uint64_t{1} << 63;

    struct Probe {
        std::uint64_t hash = 0;  // the id's hash with kUsed set; 0: empty
        EntityHandle handle{};
    };

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

    static std::uint64_t hash_of(std::string_view id) { return std::hash<std::string_view>{}(id) | kUsed; }

    std::size_t find_probe(std::string_view id, std::uint64_t h) const {
        if (probes_.empty()) return kNowhere;
        const std::size_t mask = probes_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const Probe& p = probes_[i];
            if (p.hash == 0) return kNowhere;
            if (p.hash == h) {
                const std::string* held = table_.find(p.handle);
                if (held && *held == id) return i;
            }
        }
    }

    void insert_probe(std::uint64_t h, EntityHandle handle) {
        if ((probe_count_ + 1) * 2 > probes_.size()) grow();
        const std::size_t mask = probes_.size() - 1;
        std::size_t i = h & mask;
        while (probes_[i].hash != 0) i = (i + 1) & mask;
        probes_[i] = Probe{h, handle};
        ++probe_count_;
    }

    // Removes the probe and closes the gap: each later probe of the run that may sit earlier moves up,
    // so that every probe stays reachable from its home without markers of removed ones.
    void erase_probe(std::size_t hole) {
        const std::size_t mask = probes_.size() - 1;
        for (std::size_t j = (hole + 1) & mask; probes_[j].hash != 0; j = (j + 1) & mask) {
            const std::size_t home = probes_[j].hash & mask;
            if (((j - home) & mask) >= ((j - hole) & mask)) {
                probes_[hole] = probes_[j];
                hole = j;
            }
        }
        probes_[hole] = Probe{};
        --probe_count_;
    }

    void grow() {
        std::vector<Probe> old = std::move(probes_);
        probes_.assign(old.empty() ? 64 : old.size() * 2, Probe{});
        probe_count_ = 0;
        const std::size_t mask = probes_.size() - 1;
        for (const Probe& p : old) {
            if (p.hash == 0) continue;
            std::size_t i = p.hash & mask;
            while (probes_[i].hash != 0) i = (i + 1) & mask;
            probes_[i] = p;
            ++probe_count_;
        }
    }

    // The id the entity's slot holds, when it names the entity through the probes, is about to leave the
    // slot: the pair moves to the side map, unchanged in meaning.
    void set_aside(EntityHandle holder) {
        const std::string* id = table_.find(holder);
        if (!id) return;
        const std::size_t at = find_probe(*id, hash_of(*id));
        if (at == kNowhere || probes_[at].handle != holder) return;
        loose_.insert_or_assign(*id, holder);
        erase_probe(at);
    }

    EntityIdTable table_;
    std::vector<Probe> probes_;
    std::size_t probe_count_ = 0;
    std::unordered_map<std::string, EntityHandle, Hash, std::equal_to<>> loose_;
};

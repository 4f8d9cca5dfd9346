#pragma once
// The last encoded client view of each shown entity, kept as one byte run per field of the view so
// that the next write of a changed entity re-encodes only the fields whose components changed and
// copies the others (GameWorld::write_changed_view).
//
// An entry is only as good as the record of what changed since it was written: whatever changes an
// entity without that record seeing it (a despawn, a load, a move to another area, a write that
// failed half-way, a change record cleared unwritten) must drop the entry, and the next write then
// encodes the whole view again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "entity_handle.hpp"

class ViewCache {
public:
    // The number of fields of the view (SerializedEntity), checked where the view is written.
    static constexpr std::size_t kFields = 46;
    // A field's end in the view's bytes; a view too long for it is not kept.
    using End = std::uint16_t;
    static constexpr std::size_t kMaxBytes = UINT16_MAX;

    struct Entry {
        std::uint32_t generation = 0;  // the incarnation of the slot the bytes belong to; 0 for none
        std::array<End, kFields> ends{};  // ends[i]: where field i ends in `bytes`
        std::vector<std::uint8_t> bytes;  // the view's fields, without the array header before them
    };

    // The entry held for exactly this incarnation of the entity, or null.
    const Entry* find(EntityHandle entity) const {
        if (entity.index >= entries_.size()) return nullptr;
        const Entry& e = entries_[entity.index];
        return e.generation != 0 && e.generation == entity.generation ? &e : nullptr;
    }
    // The slot's entry, given to the entity to fill (its old bytes kept for their room, not as valid);
    // made when missing.
    Entry& claim(EntityHandle entity) {
        if (entity.index >= entries_.size()) entries_.resize(std::size_t(entity.index) + 1);
        Entry& e = entries_[entity.index];
        e.generation = 0;
        return e;
    }
    // Marks a claimed entry as holding the entity's current view.
    static void settle(Entry& entry, EntityHandle entity) { entry.generation = entity.generation; }

    // Drops the entity's entry, if it holds one.
    void forget(EntityHandle entity) {
        if (entity.index < entries_.size() && entries_[entity.index].generation == entity.generation) {
            entries_[entity.index].generation = 0;
        }
    }
    // Drops every entry and gives their memory back.
    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;  // by slot
};

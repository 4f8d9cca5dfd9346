#pragma once
// The last encoded client view of each shown entity, kept as one byte run per field of the view so
// that the next write of a changed entity re-encodes only the fields whose components changed and
// copies the others.
//
// An entry is only as good as the world's record of what changed since it was written
// (GameWorld::changed_components): whatever changes an entity's view without that record seeing it
// must drop the entry, and the next write then encodes the whole view again. The world drops it when
// an id is registered and clears the whole cache with its entities (a load); the broadcast drops it
// when it clears a change record it did not write (an entity off the map, an area whose update
// failed); a write that throws drops it.
//
// The write itself walks the view's fields and lives with the view (world/serialize.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "entity_handle.hpp"
#include "world/fwd.hpp"

namespace wire {
class MsgpackWriter;
}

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
        // The world's change clock when the bytes were last brought up to date
        // (GameWorld::change_clock): an item whose stamp is later changed since.
        std::uint64_t written_at = 0;
        std::vector<std::uint8_t> bytes;  // the view's fields, without the array header before them
        // The entity each inventory slot named when the slots were written, in slot order.
        std::vector<EntityHandle> items;
    };

    // What the writes have done so far: views written, how many of them were served from an entry
    // (the fields of unchanged components copied rather than encoded), and how many of those copied
    // the slots of an inventory holding something.
    struct Counts {
        std::uint64_t writes = 0;
        std::uint64_t reused = 0;
        std::uint64_t slots_reused = 0;
    };

    // The entry held for exactly this incarnation of the entity, or null.
    const Entry* find(EntityHandle entity) const {
        if (entity.index >= entries_.size()) return nullptr;
        const Entry& e = entries_[entity.index];
        return e.generation != 0 && e.generation == entity.generation ? &e : nullptr;
    }
    // Drops the entity's entry, if it holds one.
    void forget(EntityHandle entity);
    // Drops every entry and gives their memory back.
    void clear();

    const Counts& counts() const { return counts_; }

    // Writes the entity's view, the bytes GameWorld::write_entity_view writes, with the fields that
    // depend on no component changed since its last write copied from its entry, which then holds
    // this write. On a throw the entry is dropped and the exception goes on.
    void write(wire::MsgpackWriter& w, const GameWorld& world, EntityHandle entity);
    // The bytes write would give now, with nothing kept or counted.
    void preview(wire::MsgpackWriter& w, const GameWorld& world, EntityHandle entity) const;

private:
    Entry* held(EntityHandle entity) { return const_cast<Entry*>(find(entity)); }
    // The slot's entry, given to the entity to fill (its old bytes kept for their room, not as
    // valid); made when missing.
    Entry& claim(EntityHandle entity);

    std::vector<Entry> entries_;  // by slot
    Counts counts_;
    std::vector<EntityHandle> slot_scratch_;  // the items of the slots being written, swapped into the entry
};

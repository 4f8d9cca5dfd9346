#pragma once
// The last encoded client view of each shown entity, kept as one byte run per field of the view so
// that the next write of a changed entity re-encodes only the fields whose components changed and
// copies the others.
//
// An entry is only as good as the world's record of what changed since it was written
// (GameWorld::changed_components): whatever changes an entity's view without that record seeing it
// must drop the entry, and the next write then encodes the whole view again. A path's segments are
// copied when the record says only a walk's steps moved its indices (GameWorld::step_path); every
// other write of the path makes the next write encode it whole. The world drops it when
// an id is registered and clears the whole cache with its entities (a load); the broadcast drops it
// when it clears a change record it did not write (an entity off the map, an area whose update
// failed); a write that throws drops it.
//
// The write itself walks the view's fields and lives with the view (world/serialize.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "entity_handle.hpp"
#include "utils/huge_pages.hpp"
#include "utils/prefetch.hpp"
#include "world/core/fwd.hpp"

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

    // A kept view. Only an incarnation written a second time holds one: most entities are written
    // once, when they appear, and are never changed again, so keeping their first view would only
    // spread the views written every tick over more memory. The kept entries sit together in one
    // vector and their views in one arena, so the views written tick after tick stay close. An
    // entry is one cache line; its view is one run of the arena, the fields' ends first, then the
    // items its inventory slots named, then the bytes, so that what a write reads of it is two
    // places in memory rather than five.
    struct Entry {
        std::uint32_t slot = 0;        // the store slot of the entity the entry belongs to
        std::uint32_t generation = 0;  // the incarnation of the slot the bytes belong to
        // The world's change clock when the bytes were last brought up to date
        // (GameWorld::change_clock): an item whose stamp is later changed since.
        std::uint64_t written_at = 0;
        // The view's run in the arena, arena bytes [at, at + room): the fields' ends (kEndsBytes),
        // then `items` handles (the entity each inventory slot named when the slots were written, in
        // slot order), then the fields' bytes without the array header before them, `size` of them.
        std::uint32_t at = 0;
        std::uint32_t size = 0;
        std::uint32_t room = 0;
        // A kept view is at most kMaxBytes long and each slot takes several of them: the count fits.
        std::uint16_t items = 0;
        // The bytes of the MovePath field before its two indices (the record's header and the
        // segments), which a walk's step leaves as they are; 0 when the view shows no path.
        End path_head = 0;
    };
    // The fields' ends of a kept view: ends[i] is where field i ends in its bytes.
    using Ends = std::array<End, kFields>;
    static constexpr std::size_t kEndsBytes = sizeof(Ends);
    static_assert(sizeof(Entry) <= 64, "an entry is one cache line");
    static_assert(std::is_trivially_copyable_v<EntityHandle>, "a kept item is its bytes");

    // What the writes have done so far: views written, how many of them were served from an entry
    // (the fields of unchanged components copied rather than encoded), how many of those copied
    // the slots of an inventory holding something, and how many wrote a stepped path from the
    // segments they kept.
    struct Counts {
        std::uint64_t writes = 0;
        std::uint64_t reused = 0;
        std::uint64_t slots_reused = 0;
        std::uint64_t paths_reused = 0;
    };

    // The entry held for exactly this incarnation of the entity, or null.
    const Entry* find(EntityHandle entity) const {
        if (entity.index >= slots_.size()) return nullptr;
        const Slot& s = slots_[entity.index];
        return s.entry != kNone && s.generation == entity.generation ? &entries_[s.entry] : nullptr;
    }
    // The entry's kept bytes (valid until the next write, forget or clear).
    std::span<const std::uint8_t> bytes(const Entry& e) const {
        return {arena_.data() + e.at + kEndsBytes + e.items * sizeof(EntityHandle), e.size};
    }
    // Item i (below e.items) of the entry's inventory slots.
    EntityHandle item(const Entry& e, std::size_t i) const {
        EntityHandle out;
        std::memcpy(&out, arena_.data() + e.at + kEndsBytes + i * sizeof(EntityHandle), sizeof out);
        return out;
    }
    // The entry's fields' ends.
    Ends ends(const Entry& e) const {
        Ends out;
        std::memcpy(out.data(), arena_.data() + e.at, kEndsBytes);
        return out;
    }
    // Where the entry's first field, the id, ends in its bytes.
    End id_end(const Entry& e) const {
        End out;
        std::memcpy(&out, arena_.data() + e.at, sizeof out);
        return out;
    }
    // Hints for a write some entities ahead: the lines of the entity's slot; of its entry (the slot
    // read); of its kept bytes (slot and entry read). Each is best issued a few writes after the one
    // before, once what it reads has arrived.
    void prefetch_slot(EntityHandle entity) const {
        if (entity.index < slots_.size()) __builtin_prefetch(&slots_[entity.index]);
    }
    void prefetch_entry(EntityHandle entity) const { prefetch_object(find(entity)); }
    void prefetch_bytes(EntityHandle entity) const {
        if (const Entry* e = find(entity)) {
            const std::uint8_t* p = arena_.data() + e->at;
            const std::size_t n = kEndsBytes + e->items * sizeof(EntityHandle) + e->size;
            for (std::size_t at = 0; at < n; at += 64) __builtin_prefetch(p + at);
            __builtin_prefetch(p + n - 1);
        }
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
    // Writes the entity's id as its kept view shows it (the bytes wire::write gives its id_of, or the
    // empty text without one), when it holds an entry: an id changes only through register_id,
    // which drops the entry. False, with nothing written, when it holds none.
    bool write_kept_id(wire::MsgpackWriter& w, EntityHandle entity) const;
    // The bytes write would give now, with nothing kept or counted.
    void preview(wire::MsgpackWriter& w, const GameWorld& world, EntityHandle entity) const;

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    // What the cache knows of a store slot: the incarnation last written there and its entry, if it
    // holds one (kNone after its first write, or once dropped).
    struct Slot {
        std::uint32_t generation = 0;
        std::uint32_t entry = kNone;
    };

    Entry* held(EntityHandle entity) { return const_cast<Entry*>(find(entity)); }
    // Removes entry n, moving the last entry into its place.
    void drop(std::uint32_t n);
    // Keeps `bytes`, their fields' ends and the slots' items as the entry's view, in its own room
    // when they fit, else in new room at the arena's end (the arena packed again first once most of
    // it is dropped room). None of them may lie in the arena.
    void keep_bytes(Entry& e, std::span<const std::uint8_t> bytes, const Ends& ends,
                    std::span<const EntityHandle> items);
    void pack_arena();

    // Tables read for every written entity, in huge pages once large (utils/huge_pages.hpp): the
    // walk over them is bound by the misses, of the translation buffer as much as of the caches.
    template <class T>
    using Table = std::vector<T, utils::huge_pages::Allocator<T>>;
    Table<Slot> slots_;         // by store slot
    Table<Entry> entries_;      // the kept entries, in no particular order
    Table<std::uint8_t> arena_;
    std::size_t arena_unused_ = 0;  // bytes of the arena no entry's room covers
    Counts counts_;
    std::vector<EntityHandle> slot_scratch_;  // the items of the slots being written
};

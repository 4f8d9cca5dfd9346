/*
 * Keeps, replaces and drops the cached views, and reclaims the arena room that dropped or outgrown
 * ones leave. A slot holds its entry's number and the entry holds its slot's, so both links must
 * change together. Freed room is only counted until keep_bytes needs a new run, when packing may
 * move every run.
 */
#include "world/view_cache.hpp"

#include <algorithm>
#include <cstring>

void ViewCache::forget(EntityHandle entity) {
    if (entity.index >= slots_.size()) return;
    Slot& s = slots_[entity.index];
    // The slot still counts as written once: the next write keeps its view.
    if (s.generation == entity.generation && s.entry != kNone) drop(s.entry);
}

void ViewCache::clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    entries_.clear();
    entries_.shrink_to_fit();
    arena_.clear();
    arena_.shrink_to_fit();
    arena_unused_ = 0;
}

void ViewCache::drop(std::uint32_t n) {
    slots_[entries_[n].slot].entry = kNone;
    arena_unused_ += entries_[n].room;
    // The moved entry's slot must be pointed at n. When n is itself the last entry this is
    // skipped, as it would mark the dropped slot as held again.
    if (n + 1 != entries_.size()) {
        entries_[n] = std::move(entries_.back());
        slots_[entries_[n].slot].entry = n;
    }
    entries_.pop_back();
}

void ViewCache::pack_arena() {
    Table<std::uint8_t> packed;
    packed.reserve(arena_.size() - arena_unused_);
    for (Entry& e : entries_) {
        const auto from = arena_.begin() + std::ptrdiff_t(e.at);
        e.at = static_cast<std::uint32_t>(packed.size());
        packed.insert(packed.end(), from, from + std::ptrdiff_t(e.room));
    }
    arena_.swap(packed);
    arena_unused_ = 0;
}

void ViewCache::keep_bytes(Entry& e, std::span<const std::uint8_t> bytes, const Ends& ends,
                           std::span<const EntityHandle> items) {
    const std::size_t items_bytes = items.size() * sizeof(EntityHandle);
    // The ends take 46 * 2 = 92 bytes: with no items and 800 bytes, need is 892 and a new run gets
    // 892 + 100 + 8 = 1000.
    const std::size_t need = kEndsBytes + items_bytes + bytes.size();
    if (need > e.room) {
        arena_unused_ += e.room;
        e.room = 0;  // nothing of it to pack
        if (arena_unused_ > arena_.size() / 2) pack_arena();
        // A little room to spare, for a view that grows by a few bytes now and then.
        const std::size_t room = need + bytes.size() / 8 + 8;
        e.at = static_cast<std::uint32_t>(arena_.size());
        e.room = static_cast<std::uint32_t>(room);
        arena_.resize(arena_.size() + room);
    }
    std::uint8_t* run = arena_.data() + e.at;
    std::memcpy(run, ends.data(), kEndsBytes);
    // An empty span may have a null pointer, which memcpy does not accept even for zero bytes.
    if (items_bytes != 0) std::memcpy(run + kEndsBytes, items.data(), items_bytes);
    std::copy(bytes.begin(), bytes.end(), run + kEndsBytes + items_bytes);
    e.size = static_cast<std::uint32_t>(bytes.size());
    e.items = static_cast<std::uint16_t>(items.size());
}

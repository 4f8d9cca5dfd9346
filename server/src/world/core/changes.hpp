#pragma once
// Which components of an entity changed since the last broadcast.
//
// Every component clients are shown has one bit, in the order of AllComponents; the components no
// client sees (HiddenComponents) have none: they are the server's own bookkeeping, free to write. The
// world sets the bits as it writes (GameWorld::patch, insert, remove, move_to_area) and the
// broadcast clears them, so whatever keeps a copy of an entity's view can tell which parts are stale.
//
//   ComponentMask m = ComponentMask::of<Needs>() | ComponentMask::of<Position>();
//   if (m.has<Position>()) ...

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/bind.hpp>
#include <boost/mp11/list.hpp>

#include "components/list.hpp"
#include "entity_handle.hpp"
#include "world/core/area_id.hpp"

// Components no client sees: server-side bookkeeping, jobs and factions.
using HiddenComponents = boost::mp11::mp_list<MovementCost, Eyes, Reserved, Job, ActiveTask, EatNeedCooldown, Faction,
                                              FactionGoals, FactionWorkOrders, PlannerState, FactionMember>;

template <class C>
inline constexpr bool is_hidden_component = boost::mp11::mp_contains<HiddenComponents, C>::value;

// A component of AllComponents that some client sees (as a copy, a flag or the owner id).
template <class C>
inline constexpr bool is_shown_component = is_component<C> && !is_hidden_component<C>;

namespace changes_detail {
template <class C>
using is_shown = boost::mp11::mp_bool<is_shown_component<C>>;
}  // namespace changes_detail

// The shown components, in the order of AllComponents: the bit order of ComponentMask.
using ShownComponents = boost::mp11::mp_copy_if<AllComponents, changes_detail::is_shown>;

static_assert(boost::mp11::mp_all_of<HiddenComponents, boost::mp11::mp_bind_front<boost::mp11::mp_contains, AllComponents>::fn>::value,
              "every hidden component is a component of AllComponents");
static_assert(boost::mp11::mp_size<ShownComponents>::value <= 64, "one bit per shown component fits a 64-bit mask");

class ComponentMask {
public:
    constexpr ComponentMask() = default;

    // The bit of one shown component.
    template <class C>
    static constexpr ComponentMask of() {
        static_assert(is_shown_component<C>, "only shown components have a bit");
        return ComponentMask(std::uint64_t(1) << boost::mp11::mp_find<ShownComponents, C>::value);
    }
    // Every shown component (an entity seen for the first time, or everything after a load).
    static constexpr ComponentMask all() {
        constexpr std::size_t n = boost::mp11::mp_size<ShownComponents>::value;
        return ComponentMask(n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1);
    }

    template <class C>
    constexpr bool has() const {
        return (bits_ & of<C>().bits_) != 0;
    }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::size_t size() const { return std::size_t(std::popcount(bits_)); }
    constexpr std::uint64_t bits() const { return bits_; }

    constexpr ComponentMask& operator|=(ComponentMask o) {
        bits_ |= o.bits_;
        return *this;
    }
    friend constexpr ComponentMask operator|(ComponentMask a, ComponentMask b) { return a |= b; }
    friend constexpr ComponentMask operator&(ComponentMask a, ComponentMask b) { return ComponentMask(a.bits_ & b.bits_); }
    friend constexpr bool operator==(ComponentMask, ComponentMask) = default;

private:
    friend class ChangeRecord;  // keeps a bit of its own beside the components' (path_reshaped)
    constexpr explicit ComponentMask(std::uint64_t bits) : bits_(bits) {}
    std::uint64_t bits_ = 0;
};

// The components an inventory slot shows of the item it names (besides whether the id names a live
// entity at all): what a view that keeps its slots must see unchanged in every item.
using SlotShownComponents = boost::mp11::mp_list<EntityType, ItemStack, Perishable>;

namespace changes_detail {
template <class... Cs>
struct mask_of {
    static constexpr ComponentMask value = (ComponentMask{} | ... | ComponentMask::of<Cs>());
};
}  // namespace changes_detail

// The world's record of what changed since the last broadcast, kept by store slot: a bit per slot
// saying the entity is marked (the broadcast sends it), the marked entities in the order they were
// first marked (the broadcast's order), and per slot the shown components that changed. An entity
// can have changed components without being marked (a quiet write, or one taken off the map): they
// are kept until it is marked and broadcast. Each slot remembers which incarnation its record is
// for, so an entity in a reused slot starts with no mark and no changed components.
//
// Beside the record, which the broadcast clears, each slot keeps a stamp that nothing clears: the
// value of a record-wide counter at the last change of a component of SlotShownComponents (or a
// touch). A view written when the counter stood at c still shows an item whose stamp is at most c,
// even when the item's own record was cleared since (it changed on a tick its holder was not sent).
//
//   ChangeRecord r;
//   r.mark(e, ComponentMask::of<Needs>());   // e is sent, and Needs is stale
//   for (EntityHandle m : r.marked()) ...    // first-marked order
//   r.clear_marked();                        // after the broadcast: O(marked)
//
// Steps that run now and then and keep what they worked out between their runs (the zone steps) ask
// instead which entities were written at all since their last run: a log of written entities, kept
// only while some reader reads it. Each reader has a place (0 .. kWrittenReaders - 1); the log keeps
// the entries no reader has read yet, and an entity is logged again only when written after the
// latest read, so each read costs the distinct entities written since, not the writes.
//
//   std::vector<EntityHandle> written;
//   if (!r.take_written(0, written)) ...     // first read, or the log lost track: look at everything
//   for (EntityHandle e : written) ...       // every entity written since the last read, repeats and
//                                            // handles of despawned entities included
class ChangeRecord {
public:
    using value_type = EntityHandle;
    using const_iterator = std::vector<EntityHandle>::const_iterator;
    using iterator = const_iterator;

    // How many readers the log of written entities serves.
    static constexpr std::size_t kWrittenReaders = 2;

    // The components whose changes move an entity's stamp.
    static constexpr ComponentMask kStamped = boost::mp11::mp_apply<changes_detail::mask_of, SlotShownComponents>::value;

    // Marks the entity and adds the components to its record; true when it was not marked yet.
    bool mark(EntityHandle h, ComponentMask components) {
        add(claim(h), h, components);
        return mark_slot(h);
    }
    // Marks the entity without recording a component.
    bool insert(EntityHandle h) { return mark(h, ComponentMask{}); }
    // Marks the entity for a walk's step: MovePath changed in its two indices alone, its segments as
    // they were (path_reshaped stays as it is).
    bool mark_path_step(EntityHandle h) {
        Slot& s = claim(h);
        s.components |= kPath;
        log_write(s, h);
        return mark_slot(h);
    }
    // Records changed components without marking the entity.
    void note(EntityHandle h, ComponentMask components) { add(claim(h), h, components); }
    // Moves the entity's stamp on, as a change of what its slots show would (another entity took its
    // id, say), without recording a component.
    void touch(EntityHandle h) {
        Slot& s = claim(h);
        s.stamp = ++clock_;
        log_write(s, h);
    }

    // A hint for a walk about to write the entity a few entities later: start loading its record.
    void prefetch(EntityHandle h) const {
        if (h.index >= slots_.size()) return;
        __builtin_prefetch(&slots_[h.index], 1);
        __builtin_prefetch(&bits_[h.index >> 6], 1);
    }

    bool contains(EntityHandle h) const { return owns(h) && bit(h.index); }
    std::size_t count(EntityHandle h) const { return contains(h) ? 1 : 0; }
    // The components recorded for the entity (empty when none).
    ComponentMask components(EntityHandle h) const {
        return owns(h) ? slots_[h.index].components & ComponentMask::all() : ComponentMask{};
    }
    // Whether MovePath was written since the entity's components were last forgotten other than by
    // mark_path_step: inserted, removed or patched, loudly or quietly, or marked with every component.
    // While it is not, a view written when they were last forgotten shows the path's segments as they
    // are. It lives and dies with the components' bits.
    bool path_reshaped(EntityHandle h) const { return owns(h) && (slots_[h.index].components & kReshaped) != ComponentMask{}; }

    // The counter now: every later stamp is greater.
    std::uint64_t clock() const { return clock_; }
    // The entity's stamp: the counter at its last stamped change; 0 when none was recorded for it.
    std::uint64_t stamp(EntityHandle h) const { return owns(h) ? slots_[h.index].stamp : 0; }

    const std::vector<EntityHandle>& marked() const { return marked_; }
    const_iterator begin() const { return marked_.begin(); }
    const_iterator end() const { return marked_.end(); }
    std::size_t size() const { return marked_.size(); }
    bool empty() const { return marked_.empty(); }

    // Unmarks every marked entity; their components stay recorded.
    void clear() {
        for (EntityHandle h : marked_) bits_[h.index >> 6] &= ~(std::uint64_t(1) << (h.index & 63));
        marked_.clear();
    }
    // Unmarks every marked entity and forgets their components (what a broadcast has sent).
    void clear_marked() {
        for (EntityHandle h : marked_) {
            if (owns(h)) slots_[h.index].components = ComponentMask{};
        }
        clear();
    }
    // Forgets the entity's mark and components (it leaves the store).
    void forget(EntityHandle h) {
        if (!owns(h)) return;
        slots_[h.index].components = ComponentMask{};
        unmark_slot(h.index);
    }
    // Forgets everything but the counter, which goes on from where it is. The log's readers lose track.
    void reset() {
        bits_.clear();
        marked_.clear();
        slots_.clear();
        ++log_epoch_;
        drop_log();
        trim_log();
    }

    // Appends to `out` every entity written (marked, noted or touched) since reader `reader` last called
    // this, and moves its place to now. False, with nothing appended, when the log cannot tell: the
    // reader's first read, its first after leave_written or reset, or after the log was dropped because
    // nobody read it for too long. Then the reader has to look at every entity itself.
    bool take_written(std::size_t reader, std::vector<EntityHandle>& out) {
        Reader& r = readers_[reader];
        const std::uint64_t end = log_end();
        const bool known = r.reading && r.epoch == log_epoch_ && r.from >= log_base_;
        if (known) out.insert(out.end(), log_.begin() + std::ptrdiff_t(r.from - log_base_), log_.end());
        r = Reader{true, log_epoch_, end};
        next_window();
        trim_log();
        return known;
    }
    // The reader stops reading: it holds no entry in the log any more, and its next read cannot tell.
    void leave_written(std::size_t reader) {
        readers_[reader] = Reader{};
        trim_log();
    }

    // The same entities marked in the same order, with the same components.
    friend bool operator==(const ChangeRecord& a, const ChangeRecord& b) {
        if (a.marked_ != b.marked_) return false;
        for (EntityHandle h : a.marked_) {
            if (a.components(h) != b.components(h) || a.path_reshaped(h) != b.path_reshaped(h)) return false;
        }
        return true;
    }

private:
    struct Slot {
        std::uint32_t generation = 0;  // the incarnation the record is for; 0 for none
        std::uint32_t logged = 0;      // the log window of the entity's latest entry; 0 for none
        ComponentMask components;
        std::uint64_t stamp = 0;
    };
    struct Reader {
        bool reading = false;
        std::uint64_t epoch = 0;
        std::uint64_t from = 0;  // the log position of the first entry not read yet
    };

    // MovePath's bit, and the record's own bit above the components' telling that the path's segments
    // may have changed (path_reshaped): every write of MovePath sets it but a walk's step.
    static constexpr ComponentMask kPath = ComponentMask::of<MovePath>();
    static constexpr std::size_t kReshapedBit = 63;
    static_assert(boost::mp11::mp_size<ShownComponents>::value <= kReshapedBit, "the record's own bit is free");
    static constexpr ComponentMask kReshaped = ComponentMask(std::uint64_t(1) << kReshapedBit);

    void add(Slot& s, EntityHandle h, ComponentMask components) {
        s.components |= components;
        if (!(components & kPath).empty()) s.components |= kReshaped;
        if (!(components & kStamped).empty()) s.stamp = ++clock_;
        log_write(s, h);
    }

    // An entry for the entity unless it has one in the current window, made after the latest read
    // (each reader's place is at most the latest read, so every reader reading later finds that entry).
    // A window lasts from one read to the next; 2^32 of them outlast any run of the server.
    void log_write(Slot& s, EntityHandle h) {
        if (!logging_ || s.logged == window_) return;
        log_.push_back(h);
        s.logged = window_;
        // A reader that stopped reading without leaving must not make the log grow without bound.
        if (log_.size() > std::max<std::size_t>(kLogFloor, 2 * slots_.size())) drop_log();
    }
    std::uint64_t log_end() const { return log_base_ + log_.size(); }
    // Forgets every entry: every reader that had not read them all loses track.
    void drop_log() {
        log_base_ = log_end();
        log_.clear();
        next_window();
    }
    void next_window() {
        if (++window_ == 0) window_ = 1;
    }
    // Forgets the entries every reader has read; stops logging while nobody reads.
    void trim_log() {
        std::uint64_t keep_from = log_end();
        logging_ = false;
        for (const Reader& r : readers_) {
            if (!r.reading || r.epoch != log_epoch_) continue;
            logging_ = true;
            keep_from = std::min(keep_from, std::max(r.from, log_base_));
        }
        if (keep_from == log_base_) return;
        log_.erase(log_.begin(), log_.begin() + std::ptrdiff_t(keep_from - log_base_));
        log_base_ = keep_from;
    }

    // Sets the entity's mark; true when it was not marked yet.
    bool mark_slot(EntityHandle h) {
        if (bit(h.index)) return false;
        bits_[h.index >> 6] |= std::uint64_t(1) << (h.index & 63);
        marked_.push_back(h);
        return true;
    }

    bool bit(std::uint32_t slot) const {
        const std::size_t w = slot >> 6;
        return w < bits_.size() && ((bits_[w] >> (slot & 63)) & 1u);
    }
    bool owns(EntityHandle h) const { return h.index < slots_.size() && slots_[h.index].generation == h.generation; }
    void unmark_slot(std::uint32_t slot) {
        if (!bit(slot)) return;
        bits_[slot >> 6] &= ~(std::uint64_t(1) << (slot & 63));
        // Rare: the world unmarks an entity as it leaves the store, after the broadcast has cleared the marks.
        for (auto it = marked_.begin(); it != marked_.end(); ++it) {
            if (it->index == slot) {
                marked_.erase(it);
                break;
            }
        }
    }
    // The slot's record, made the entity's own (emptied when it held another incarnation's).
    Slot& claim(EntityHandle h) {
        if (h.index >= slots_.size()) slots_.resize(std::max<std::size_t>(h.index + 1, slots_.size() * 2));
        if ((h.index >> 6) >= bits_.size()) bits_.resize((slots_.size() + 63) >> 6, 0);
        Slot& s = slots_[h.index];
        if (s.generation != h.generation) {
            unmark_slot(h.index);
            s = Slot{h.generation, 0, ComponentMask{}, 0};
        }
        return s;
    }

    std::vector<std::uint64_t> bits_;
    std::vector<EntityHandle> marked_;
    std::vector<Slot> slots_;
    std::uint64_t clock_ = 0;

    static constexpr std::size_t kLogFloor = 1 << 16;
    std::vector<EntityHandle> log_;
    std::uint64_t log_base_ = 0;   // the log position of log_[0]
    std::uint32_t window_ = 1;     // moves on with every read and every drop
    std::uint64_t log_epoch_ = 1;  // moves on with every reset
    bool logging_ = false;         // some reader reads
    std::array<Reader, kWrittenReaders> readers_{};
};

// What the next broadcast removes besides the changes it sends (the world queues them). An entity
// destroyed since the last broadcast: its handle, id, and area when destroyed (the id of "" when it had
// no Position: the removal goes to that room).
struct PendingDespawn {
    EntityHandle entity;
    std::string id;
    AreaId area;

    friend bool operator==(const PendingDespawn&, const PendingDespawn&) = default;
};

// An entity that left an area's view without being destroyed.
struct PendingAreaExit {
    std::string id;
    AreaId area;

    friend bool operator==(const PendingAreaExit&, const PendingAreaExit&) = default;
};

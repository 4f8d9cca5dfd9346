#include "systems/broadcast.hpp"

#include "components.hpp"
#include "connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"
#include "wire/msgpack_writer.hpp"
#include "world/changes.hpp"
#include "world/game_world.hpp"
#include "world/view_cache.hpp"

#include <boost/mp11/algorithm.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace systems::broadcast {

namespace {

// One area's StateUpdate, written in place as its deltas are gathered: the envelope and the deltas'
// array header first (the deltas are counted before any is written), then each delta straight from
// the store and the view cache (a snapshot is large, so each is built and encoded once). The finished
// bytes are the very buffer the subscribers' queues share.
struct AreaBatch {
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    // The one writer of this broadcast's deltas into `bytes` (Scratch::writers), from the deltas'
    // header to the last delta; null once the update is finished, or when its start failed.
    wire::MsgpackWriter* writer = nullptr;
    std::size_t expected = 0;  // the deltas counted for this broadcast
    std::size_t count = 0;     // the deltas written so far
    std::optional<std::string> error;  // the first encoding failure; the area's update is then lost
};

struct Kept {
    std::string area;
    // The area's number in the world's AreaNumbers; kNone for an area nothing stands in.
    std::uint32_t number = AreaNumbers::kNone;
    // The envelope of the area's update without its deltas' header: the same bytes every tick,
    // written once per area; empty until then, and again when the batch is another area's.
    std::vector<std::uint8_t> envelope;
    AreaBatch batch;
    std::uint64_t round = 0;
};

// The areas' batches of one broadcast, in the order the tick first touched them. An area something
// stands in is found by the world's area number (the changed entities of many areas interleave, so
// hashing each one's area id would dominate); any other area (one whose last entity has left) by its
// id. The batches of numbered areas are kept from one tick to the next, so that a busy area's buffer
// is used again once every subscriber has sent it.
class Batches {
public:
    // The batch of an area something stands in, by its number; emptied on its first use in a broadcast.
    Kept& of_number(std::uint32_t number, const std::string& area) {
        Kept& k = touch(numbered_[number], area);
        k.number = number;
        return k;
    }
    // The batch of any area.
    Kept& of_name(const AreaNumbers& numbers, std::string_view area) {
        const std::uint32_t number = numbers.find(area);
        if (number != AreaNumbers::kNone) return of_number(number, numbers.name(number));
        auto it = unnumbered_.find(area);
        if (it == unnumbered_.end()) it = unnumbered_.emplace(std::string(area), Kept{}).first;
        return touch(it->second, it->first);
    }
    // The batch of a changed entity: that of the area it stands in, null for one that stands nowhere.
    // The area number is kept by every write of a Position (the area index's own), so the entity's
    // Position and its area id, cold lines both, are read only for an entity the numbers do not place.
    Kept* of_entity(const GameWorld& world, const AreaNumbers& numbers, EntityHandle entity) {
        const std::uint32_t number = numbers.of(entity);
        if (number != AreaNumbers::kNone) {
            assert(world.get<Position>(entity) != nullptr &&
                   world.get<Position>(entity)->area == numbers.name(number));
            return &of_number(number, numbers.name(number));
        }
        const Position* position = world.get<Position>(entity);
        return position != nullptr ? &of_name(numbers, position->area) : nullptr;
    }

    // The batches used in this broadcast, in first-touch order.
    const std::vector<Kept*>& used() const { return touched_; }

    // Starts the next broadcast over a world whose area numbers are below `bound`. When areas idle in
    // the last one outnumber the busy ones, the idle ones' buffers are let go, so that areas that come
    // and go do not pile up buffers.
    void next_round(std::size_t bound) {
        if (numbered_.size() > 2 * touched_.size() + kSlack) {
            for (Kept& k : numbered_) {
                if (k.round != round_) k = Kept{};
            }
        }
        if (numbered_.size() < bound) numbered_.resize(bound);
        unnumbered_.clear();
        touched_.clear();
        ++round_;
    }

private:
    static constexpr std::size_t kSlack = 64;

    Kept& touch(Kept& k, std::string_view area) {
        if (k.round != round_) {
            k.round = round_;
            if (k.area != area) {
                k.area.assign(area);
                k.envelope.clear();
            }
            k.batch.expected = 0;
            k.batch.count = 0;
            k.batch.error.reset();
            touched_.push_back(&k);
        }
        return k;
    }

    std::vector<Kept> numbered_;  // by area number
    StringMap<Kept> unnumbered_;  // this broadcast's areas without a number
    std::vector<Kept*> touched_;
    std::uint64_t round_ = 1;
};

// Writes the StateUpdate's envelope of `area` and the header of its `expected` deltas: the envelope of
// an update without events ends with the empty array (its events are the last field), which is
// replaced by the real array header. The buffer of the last broadcast is written over when no queue
// holds it any more; otherwise (a writer has not sent it yet) a new one is made of the same size.
constexpr std::size_t kKeptSlack = 4096;

void start_update(Kept& k, std::vector<wire::MsgpackWriter>& writers) {
    AreaBatch& batch = k.batch;
    batch.writer = nullptr;
    try {
        const std::size_t last = batch.bytes ? batch.bytes->size() : 0;
        if (k.envelope.empty()) {
            encode_server_message_into(ServerMessage::StateUpdate{k.area, {}}, k.envelope);
            k.envelope.pop_back();  // the empty events array
        }
        // A buffer grown by a one-off large update (the whole area after a load) is not kept: the
        // queues weigh what it holds. Writers are reserved for every area: none moves.
        if (batch.bytes && batch.bytes.use_count() == 1 && batch.bytes->capacity() <= 2 * last + kKeptSlack) {
            // The writers' releases of the last update's bytes happen before it is written over. Its
            // bytes are written over in place, as long as the next one about: zero-filling the room
            // first would be one more pass over memory that is cold by now.
            std::atomic_thread_fence(std::memory_order_acquire);
            batch.writer = &writers.emplace_back(*batch.bytes, wire::MsgpackWriter::WriteOver{});
        } else {
            batch.bytes = std::make_shared<std::vector<std::uint8_t>>();
            batch.bytes->reserve(std::max(last, k.area.size() + 32));
            batch.writer = &writers.emplace_back(*batch.bytes);
            // An area's update is about as long from one tick to the next: its room claimed at once.
            batch.writer->reserve(last);
        }
        batch.writer->raw(k.envelope);
        batch.writer->array_header(batch.expected);
    } catch (const std::bad_alloc&) {
        k.envelope.clear();  // it may hold part of the envelope
        batch.error = "out of memory while encoding StateUpdate";
    } catch (const wire::EncodeError& e) {
        k.envelope.clear();
        batch.error = e.what();
    }
}

template <class Write>
void append_delta(AreaBatch& batch, Write&& write) {
    if (batch.error) return;
    try {
        write(*batch.writer);
        ++batch.count;
    } catch (const std::bad_alloc&) {
        batch.error = "out of memory while encoding StateUpdate";
    } catch (const wire::EncodeError& e) {
        batch.error = e.what();
    }
}

// [id, {"Full": snapshot}], the form of EntityDelta with DeltaKind::Full, the snapshot written
// straight from the store and the entity's cached view.
void append_full(AreaBatch& batch, GameWorld& world, EntityHandle entity) {
    if (batch.error) {
        // Not written, while its changes are cleared with the others: its cached view would miss them.
        world.view_cache().forget(entity);
        return;
    }
    append_delta(batch, [&](wire::MsgpackWriter& w) {
        w.array_header(2);
        if (!world.view_cache().write_kept_id(w, entity)) {
            const std::string* id = world.id_of(entity);
            w.str(id != nullptr ? std::string_view(*id) : std::string_view());
        }
        w.map_header(1);
        w.str(DeltaKind::Full::variant_name);
        world.view_cache().write(w, world, entity);
    });
}

void append_destroy(AreaBatch& batch, const std::string& id) {
    append_delta(batch, [&](wire::MsgpackWriter& w) { wire::write(w, EntityDelta{id, DeltaKind::Destroy{}}); });
}

// An area with subscribers: its batch and its run of queues in Scratch::queues.
// An area's update and its subscribers: `count` of them from `first` in `members` (the manager's
// kept list of a numbered area, which stays as it is through the broadcast, or Scratch::queues).
struct Outgoing {
    Kept* kept;
    const std::vector<Subscriber>* members;
    std::size_t first;
    std::size_t count;
};

// Hints for the write of a changed entity some deltas ahead, of what it reads of the store besides
// its kept view: the components its change record names, whose fields are encoded again. In two
// steps, the store's indexes of those components, then (once the indexes have arrived) their values;
// the record itself is asked for before both.
using PrefetchPart = void (*)(const EntityStore&, EntityHandle);
template <class... C>
struct PrefetchParts {
    static constexpr std::array<PrefetchPart, sizeof...(C)> index{
        [](const EntityStore& s, EntityHandle e) { s.prefetch_index<C>(e); }...};
    static constexpr std::array<PrefetchPart, sizeof...(C)> value{
        [](const EntityStore& s, EntityHandle e) { s.prefetch_value<C>(e); }...};
};
using ShownParts = boost::mp11::mp_apply<PrefetchParts, ShownComponents>;

void prefetch_changed(const GameWorld& world, EntityHandle entity,
                      const std::array<PrefetchPart, boost::mp11::mp_size<ShownComponents>::value>& parts) {
    for (std::uint64_t bits = world.changed_components(entity).bits(); bits != 0; bits &= bits - 1) {
        parts[std::size_t(std::countr_zero(bits))](world.store.entities(), entity);
    }
}

// Hints for the items a kept view's inventory slots named (read from its kept run, asked for some
// writes before): whether each is still the same live entity and its stamp, which decide whether the
// slots are copied.
void prefetch_items(const GameWorld& world, EntityHandle entity) {
    const ViewCache::Entry* e = world.view_cache().find(entity);
    if (e == nullptr) return;
    for (std::size_t i = 0; i < e->items; ++i) world.prefetch_index<EntityType>(world.view_cache().item(*e, i));
}

// What one broadcast gathers, kept for the next so that its vectors keep their size.
struct Scratch {
    Batches per_area;
    std::vector<Kept*> of_delta;  // the batch of each delta in gathered order; null for one not sent
    std::vector<Subscriber> queues;
    std::vector<Outgoing> outgoing;
    // The writers of the areas' updates while their deltas are written (reserved for all, so that
    // none moves); gone, and the updates trimmed, before anything is sent.
    std::vector<wire::MsgpackWriter> writers;
};

}  // namespace

void broadcast_system(GameWorld& world, ConnectionManager& connections) {
    if (!world.has_pending_broadcast()) return;

    // The game loop's thread alone broadcasts; one table serves every world it runs.
    thread_local Scratch scratch;
    Batches& per_area = scratch.per_area;
    scratch.writers.clear();  // none is left but by an exception out of the last broadcast
    const AreaNumbers& numbers = world.area_numbers();
    per_area.next_round(numbers.bound());

    // Every delta's area first, so that each area's update can be written from its header on: Full
    // snapshots of every changed entity that stands somewhere, then the entities that left an area's
    // view without being destroyed, then the despawns (announced now and removed from the store once
    // the updates are built).
    const std::vector<EntityHandle>& changed = world.changed_entities();
    std::vector<PendingAreaExit> exits = world.take_area_exits();
    std::vector<PendingDespawn> despawns = world.take_despawns();
    std::vector<Kept*>& of_delta = scratch.of_delta;
    of_delta.clear();
    of_delta.reserve(changed.size() + exits.size() + despawns.size());
    for (std::size_t i = 0; i < changed.size(); ++i) {
        // The entity's area number a few entities ahead: the numbers by slot are cold lines.
        if (i + 8 < changed.size()) numbers.prefetch(changed[i + 8]);
        const EntityHandle entity = changed[i];
        Kept* k = per_area.of_entity(world, numbers, entity);
        if (k != nullptr) ++k->batch.expected;
        of_delta.push_back(k);
    }
    for (const PendingAreaExit& exit : exits) {
        Kept& k = per_area.of_name(numbers, exit.area);
        ++k.batch.expected;
        of_delta.push_back(&k);
    }
    for (const PendingDespawn& despawn : despawns) {
        Kept& k = per_area.of_name(numbers, despawn.area);
        ++k.batch.expected;
        of_delta.push_back(&k);
    }

    scratch.writers.reserve(per_area.used().size());
    for (Kept* k : per_area.used()) start_update(*k, scratch.writers);

    std::size_t d = 0;
    for (EntityHandle entity : changed) {
        // The view cache's lines of the entities a few writes ahead, each step reading what the step
        // before fetched: the walk is bound by memory latency, the views' bytes being cold by now.
        // The same for the components whose fields are encoded again.
        const std::size_t n = changed.size();
        if (d + 12 < n) {
            world.view_cache().prefetch_slot(changed[d + 12]);
            world.prefetch_index<>(changed[d + 12]);
        }
        if (d + 6 < n) {
            world.view_cache().prefetch_entry(changed[d + 6]);
            prefetch_changed(world, changed[d + 6], ShownParts::index);
        }
        if (d + 3 < n) {
            world.view_cache().prefetch_bytes(changed[d + 3]);
            prefetch_changed(world, changed[d + 3], ShownParts::value);
        }
        if (d + 1 < n) prefetch_items(world, changed[d + 1]);
        Kept* k = of_delta[d++];
        if (k == nullptr) {
            // Off the map its changes go untold, so its cached view would miss them.
            world.view_cache().forget(entity);
            continue;
        }
        append_full(k->batch, world, entity);
    }
    for (const PendingAreaExit& exit : exits) append_destroy(of_delta[d++]->batch, exit.id);
    for (const PendingDespawn& despawn : despawns) append_destroy(of_delta[d++]->batch, despawn.id);
    scratch.writers.clear();  // each update trimmed to its bytes
    for (Kept* k : per_area.used()) k->batch.writer = nullptr;

    // Areas in the order the tick first touched them.
    scratch.queues.clear();
    scratch.outgoing.clear();
    for (Kept* k : per_area.used()) {
        if (k->number != AreaNumbers::kNone) {
            const std::vector<Subscriber>& subscribers = connections.subscribers(k->number, k->area);
            if (!subscribers.empty()) scratch.outgoing.push_back(Outgoing{k, &subscribers, 0, subscribers.size()});
            continue;
        }
        const std::size_t first = scratch.queues.size();
        connections.append_subscribers(k->area, scratch.queues);
        if (scratch.queues.size() == first) continue;
        scratch.outgoing.push_back(Outgoing{k, &scratch.queues, first, scratch.queues.size() - first});
    }

    world.clear_changes();

    // The position held now counts, not the area recorded when the entity was queued; an entity
    // queued twice is gone after its first record.
    for (const PendingDespawn& despawn : despawns) world.despawn_now(despawn.entity);

    std::uint64_t sends = 0;
    std::uint64_t payload_bytes = 0;
    const auto now = ConnectionManager::LineClock::now();
    for (const Outgoing& out : scratch.outgoing) {
        const AreaBatch& batch = out.kept->batch;
        sends += out.count;
        if (batch.error) {
            for (std::size_t i = 0; i < out.count; ++i) {
                // What each subscriber's writer reports for a message it cannot encode.
                logging::log("[writer] serialize error: {}", *batch.error);
            }
            continue;
        }
        payload_bytes += batch.bytes->size() * out.count;
        // One count up here and one down on the writer's thread per subscriber; the batch keeps its
        // own, to write the area's next update into the same buffer once every writer is done. A
        // queue known to be full costs neither: a client that does not read, subscribed to many busy
        // areas, would otherwise make the tick pay a lock and a shared count for each.
        for (std::size_t i = 0; i < out.count; ++i) {
            const Subscriber& subscriber = (*out.members)[out.first + i];
            if (!subscriber.queue->refuses_sends()) {
                OutboundItem item{SharedBytes(batch.bytes)};
                if (subscriber.queue->try_send(item) == SendStatus::Sent) continue;
            }
            connections.drop_update(subscriber, now);
        }
    }
    connections.report_dropped_updates(now);

    auto& bcast = broadcast_counters();
    std::lock_guard lock(bcast.mutex);
    if (!per_area.used().empty()) bcast.stats.ticks_with_deltas += 1;
    bcast.stats.areas += per_area.used().size();
    bcast.stats.sends += sends;
    bcast.stats.serialize_calls += sends;
    bcast.stats.payload_bytes += payload_bytes;
}

}  // namespace systems::broadcast

#include "systems/broadcast.hpp"

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "connections/connection_manager.hpp"
#include "entity_types.hpp"
#include "interior_layout.hpp"
#include "log.hpp"
#include "serialized_entity.hpp"
#include "server_messages.hpp"
#include "utils/prefetch.hpp"
#include "wire/encode.hpp"
#include "wire/msgpack_writer.hpp"
#include "world/core/area_index.hpp"
#include "world/core/changes.hpp"
#include "world/core/game_world.hpp"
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

namespace systems {

namespace broadcast {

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
    AreaId id;
    // The envelope of the area's update without its deltas' header: the same bytes every tick,
    // written once per area; empty until then.
    std::vector<std::uint8_t> envelope;
    AreaBatch batch;
    std::uint64_t round = 0;
};

// The areas' batches of one broadcast, in the order the tick first touched them, found by the area's
// AreaId: the changed entities of many areas interleave, so hashing each one's area name would
// dominate. A batch is kept from one tick to the next, so that a busy area's buffer is used again
// once every subscriber has sent it.
class Batches {
public:
    // The batch of an area; emptied on its first use in a broadcast.
    Kept& of(const AreaIndex& areas, AreaId id) {
        Kept& k = kept_[id.value];
        if (k.round != round_) {
            k.round = round_;
            if (k.area.empty()) k.area = areas.name_of(id);  // an id never names another area
            k.id = id;
            k.batch.expected = 0;
            k.batch.count = 0;
            k.batch.error.reset();
            touched_.push_back(&k);
        }
        return k;
    }
    // The batch of a changed entity: that of the area it stands in, null for one that stands nowhere.
    // The area's id is kept by every write of a Position (the area index's own), so the entity's
    // Position, a cold line, is read only for an entity the index does not place.
    Kept* of_entity(const GameWorld& world, EntityHandle entity) {
        const AreaIndex& areas = world.areas();
        if (const std::optional<AreaId> id = areas.area_of(entity)) {
            assert(world.store.get<Position>(entity) != nullptr && world.store.get<Position>(entity)->area == areas.name_of(*id));
            return &of(areas, *id);
        }
        const Position* position = world.store.get<Position>(entity);
        if (position == nullptr) return nullptr;
        const std::optional<AreaId> id = areas.id_of(position->area);
        return id ? &of(areas, *id) : nullptr;
    }

    // The batches used in this broadcast, in first-touch order.
    const std::vector<Kept*>& used() const { return touched_; }

    // Starts the next broadcast over a world whose area ids are below `bound`. When areas idle in the
    // last one outnumber the busy ones, the idle ones' buffers are let go, so that areas that come and
    // go do not pile up buffers.
    void next_round(std::size_t bound) {
        if (kept_.size() > 2 * touched_.size() + kSlack) {
            for (Kept& k : kept_) {
                if (k.round != round_) k = Kept{};
            }
        }
        if (kept_.size() < bound) kept_.resize(bound);
        touched_.clear();
        ++round_;
    }

private:
    static constexpr std::size_t kSlack = 64;

    std::vector<Kept> kept_;  // by AreaId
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

// An area's update and its subscribers (the manager's kept list of the area, which stays as it is
// through the broadcast).
struct Outgoing {
    Kept* kept;
    const std::vector<Subscriber>* members;
};

// Hints for the write of a changed entity some deltas ahead, of what it reads of the store besides
// its kept view: the components its change record names, whose fields are encoded again. In two
// steps, the store's indexes of those components, then (once the indexes have arrived) their values;
// the record itself is asked for before both.
using PrefetchPart = void (*)(const EntityStore&, EntityHandle);
template <class... C>
struct PrefetchParts {
    static constexpr std::array<PrefetchPart, sizeof...(C)> index{
        [](const EntityStore& s, EntityHandle e) { utils::prefetch::store_index<C>(s, e); }...};
    static constexpr std::array<PrefetchPart, sizeof...(C)> value{
        [](const EntityStore& s, EntityHandle e) { utils::prefetch::store_values<C>(s, e); }...};
};
using ShownParts = boost::mp11::mp_apply<PrefetchParts, ShownComponents>;

void prefetch_changed(const GameWorld& world, EntityHandle entity,
                      const std::array<PrefetchPart, boost::mp11::mp_size<ShownComponents>::value>& parts) {
    for (std::uint64_t bits = world.changes().components(entity).bits(); bits != 0; bits &= bits - 1) {
        parts[std::size_t(std::countr_zero(bits))](world.store.entities(), entity);
    }
}

// Hints for the items a kept view's inventory slots named (read from its kept run, asked for some
// writes before): whether each is still the same live entity and its stamp (in the change record),
// which decide whether the slots are copied.
void prefetch_items(const GameWorld& world, EntityHandle entity) {
    const ViewCache::Entry* e = world.view_cache().find(entity);
    if (e == nullptr) return;
    for (std::size_t i = 0; i < e->items; ++i) {
        utils::prefetch::index_and_record<EntityType>(world, world.view_cache().item(*e, i));
    }
}

}  // namespace

}  // namespace broadcast

// What one broadcast gathers, kept for the next so that its vectors keep their size.
struct BroadcastState::Scratch {
    broadcast::Batches per_area;
    std::vector<broadcast::Kept*> of_delta;  // the batch of each delta in gathered order; null for one not sent
    std::vector<broadcast::Outgoing> outgoing;
    // The writers of the areas' updates while their deltas are written (reserved for all, so that
    // none moves); gone, and the updates trimmed, before anything is sent.
    std::vector<wire::MsgpackWriter> writers;
};

BroadcastState::BroadcastState() : scratch_(std::make_unique<Scratch>()) {}
BroadcastState::~BroadcastState() = default;
BroadcastState::BroadcastState(BroadcastState&&) noexcept = default;
BroadcastState& BroadcastState::operator=(BroadcastState&&) noexcept = default;

namespace broadcast {

namespace {

using Scratch = BroadcastState::Scratch;

// A broadcast's deltas in the order they are told: Full snapshots of every changed entity, then the
// entities that left an area's view without being destroyed, then the despawns (announced now and
// removed from the store once the updates are built).
struct Deltas {
    const std::vector<EntityHandle>& changed;  // the world's own list, until its changes are cleared
    std::vector<PendingAreaExit> exits;
    std::vector<PendingDespawn> despawns;
};

// Every delta's area first, so that each area's update can be written from its header on: the batch
// of each delta in Scratch::of_delta (none for an entity that stands nowhere), and each batch's count.
void count(const GameWorld& world, const Deltas& deltas, Scratch& scratch) {
    const AreaIndex& areas = world.areas();
    Batches& per_area = scratch.per_area;
    std::vector<Kept*>& of_delta = scratch.of_delta;
    of_delta.clear();
    of_delta.reserve(deltas.changed.size() + deltas.exits.size() + deltas.despawns.size());
    // The entity's area id a few entities ahead: the ids by slot are cold lines.
    utils::prefetch::walk(
        deltas.changed,
        [&](EntityHandle entity) {
            Kept* k = per_area.of_entity(world, entity);
            if (k != nullptr) ++k->batch.expected;
            of_delta.push_back(k);
        },
        utils::prefetch::Ahead{8, [&](EntityHandle entity) { areas.prefetch_area_of(entity); }});
    const auto count_in = [&](AreaId area) {
        Kept& k = per_area.of(areas, area);
        ++k.batch.expected;
        of_delta.push_back(&k);
    };
    for (const PendingAreaExit& exit : deltas.exits) count_in(exit.area);
    for (const PendingDespawn& despawn : deltas.despawns) count_in(despawn.area);
}

// Each area's update from its envelope to its last delta, the deltas in the order counted; the
// updates are trimmed to their bytes at the end.
void write(GameWorld& world, const Deltas& deltas, Scratch& scratch) {
    const std::vector<Kept*>& used = scratch.per_area.used();
    scratch.writers.reserve(used.size());
    for (Kept* k : used) start_update(*k, scratch.writers);
    std::size_t d = 0;
    // The view cache's lines of the entities a few writes ahead, each step reading what the step
    // before fetched: the walk is bound by memory latency, the views' bytes being cold by now. The
    // same for the components whose fields are encoded again.
    utils::prefetch::walk(
        deltas.changed,
        [&](EntityHandle entity) {
            Kept* k = scratch.of_delta[d++];
            if (k != nullptr) {
                append_full(k->batch, world, entity);
            } else {
                // Off the map its changes go untold, so its cached view would miss them.
                world.view_cache().forget(entity);
            }
        },
        utils::prefetch::Ahead{12, [&](EntityHandle e) {
                            world.view_cache().prefetch_slot(e);
                            utils::prefetch::index_and_record<>(world, e);
                        }},
        utils::prefetch::Ahead{6, [&](EntityHandle e) {
                            world.view_cache().prefetch_entry(e);
                            prefetch_changed(world, e, ShownParts::index);
                        }},
        utils::prefetch::Ahead{3, [&](EntityHandle e) {
                            world.view_cache().prefetch_bytes(e);
                            prefetch_changed(world, e, ShownParts::value);
                        }},
        utils::prefetch::Ahead{1, [&](EntityHandle e) { prefetch_items(world, e); }});
    for (const PendingAreaExit& exit : deltas.exits) append_destroy(scratch.of_delta[d++]->batch, exit.id);
    for (const PendingDespawn& despawn : deltas.despawns) append_destroy(scratch.of_delta[d++]->batch, despawn.id);
    scratch.writers.clear();  // each update trimmed to its bytes
    for (Kept* k : used) k->batch.writer = nullptr;
}

// The subscribers of each area with an update, in the order the tick first touched the areas; the
// areas nobody watches are left out.
void route(ConnectionManager& connections, Scratch& scratch) {
    scratch.outgoing.clear();
    for (Kept* k : scratch.per_area.used()) {
        const std::vector<Subscriber>& subscribers = connections.subscribers(k->id, k->area);
        if (!subscribers.empty()) scratch.outgoing.push_back(Outgoing{k, &subscribers});
    }
}

// What the send offered: the queues and the bytes they were offered.
struct Offered {
    std::uint64_t sends = 0;
    std::uint64_t payload_bytes = 0;
};

// Each update into its subscribers' queues, the same bytes for all; a queue that cannot take it has
// the update dropped.
Offered send(ConnectionManager& connections, const Scratch& scratch) {
    Offered offered;
    const auto now = ConnectionManager::LineClock::now();
    // The tick's lines so far go out before its updates.
    logging::flush_lines();
    for (const Outgoing& out : scratch.outgoing) {
        const AreaBatch& batch = out.kept->batch;
        const std::vector<Subscriber>& members = *out.members;
        offered.sends += members.size();
        if (batch.error) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                // What each subscriber's writer reports for a message it cannot encode.
                logging::log("[writer] serialize error: {}", *batch.error);
            }
            continue;
        }
        offered.payload_bytes += batch.bytes->size() * members.size();
        // One count up here and one down on the writer's thread per subscriber; the batch keeps its
        // own, to write the area's next update into the same buffer once every writer is done. A
        // queue known to be full costs neither: a client that does not read, subscribed to many busy
        // areas, would otherwise make the tick pay a lock and a shared count for each.
        for (const Subscriber& subscriber : members) {
            if (!subscriber.queue->refuses_sends()) {
                OutboundItem item{SharedBytes(batch.bytes)};
                if (subscriber.queue->try_send(item) == SendStatus::Sent) continue;
            }
            connections.drop_update(subscriber, now);
        }
    }
    connections.report_dropped_updates(now);
    return offered;
}

// The broadcast into the window's counters.
void record(BroadcastStats& stats, std::size_t areas, const Offered& offered) {
    if (areas != 0) stats.ticks_with_deltas += 1;
    stats.areas += areas;
    stats.sends += offered.sends;
    stats.serialize_calls += offered.sends;
    stats.payload_bytes += offered.payload_bytes;
}

}  // namespace

void broadcast_system(GameWorld& world, ConnectionManager& connections, BroadcastState& state) {
    if (!world.has_pending_broadcast()) return;
    Scratch& scratch = state.scratch();
    scratch.writers.clear();  // none is left but by an exception out of the last broadcast
    scratch.per_area.next_round(world.areas().id_bound());

    const Deltas deltas{world.changes().marked(), world.take_area_exits(), world.take_despawns()};
    count(world, deltas, scratch);
    write(world, deltas, scratch);
    route(connections, scratch);

    world.clear_changes();
    // The position held now counts, not the area recorded when the entity was queued; an entity
    // queued twice is gone after its first record.
    for (const PendingDespawn& despawn : deltas.despawns) world.despawn_now(despawn.entity);

    record(state.stats, scratch.per_area.used().size(), send(connections, scratch));
}

}  // namespace broadcast

}  // namespace systems

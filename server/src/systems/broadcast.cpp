#include "systems/broadcast.hpp"

#include "components.hpp"
#include "connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"
#include "wire/msgpack_writer.hpp"
#include "world/game_world.hpp"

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

// One area's deltas, encoded as they are gathered: the snapshots are written straight into the
// area's bytes instead of being held (a snapshot is large), so each is built and encoded once.
struct AreaBatch {
    std::vector<std::uint8_t> body;  // the encoded EntityDelta values, in gathered order
    std::size_t count = 0;
    std::optional<std::string> error;  // the first encoding failure; the area's update is then lost
};

struct Outgoing {
    const std::string* area;
    AreaBatch* batch;
    std::vector<OutboundSender*> queues;
};

// The areas' batches of one broadcast, in the order the tick first touched them. They are kept from
// one tick to the next, emptied rather than freed, so that a busy area's buffer keeps its size and
// its entry is not hashed in and torn down again every tick.
class Batches {
public:
    // The batch of `area` for this broadcast, emptied when this is its first use in it.
    AreaBatch& of(std::string_view area) {
        // The changed entities of one area mostly follow each other (the store's slot order): the
        // area of the previous delta is compared before any hashing.
        if (last_ < kept_.size() && *kept_[last_].area == area && kept_[last_].round == round_) {
            return kept_[last_].batch;
        }
        auto it = index_.find(area);
        if (it == index_.end()) {
            it = index_.emplace(std::string(area), kept_.size()).first;
            kept_.push_back(Kept{&it->first, {}, 0});
        }
        last_ = it->second;
        Kept& k = kept_[it->second];
        if (k.round != round_) {
            k.round = round_;
            k.batch.body.clear();
            k.batch.count = 0;
            k.batch.error.reset();
            touched_.push_back(it->second);
        }
        return k.batch;
    }

    // Calls f(area, batch) for every batch used in this broadcast, in first-touch order.
    template <class F>
    void each_used(F&& f) {
        for (std::size_t i : touched_) f(*kept_[i].area, kept_[i].batch);
    }
    std::size_t used() const { return touched_.size(); }

    // Starts the next broadcast. Areas idle in this one are let go once they outnumber the busy ones,
    // so that areas that come and go do not pile up; their buffers are freed with them.
    void next_round() {
        if (kept_.size() > 2 * touched_.size() + kSlack) {
            std::vector<Kept> busy;
            busy.reserve(touched_.size());
            for (Kept& k : kept_) {
                if (k.round == round_) busy.push_back(std::move(k));
            }
            StringMap<std::size_t> index;
            for (std::size_t i = 0; i < busy.size(); ++i) {
                auto it = index.emplace(*busy[i].area, i).first;
                busy[i].area = &it->first;
            }
            kept_ = std::move(busy);
            index_ = std::move(index);
        }
        touched_.clear();
        last_ = SIZE_MAX;
        ++round_;
    }

private:
    static constexpr std::size_t kSlack = 64;
    struct Kept {
        const std::string* area;  // the key in index_
        AreaBatch batch;
        std::uint64_t round;
    };
    StringMap<std::size_t> index_;
    std::vector<Kept> kept_;
    std::vector<std::size_t> touched_;
    std::size_t last_ = SIZE_MAX;  // the entry of the latest look-up
    std::uint64_t round_ = 1;
};

template <class Write>
void append_delta(AreaBatch& batch, Write&& write) {
    if (batch.error) return;
    try {
        wire::MsgpackWriter w(batch.body);
        write(w);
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
        world.view_cache.forget(entity);
        return;
    }
    append_delta(batch, [&](wire::MsgpackWriter& w) {
        const std::string* id = world.id_of(entity);
        w.array_header(2);
        w.str(id != nullptr ? std::string_view(*id) : std::string_view());
        w.map_header(1);
        w.str(DeltaKind::Full::variant_name);
        world.view_cache.write(w, world, entity);
    });
}

void append_destroy(AreaBatch& batch, const std::string& id) {
    append_delta(batch, [&](wire::MsgpackWriter& w) { wire::write(w, EntityDelta{id, DeltaKind::Destroy{}}); });
}

// The StateUpdate of an area: the envelope of an update without events ends with the empty array
// (its events are the last field), which is replaced by the real array header and the deltas.
Result<SharedBytes> finish_update(const std::string& area, AreaBatch& batch) {
    if (batch.error) return make_err(*batch.error);
    try {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        bytes->reserve(area.size() + batch.body.size() + 32);
        encode_server_message_into(ServerMessage::StateUpdate{area, {}}, *bytes);
        bytes->pop_back();  // the empty events array
        {
            wire::MsgpackWriter w(*bytes);
            w.array_header(batch.count);
        }
        bytes->insert(bytes->end(), batch.body.begin(), batch.body.end());
        return SharedBytes(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return make_err("out of memory while encoding StateUpdate");
    } catch (const wire::EncodeError& e) {
        return make_err(e.what());
    }
}

}  // namespace

void broadcast_system(GameWorld& world, ConnectionManager& connections) {
    if (!world.has_pending_broadcast()) return;

    // The game loop's thread alone broadcasts; one table serves every world it runs.
    thread_local Batches per_area;
    per_area.next_round();

    // Full snapshots of every changed entity that stands somewhere.
    for (EntityHandle entity : world.changed_entities()) {
        const Position* position = world.get<Position>(entity);
        if (position == nullptr) {
            // Off the map its changes go untold, so its cached view would miss them.
            world.view_cache.forget(entity);
            continue;
        }
        append_full(per_area.of(position->area), world, entity);
    }

    // Entities that left an area's view without being destroyed.
    std::vector<PendingAreaExit> exits = world.take_area_exits();
    for (const PendingAreaExit& exit : exits) append_destroy(per_area.of(exit.area), exit.id);

    // Despawns are announced now and removed from the store once the updates are built.
    std::vector<PendingDespawn> despawns = world.take_despawns();
    for (const PendingDespawn& despawn : despawns) append_destroy(per_area.of(despawn.area), despawn.id);

    // Areas in the order the tick first touched them.
    std::vector<Outgoing> outgoing;
    per_area.each_used([&](const std::string& area, AreaBatch& batch) {
        auto room = connections.rooms.find(area);
        if (room == connections.rooms.end() || room->second.empty()) return;
        std::vector<OutboundSender*> queues;
        for (std::uint64_t conn_id : room->second) {
            auto conn = connections.connections.find(conn_id);
            if (conn != connections.connections.end()) queues.push_back(&conn->second);
        }
        if (queues.empty()) return;
        outgoing.push_back(Outgoing{&area, &batch, std::move(queues)});
    });

    {
        auto& bcast = broadcast_counters();
        std::lock_guard lock(bcast.mutex);
        if (per_area.used() != 0) bcast.stats.ticks_with_deltas += 1;
        bcast.stats.areas += per_area.used();
    }

    world.clear_changes();

    // The position held now counts, not the area recorded when the entity was queued; an entity
    // queued twice is gone after its first record.
    for (const PendingDespawn& despawn : despawns) world.despawn_now(despawn.entity);

    for (Outgoing& out : outgoing) {
        const std::uint64_t n = out.queues.size();
        Result<SharedBytes> encoded = finish_update(*out.area, *out.batch);
        const std::uint64_t bytes = encoded.ok() ? encoded.value()->size() * n : 0;
        {
            auto& bcast = broadcast_counters();
            std::lock_guard lock(bcast.mutex);
            bcast.stats.sends += n;
            bcast.stats.serialize_calls += n;
            bcast.stats.payload_bytes += bytes;
        }
        for (OutboundSender* queue : out.queues) {
            if (!encoded.ok()) {
                // What each subscriber's writer reports for a message it cannot encode.
                logging::log("[writer] serialize error: {}", encoded.error());
                continue;
            }
            // Each subscriber's copy costs one count up here and one down on its writer's thread; the
            // last subscriber takes the loop's own reference instead of a copy.
            OutboundItem item{queue == out.queues.back() ? std::move(encoded.value()) : encoded.value()};
            if (queue->try_send(item) != SendStatus::Sent) {
                logging::write_line("[net] Failed to send state update to subscriber");
            }
        }
    }
}

}  // namespace systems::broadcast

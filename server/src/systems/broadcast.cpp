#include "systems/broadcast.hpp"

#include "components.hpp"
#include "connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"
#include "wire/msgpack_writer.hpp"
#include "world/game_world.hpp"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
        world.write_changed_view(w, entity);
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
    if (world.dirty_entities.empty() && world.moved_entities.empty() && world.pending_despawns.empty() &&
        world.pending_area_exits.empty()) {
        return;
    }

    std::unordered_map<std::string, AreaBatch> per_area;

    // Full snapshots of every changed entity that stands somewhere.
    for (EntityHandle entity : world.dirty_entities) {
        const Position* position = world.get<Position>(entity);
        if (position == nullptr) {
            // Off the map its changes go untold, so its cached view would miss them.
            world.view_cache.forget(entity);
            continue;
        }
        append_full(per_area[position->area], world, entity);
    }

    // Entities that left an area's view without being destroyed.
    std::vector<PendingAreaExit> exits = std::move(world.pending_area_exits);
    world.pending_area_exits.clear();
    for (const PendingAreaExit& exit : exits) append_destroy(per_area[exit.area], exit.id);

    // Despawns are announced now and removed from the store once the updates are built.
    std::vector<PendingDespawn> despawns = std::move(world.pending_despawns);
    world.pending_despawns.clear();
    for (const PendingDespawn& despawn : despawns) append_destroy(per_area[despawn.area], despawn.id);

    std::vector<Outgoing> outgoing;
    for (auto& [area, batch] : per_area) {
        auto room = connections.rooms.find(area);
        if (room == connections.rooms.end() || room->second.empty()) continue;
        std::vector<OutboundSender*> queues;
        for (std::uint64_t conn_id : room->second) {
            auto conn = connections.connections.find(conn_id);
            if (conn != connections.connections.end()) queues.push_back(&conn->second);
        }
        if (queues.empty()) continue;
        outgoing.push_back(Outgoing{&area, &batch, std::move(queues)});
    }

    {
        auto& bcast = BCAST();
        std::lock_guard lock(bcast.mutex);
        if (!per_area.empty()) bcast.stats.ticks_with_deltas += 1;
        bcast.stats.areas += per_area.size();
    }

    world.dirty_entities.clear();
    world.moved_entities.clear();

    // The position held now counts, not the area recorded when the entity was queued; an entity
    // queued twice is gone after its first record.
    for (const PendingDespawn& despawn : despawns) world.despawn_now(despawn.entity);

    for (Outgoing& out : outgoing) {
        const std::uint64_t n = out.queues.size();
        const Result<SharedBytes> encoded = finish_update(*out.area, *out.batch);
        const std::uint64_t bytes = encoded.ok() ? encoded.value()->size() * n : 0;
        {
            auto& bcast = BCAST();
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
            OutboundItem item{encoded.value()};
            if (queue->try_send(item) != SendStatus::Sent) {
                logging::write_line("[net] Failed to send state update to subscriber");
            }
        }
    }
}

}  // namespace systems::broadcast

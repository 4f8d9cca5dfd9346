#include "systems/broadcast.hpp"

#include "components.hpp"
#include "connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"
#include "world/game_world.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace systems::broadcast {

namespace {

struct Outgoing {
    ServerMessage message;
    std::vector<OutboundSender*> queues;
};

}  // namespace

void broadcast_system(GameWorld& world, ConnectionManager& connections) {
    if (world.dirty_entities.empty() && world.moved_entities.empty() && world.pending_despawns.empty() &&
        world.pending_area_exits.empty()) {
        return;
    }

    std::unordered_map<std::string, std::vector<EntityDelta>> per_area;

    // Full snapshots of every changed entity that stands somewhere.
    for (EntityHandle entity : world.dirty_entities) {
        const Position* position = world.get<Position>(entity);
        if (position == nullptr) continue;
        SerializedEntity snapshot = world.serialize_entity(entity);
        std::string id = snapshot.id;
        per_area[position->area].push_back(EntityDelta{std::move(id), DeltaKind::Full{std::move(snapshot)}});
    }

    // Entities that left an area's view without being destroyed.
    std::vector<PendingAreaExit> exits = std::move(world.pending_area_exits);
    world.pending_area_exits.clear();
    for (PendingAreaExit& exit : exits) {
        per_area[exit.area].push_back(EntityDelta{std::move(exit.id), DeltaKind::Destroy{}});
    }

    // Despawns are announced now and removed from the store once the updates are built.
    std::vector<PendingDespawn> despawns = std::move(world.pending_despawns);
    world.pending_despawns.clear();
    for (const PendingDespawn& despawn : despawns) {
        per_area[despawn.area].push_back(EntityDelta{despawn.id, DeltaKind::Destroy{}});
    }

    std::vector<Outgoing> outgoing;
    for (auto& [area, deltas] : per_area) {
        auto room = connections.rooms.find(area);
        if (room == connections.rooms.end() || room->second.empty()) continue;
        std::vector<OutboundSender*> queues;
        for (std::uint64_t conn_id : room->second) {
            auto conn = connections.connections.find(conn_id);
            if (conn != connections.connections.end()) queues.push_back(&conn->second);
        }
        if (queues.empty()) continue;
        outgoing.push_back(Outgoing{ServerMessage::StateUpdate{area, std::move(deltas)}, std::move(queues)});
    }

    {
        auto& bcast = BCAST();
        std::lock_guard lock(bcast.mutex);
        if (!per_area.empty()) bcast.stats.ticks_with_deltas += 1;
        bcast.stats.areas += per_area.size();
    }

    world.dirty_entities.clear();
    world.moved_entities.clear();

    for (const PendingDespawn& despawn : despawns) {
        if (const Position* position = world.get<Position>(despawn.entity)) {
            // The position read now counts, not the area recorded when the entity was queued.
            if (!world.has<Zone>(despawn.entity) && !world.has<Pawn>(despawn.entity)) {
                world.tile_occupancy_dec(position->area, position->x, position->y);
            }
            world.untrack_entity_area_on_destroy(despawn.entity, position->area);
        }
        world.entity_to_id.erase(despawn.entity);
        world.id_to_entity.erase(despawn.id);
        world.world.despawn(despawn.entity);
    }

    for (Outgoing& out : outgoing) {
        const std::uint64_t n = out.queues.size();
        Result<SharedBytes> encoded = encode_server_message_shared(out.message);
        const std::uint64_t bytes = encoded.ok() ? encoded.value()->size() * n : 0;
        {
            auto& bcast = BCAST();
            std::lock_guard lock(bcast.mutex);
            bcast.stats.sends += n;
            bcast.stats.serialize_calls += n;
            bcast.stats.payload_bytes += bytes;
        }
        for (OutboundSender* queue : out.queues) {
            // Bytes that could not be encoded go out as the message itself, so that the writer
            // reports the failure as it does for any other message.
            OutboundItem item = encoded.ok() ? OutboundItem{encoded.value()} : OutboundItem{out.message};
            if (queue->try_send(item) != SendStatus::Sent) {
                logging::write_line("[net] Failed to send state update to subscriber");
            }
        }
    }
}

}  // namespace systems::broadcast

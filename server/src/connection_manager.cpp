/*
 * Routes messages to clients through three tables: outbound queues and player names by connection
 * id, and room members by area name. A join creates the room if needed and the departure of its
 * last member erases it, so a broadcast finds either members or no room at all. Broadcasts pass
 * through send_to and replies through reply_to, and both end in one helper that looks up the queue
 * and logs a failure. Joining a room does not require a registered queue; sends to such a member
 * are skipped.
 */
#include "connection_manager.hpp"

#include "footprint.hpp"
#include "log.hpp"
#include "text_escape.hpp"

#include <algorithm>
#include <utility>

void ConnectionManager::register_connection(std::uint64_t conn_id, OutboundSender sender) {
    logging::log("[net] Connection {} registered", conn_id);
    // Only the queue is replaced when the id is already known; rooms and player name under that id
    // stay as they are.
    connections.insert_or_assign(conn_id, std::move(sender));
}

void ConnectionManager::unregister_connection(std::uint64_t conn_id) {
    logging::log("[net] Connection {} unregistered", conn_id);
    connections.erase(conn_id);
    // Memberships are stored by room alone, so a disconnect has to look into all of them. The
    // iterator is taken from erase when a room goes, because the erased one can no longer be
    // advanced.
    for (auto it = rooms.begin(); it != rooms.end();) {
        it->second.erase(conn_id);
        if (it->second.empty()) {
            it = rooms.erase(it);
        } else {
            ++it;
        }
    }
    players.erase(conn_id);
}

void ConnectionManager::join_room(std::uint64_t conn_id, const std::string& area_id) {
    logging::log("[net] Connection {} joined room '{}'", conn_id, escape_control(area_id));
    rooms[area_id].insert(conn_id);
}

void ConnectionManager::leave_room(std::uint64_t conn_id, const std::string& area_id) {
    // Uses find, not the index operator, which would create the very room that is being left.
    auto it = rooms.find(area_id);
    if (it == rooms.end()) return;
    it->second.erase(conn_id);
    if (it->second.empty()) rooms.erase(it);
}

std::size_t outbound_weight(const OutboundItem& item) {
    // A null handle weighs nothing. Shared bytes count in full in each queue: 300 bytes queued to
    // ten connections add 300 to each of the ten.
    if (const auto* bytes = std::get_if<SharedBytes>(&item)) return *bytes ? (*bytes)->size() : 0;
    return footprint::of(std::get<ServerMessage>(item));
}

QueueLimits<OutboundItem> outbound_limits() {
    QueueLimits<OutboundItem> limits;
    limits.capacity = kOutboundCapacity;
    limits.max_weight = kOutboundMaxBytes;
    limits.window = kRequestWindow;
    limits.weigh = &outbound_weight;
    return limits;
}

namespace {

void queue_or_log(std::unordered_map<std::uint64_t, OutboundSender>& connections, std::uint64_t conn_id,
                  ServerMessage message, bool reply) {
    auto it = connections.find(conn_id);
    // An unknown id ends here without a line, unlike a queue that refuses the item, which is
    // logged below.
    if (it == connections.end()) return;
    OutboundItem item{std::move(message)};
    const SendStatus status = reply ? it->second.try_reply(item) : it->second.try_send(item);
    if (status != SendStatus::Sent) logging::log("[net] Failed to send to connection {}", conn_id);
}

}  // namespace

void ConnectionManager::send_to(std::uint64_t conn_id, ServerMessage message) {
    queue_or_log(connections, conn_id, std::move(message), false);
}

void ConnectionManager::reply_to(std::uint64_t conn_id, ServerMessage message) {
    queue_or_log(connections, conn_id, std::move(message), true);
}

void ConnectionManager::settle(std::uint64_t conn_id) {
    if (auto it = connections.find(conn_id); it != connections.end()) it->second.settle();
}

void ConnectionManager::broadcast_to_room(const std::string& area_id, const ServerMessage& message) {
    auto it = rooms.find(area_id);
    if (it == rooms.end()) return;
    // Sending touches the queues and not the rooms, so the member set stays valid during the loop.
    for (std::uint64_t member : it->second) send_to(member, message);
}

bool ConnectionManager::try_send_shared(std::uint64_t conn_id, const SharedBytes& bytes) {
    auto it = connections.find(conn_id);
    if (it == connections.end()) return false;
    OutboundItem item{bytes};
    return it->second.try_send(item) == SendStatus::Sent;
}

std::optional<std::string> ConnectionManager::first_room_for_conn(std::uint64_t conn_id) const {
    for (const auto& [area, members] : rooms) {
        if (members.contains(conn_id)) return area;
    }
    return std::nullopt;
}

std::vector<DebugConnectionInfo> ConnectionManager::debug_connection_list() const {
    std::vector<DebugConnectionInfo> rows;
    rows.reserve(players.size());
    for (const auto& [conn_id, name] : players) {
        DebugConnectionInfo row;
        row.player_name = name;
        row.conn_id = conn_id;
        rows.push_back(std::move(row));
    }
    // The order is needed by the binary search in row_of as well as by the caller. No row is added
    // or moved after this, so the pointers row_of returns stay good.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.conn_id < b.conn_id; });
    // One walk over the rooms' members, not one over every room per player: with a room per player
    // the latter grows with the square of the players.
    const auto row_of = [&](std::uint64_t conn_id) -> DebugConnectionInfo* {
        auto it = std::lower_bound(rows.begin(), rows.end(), conn_id,
                                   [](const DebugConnectionInfo& r, std::uint64_t id) { return r.conn_id < id; });
        // lower_bound gives the first id not below the one sought: with rows 3 and 7, a search for
        // 5 lands on 7, and the comparison turns that into null. Members without a player name are
        // passed over this way.
        return it != rows.end() && it->conn_id == conn_id ? &*it : nullptr;
    };
    for (const auto& [area, members] : rooms) {
        for (std::uint64_t member : members) {
            if (DebugConnectionInfo* row = row_of(member)) row->subscribed_areas.push_back(area);
        }
    }
    for (auto& row : rows) std::sort(row.subscribed_areas.begin(), row.subscribed_areas.end());
    return rows;
}

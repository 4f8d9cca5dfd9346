/*
 * Tracks who is connected and in which rooms, and hands the broadcast a ready list of queues per
 * area. Membership is held twice, by room and by connection, and joins, leaves and disconnects
 * must change both sides together. On top of that sits a cached list per area id, built on first
 * use by subscribers, then edited in place by join_room and drop_member, or marked stale when a
 * connection is registered. The cached entries point into the connection and dropped-line tables,
 * so a connection must leave the lists when its table entries go. Dropped updates are counted per
 * connection and reported later under a line limit.
 */
#include "connections/connection_manager.hpp"

#include "components/buildings.hpp"
#include "footprint.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "serialized_entity.hpp"
#include "text_escape.hpp"

#include <algorithm>
#include <utility>

namespace {

// A zero count writes nothing, so callers can pass a limiter's result straight in.
void report_dropped(std::uint64_t conn_id, std::size_t count) {
    if (count > 0) logging::log("[net] {} more state updates to conn {} dropped", count, conn_id);
}

}  // namespace

void ConnectionManager::register_connection(std::uint64_t conn_id, OutboundSender sender) {
    logging::log("[net] Connection {} registered", conn_id);
    connections.insert_or_assign(conn_id, std::move(sender));
    // An entry already present is kept on a second registration: a fresh one would have listed
    // unset while dropping_ still held the id, and the next drop would list it twice.
    dropped_lines_.try_emplace(conn_id);
    // Joined before it was registered: its rooms' lists now hold it.
    rooms_of_changed(conn_id);
}

void ConnectionManager::unregister_connection(std::uint64_t conn_id) {
    logging::log("[net] Connection {} unregistered", conn_id);
    connections.erase(conn_id);
    if (auto mine = rooms_of.find(conn_id); mine != rooms_of.end()) {
        // drop_member leaves rooms_of alone, so this set can be walked safely; leave_room would
        // erase from it during the loop. The queue is already gone by now, but drop_member finds
        // the cached entry by id and does not follow its pointer.
        for (const std::string& area : mine->second) drop_member(area, conn_id);
        rooms_of.erase(mine);
    }
    if (auto lines = dropped_lines_.find(conn_id); lines != dropped_lines_.end()) {
        report_dropped(conn_id, lines->second.lines.flush());
        if (lines->second.listed) std::erase(dropping_, conn_id);
        dropped_lines_.erase(lines);
    }
    players.erase(conn_id);
}

void ConnectionManager::drop_update(const Subscriber& subscriber, LineClock::time_point now) {
    DroppedLines& dropped = *subscriber.dropped;
    // The flag mirrors presence in dropping_, so repeated drops add the id once without a search.
    if (!dropped.listed) {
        dropped.listed = true;
        dropping_.push_back(subscriber.conn_id);
    }
    report_dropped(subscriber.conn_id, dropped.lines.due(now));
    // The connection's limiter is told whether the shared one has room, and the shared one is
    // charged only when a line is really written. A connection over its own limit thus uses up
    // none of the common allowance.
    if (dropped.lines.admit(now, all_dropped_lines_.has_room(now))) {
        all_dropped_lines_.admit(now);
        logging::write_line("[net] Failed to send state update to subscriber");
    }
}

void ConnectionManager::report_dropped_updates(LineClock::time_point now) {
    // Returning true removes the id from dropping_. The listed flag is cleared in the same step,
    // or a later drop would not put the connection back and its counts would go unreported until
    // it ends.
    std::erase_if(dropping_, [&](std::uint64_t conn_id) {
        auto it = dropped_lines_.find(conn_id);
        if (it == dropped_lines_.end()) return true;
        DroppedLines& dropped = it->second;
        report_dropped(conn_id, dropped.lines.due(now));
        if (!dropped.lines.idle(now)) return false;
        dropped.listed = false;
        return true;
    });
}

ConnectionManager::KeptRoom* ConnectionManager::kept_room(const std::string& area_id) {
    auto it = kept_rooms_.id_of.find(area_id);
    if (it == kept_rooms_.id_of.end()) return nullptr;
    KeptRoom& kept = kept_rooms_.by_id[it->second.value];
    // Null covers both an area that has no id here and a list marked stale; in either case there
    // is nothing to edit, as the next subscribers call builds the list from rooms.
    return kept.made ? &kept : nullptr;
}

void ConnectionManager::room_changed(const std::string& area_id) {
    if (KeptRoom* kept = kept_room(area_id)) kept->made = false;
}

void ConnectionManager::rooms_of_changed(std::uint64_t conn_id) {
    auto mine = rooms_of.find(conn_id);
    if (mine == rooms_of.end()) return;
    for (const std::string& area : mine->second) room_changed(area);
}

bool ConnectionManager::can_join(std::uint64_t conn_id, std::string_view area_id) const {
    auto mine = rooms_of.find(conn_id);
    if (mine == rooms_of.end()) return true;
    // The size is tested first, but a connection at the limit still passes for a room it is
    // already in, since that adds nothing.
    return mine->second.size() < base::limits::kMaxRoomsPerConnection || mine->second.contains(area_id);
}

bool ConnectionManager::join_room(std::uint64_t conn_id, const std::string& area_id) {
    if (!can_join(conn_id, area_id)) return false;
    logging::log("[net] Connection {} joined room '{}'", conn_id, escape_control(area_id));
    // Only a new membership goes further: a repeated join would otherwise put a second entry in
    // the cached list and send each update to that client twice.
    if (rooms[area_id].insert(conn_id).second) {
        rooms_of[conn_id].insert(area_id);
        // A kept list takes the new member as it is: made again, a busy room's list would cost the
        // whole room at every join of a client subscribing to many areas.
        if (KeptRoom* kept = kept_room(area_id)) {
            // A member with no queue yet is left out of the list; register_connection later marks
            // its rooms stale so that it gets in.
            if (auto conn = connections.find(conn_id); conn != connections.end()) {
                kept->members.push_back(Subscriber{&conn->second, conn_id, &dropped_lines_[conn_id]});
            }
        }
    }
    return true;
}

void ConnectionManager::leave_room(std::uint64_t conn_id, const std::string& area_id) {
    auto mine = rooms_of.find(conn_id);
    if (mine == rooms_of.end()) return;
    // The connection's own set decides whether there is anything to leave, so a non-member's
    // request does not reach the room or its cached list.
    if (mine->second.erase(area_id) == 0) return;
    if (mine->second.empty()) rooms_of.erase(mine);
    drop_member(area_id, conn_id);
}

void ConnectionManager::drop_member(const std::string& area_id, std::uint64_t conn_id) {
    if (KeptRoom* kept = kept_room(area_id)) {
        std::vector<Subscriber>& members = kept->members;
        auto it = std::find_if(members.begin(), members.end(), [&](const Subscriber& s) { return s.conn_id == conn_id; });
        // The last entry fills the gap, which avoids shifting the rest but changes the order:
        // removing 4 from 4, 9, 6 leaves 6, 9.
        if (it != members.end()) {
            *it = members.back();
            members.pop_back();
        }
    }
    auto it = rooms.find(area_id);
    if (it == rooms.end()) return;
    it->second.erase(conn_id);
    if (it->second.empty()) rooms.erase(it);
}

std::size_t outbound_weight(const OutboundItem& item) {
    if (const auto* bytes = std::get_if<SharedBytes>(&item)) {
        // The bytes, and the block that holds their list and the shared count.
        if (!*bytes) return 0;
        // Capacity is used, not size, because the spare part of the vector is memory held too: 700
        // bytes in a vector with capacity 1024 are weighed as a block for 1024.
        return footprint::allocated_block((*bytes)->capacity()) +
               footprint::allocated_block(sizeof(std::vector<std::uint8_t>) + 2 * sizeof(void*));
    }
    return footprint::allocated(std::get<ServerMessage>(item));
}

QueueLimits<OutboundItem> outbound_limits(std::shared_ptr<OutboundMemory::Account> account) {
    QueueLimits<OutboundItem> limits;
    limits.capacity = kOutboundCapacity;
    limits.max_weight = kOutboundMaxBytes;
    limits.window = kRequestWindow;
    limits.weigh = &outbound_weight;
    limits.reply_reserve = base::limits::kReplyReserveBytes;
    limits.account = std::move(account);
    return limits;
}

namespace {

void queue_or_log(std::unordered_map<std::uint64_t, OutboundSender>& connections, std::uint64_t conn_id,
                  ServerMessage message, bool reply) {
    auto it = connections.find(conn_id);
    if (it == connections.end()) return;
    // Done before the item is queued, not after: once it is in the queue, the writer may send it
    // at any moment.
    logging::flush_lines();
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
    // The mark is cleared by the one settle it cancels, so the connection's next command frees its
    // place as usual. An empty holding_ equals no id, not even 0.
    if (holding_ == conn_id) {
        holding_.reset();
        return;
    }
    if (auto it = connections.find(conn_id); it != connections.end()) it->second.settle();
}

// There is a single slot, so the settle of a held command must come before another command is
// held; a second call would overwrite the first id.
void ConnectionManager::hold_reply(std::uint64_t conn_id) { holding_ = conn_id; }

void ConnectionManager::answer_held(std::uint64_t conn_id, ServerMessage message) {
    auto it = connections.find(conn_id);
    if (it == connections.end()) return;
    // The reply goes first, while the command still has its place in the window; settling before
    // it would give up the place kept for this answer.
    reply_to(conn_id, std::move(message));
    it->second.settle();
}

void ConnectionManager::broadcast_to_room(const std::string& area_id, const ServerMessage& message) {
    auto it = rooms.find(area_id);
    if (it == rooms.end()) return;
    for (std::uint64_t member : it->second) send_to(member, message);
}

bool ConnectionManager::try_send_shared(std::uint64_t conn_id, const SharedBytes& bytes) {
    auto it = connections.find(conn_id);
    if (it == connections.end()) return false;
    logging::flush_lines();
    OutboundItem item{bytes};
    return it->second.try_send(item) == SendStatus::Sent;
}

const std::vector<Subscriber>& ConnectionManager::subscribers(AreaId id, const std::string& area) {
    // Ids index the deque directly: id 5 with three slots present grows it to six, and the new
    // ones start as not made. The widening comes before the addition so that the largest id cannot
    // wrap to 0.
    if (id.value >= kept_rooms_.by_id.size()) kept_rooms_.by_id.resize(std::size_t(id.value) + 1);
    KeptRoom& kept = kept_rooms_.by_id[id.value];
    if (kept.made) return kept.members;
    kept_rooms_.id_of.try_emplace(area, id);
    // An area without a room also gets a made list, an empty one, which later joins extend.
    kept.made = true;
    kept.members.clear();
    append_subscribers(area, kept.members);
    return kept.members;
}

void ConnectionManager::append_subscribers(const std::string& area, std::vector<Subscriber>& out) {
    auto room = rooms.find(area);
    if (room == rooms.end()) return;
    for (std::uint64_t conn_id : room->second) {
        auto conn = connections.find(conn_id);
        if (conn == connections.end()) continue;
        // Both pointers lead to elements of node-based maps, which stay where they are when the
        // map grows; only erasing the entry ends them.
        out.push_back(Subscriber{&conn->second, conn_id, &dropped_lines_[conn_id]});
    }
}

std::optional<std::string> ConnectionManager::first_room_for_conn(std::uint64_t conn_id) const {
    auto mine = rooms_of.find(conn_id);
    if (mine == rooms_of.end() || mine->second.empty()) return std::nullopt;
    // The set is ordered, so its first element is the smallest name in byte order.
    return *mine->second.begin();
}

std::vector<DebugConnectionInfo> ConnectionManager::debug_connection_list() const {
    std::vector<DebugConnectionInfo> rows;
    rows.reserve(players.size());
    for (const auto& [conn_id, name] : players) {
        DebugConnectionInfo row;
        row.player_name = name;
        row.conn_id = conn_id;
        // Byte order, as the set keeps them.
        if (auto mine = rooms_of.find(conn_id); mine != rooms_of.end()) {
            row.subscribed_areas.assign(mine->second.begin(), mine->second.end());
        }
        rows.push_back(std::move(row));
    }
    // The players table has no order of its own, so rows are sorted once all are built; a player
    // in no room keeps an empty area list.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.conn_id < b.conn_id; });
    return rows;
}

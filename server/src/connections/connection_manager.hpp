#pragma once
// The game loop's table of connected clients: each registered connection's outbound queue, the
// area rooms that decide who receives an area's updates, and the player name bound by Connect.
// Only the game-loop task touches it. Everything it sends goes out without waiting: a full or
// closed queue drops the message with a line, so a slow client never holds up a tick.

#include "base/bounded_queue.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "base/outbound_memory.hpp"
#include "server_messages.hpp"
#include "utils/string_map.hpp"
#include "wire/encode.hpp"
#include "world/core/area_ids.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

// What a connection's writer sends: a message it encodes itself (direct replies), or bytes encoded
// once and shared by every subscriber of an area (the per-tick state updates).
using OutboundItem = std::variant<ServerMessage, SharedBytes>;
using OutboundSender = Sender<OutboundItem>;
using OutboundReceiver = Receiver<OutboundItem>;
using OutboundGate = Gate<OutboundItem>;
inline constexpr std::size_t kOutboundCapacity = 256;
// The memory a connection's queued messages may hold (base::limits::kOutboundBytesPerConnection).
inline constexpr std::size_t kOutboundMaxBytes = base::limits::kOutboundBytesPerConnection;
// Client messages of one connection that may be queued or executing at once. Their replies always
// find a place (see QueueLimits), so they may take the queue past its bounds by this many.
inline constexpr std::size_t kRequestWindow = 16;

// The memory an outbound item really holds, as allocated: a message's blocks, or the shared bytes
// (counted in full for every queue that holds them).
std::size_t outbound_weight(const OutboundItem& item);
// The limits of a connection's outbound queue: the capacity, the byte bound, the request window and
// the room kept for each reply; with an account, charged to the server's outbound memory.
QueueLimits<OutboundItem> outbound_limits(std::shared_ptr<OutboundMemory::Account> account = nullptr);

// The lines of one connection's dropped state updates, and whether it is among those the manager
// looks at for counts to report.
struct DroppedLines {
    logging::LineLimiter lines{base::limits::kLogLinesPerSecond};
    bool listed = false;
};

// One member of an area's room as the broadcast sends to it: the connection's queue, and the
// lines its dropped updates write (see ConnectionManager::drop_update).
struct Subscriber {
    OutboundSender* queue = nullptr;
    std::uint64_t conn_id = 0;
    DroppedLines* dropped = nullptr;
    friend bool operator==(const Subscriber&, const Subscriber&) = default;
};

struct ConnectionManager {
    using LineClock = logging::LineLimiter::Clock;

    // The tables below change through the functions that follow: the subscribers' lists kept for
    // the broadcast (subscribers) follow those calls, not writes made straight into the tables.
    std::unordered_map<std::uint64_t, OutboundSender> connections;
    // Rooms with at least one member. A room that loses its last member is removed: an empty room
    // behaves exactly as an absent one, and client-chosen names must not pile up.
    std::unordered_map<std::string, std::unordered_set<std::uint64_t>> rooms;
    // The same memberships seen from each connection (only connections in at least one room), so
    // that a connection's own rooms are found without walking every room: a disconnect costs the
    // rooms of that connection alone. At most base::limits::kMaxRoomsPerConnection rooms per connection.
    std::unordered_map<std::uint64_t, std::set<std::string, std::less<>>> rooms_of;
    std::unordered_map<std::uint64_t, std::string> players;

    // "[net] Connection {} registered"; replaces (and so closes) a queue already held under the id.
    void register_connection(std::uint64_t conn_id, OutboundSender sender);
    // "[net] Connection {} unregistered"; forgets the connection, its rooms and its player name, and
    // reports the state updates to it that were dropped without a line.
    void unregister_connection(std::uint64_t conn_id);
    // "[net] Connection {} joined room '{}'" every time, then adds the membership (once). A
    // connection already in base::limits::kMaxRoomsPerConnection other rooms joins nothing, no line is
    // written, and the result is false (the caller answers base::limits::kTooManyRooms).
    bool join_room(std::uint64_t conn_id, const std::string& area_id);
    // Whether join_room would succeed: the connection is a member already or has room for one more.
    bool can_join(std::uint64_t conn_id, std::string_view area_id) const;
    // Silent; absent rooms and non-members change nothing.
    void leave_room(std::uint64_t conn_id, const std::string& area_id);

    // Queues without waiting. Unknown id: dropped silently. Full or closed queue: dropped with
    // "[net] Failed to send to connection {}".
    void send_to(std::uint64_t conn_id, ServerMessage message);
    // The reply to the connection's own command: as send_to, but it may use the places kept for
    // replies, so that a client the reader has let in never loses the answer.
    void reply_to(std::uint64_t conn_id, ServerMessage message);
    // The connection's command has been executed: its place in the request window is free again;
    // unless the command was held (hold_reply), whose place stays taken until it is answered.
    void settle(std::uint64_t conn_id);
    // Called by a command while it executes: its reply comes later, through answer_held, and until
    // then it keeps its place in the connection's request window and the place kept for its reply.
    // A client that does not wait for such answers is thus slowed like one that does not read.
    void hold_reply(std::uint64_t conn_id);
    // The reply to a held command (reply_to), which frees its place in the request window. A
    // connection that has gone meanwhile is skipped.
    void answer_held(std::uint64_t conn_id, ServerMessage message);
    // A copy to every member of the room through send_to.
    void broadcast_to_room(const std::string& area_id, const ServerMessage& message);
    // Queues shared bytes without waiting; false when the connection is unknown, its queue full or
    // closed (the caller writes its own line).
    bool try_send_shared(std::uint64_t conn_id, const SharedBytes& bytes);

    // The registered members of the room of `area`, whose id in the world is `id`, in no given order
    // (the order the broadcast sends in): kept by id from one call to the next, so that a busy area's
    // subscribers are found without hashing its name. The world never gives an id to another area, so
    // a kept list serves its area for good; the manager serves one world's ids. A join or a leave of
    // the room changes the kept list by that member alone; the rooms of other connections cost
    // nothing. Valid until the next register, unregister, join or leave (calls for other areas leave
    // it be).
    //
    // The rooms themselves are by name: a client may subscribe to a name no area has (yet), and such a
    // name gets no id from it.
    const std::vector<Subscriber>& subscribers(AreaId id, const std::string& area);

    // A state update to `subscriber` was dropped (its queue full or closed) at `now`: "[net] Failed to
    // send state update to subscriber", at most base::limits::kLogLinesPerSecond a second per connection and
    // base::limits::kDroppedUpdateLinesPerSecond for all of them together;
    // the rest are counted, "[net] {} more state updates to conn {} dropped" once a second while it
    // lasts (report_dropped_updates) and once when the connection ends.
    void drop_update(const Subscriber& subscriber, LineClock::time_point now);
    // Once per broadcast: the counts of dropped updates of every second that has ended,
    // "[net] {} more state updates to conn {} dropped".
    void report_dropped_updates(LineClock::time_point now);

    // The first (in byte order) of the rooms the connection is in, or none.
    std::optional<std::string> first_room_for_conn(std::uint64_t conn_id) const;
    // One row per connection with a player name, sorted by connection id; each row's rooms sorted.
    std::vector<DebugConnectionInfo> debug_connection_list() const;

private:
    // The connection whose executing command was held: the settle after it is skipped.
    std::optional<std::uint64_t> holding_;

    // The dropped-update lines of each registered connection; a node map, so that the subscribers'
    // lists may point into it. `dropping_` lists the connections whose lines are not idle.
    std::unordered_map<std::uint64_t, DroppedLines> dropped_lines_;
    std::vector<std::uint64_t> dropping_;
    // The dropped-update lines of all connections together (their own limiters count what it holds back).
    logging::LineLimiter all_dropped_lines_{base::limits::kDroppedUpdateLinesPerSecond};

    // One area's subscribers as subscribers() last made them; a copy of the manager starts with none
    // (the queues are the original's).
    struct KeptRoom {
        bool made = false;  // false: made again at the next call
        std::vector<Subscriber> members;
    };
    struct KeptRooms {
        // By AreaId; a deque: growing it for a new id leaves the lists handed out before where they are.
        std::deque<KeptRoom> by_id;
        // The id of each area whose list was made, so that a change of that room alone marks its list
        // to be made again. Only names the world gave an id: bounded by the world's areas.
        StringMap<AreaId> id_of;
        KeptRooms() = default;
        KeptRooms(const KeptRooms&) {}
        KeptRooms& operator=(const KeptRooms&) {
            by_id.clear();
            id_of.clear();
            return *this;
        }
        KeptRooms(KeptRooms&&) = default;
        KeptRooms& operator=(KeptRooms&&) = default;
    };
    KeptRooms kept_rooms_;

    // The room's kept list, when one is made for it.
    KeptRoom* kept_room(const std::string& area_id);
    // The room's kept list, if any, is made again at its next use.
    void room_changed(const std::string& area_id);
    // The same for every room the connection is in.
    void rooms_of_changed(std::uint64_t conn_id);
    // Takes the connection out of the room's members; a room left empty is removed.
    void drop_member(const std::string& area_id, std::uint64_t conn_id);
    // The registered members of the room, looked up now and appended to `out`.
    void append_subscribers(const std::string& area, std::vector<Subscriber>& out);
};

#pragma once
// The game loop's table of connected clients: each registered connection's outbound queue, the
// area rooms that decide who receives an area's updates, and the player name bound by Connect.
// Only the game-loop task touches it. Everything it sends goes out without waiting: a full or
// closed queue drops the message with a line, so a slow client never holds up a tick.

#include "command_queue.hpp"
#include "limits.hpp"
#include "outbound_memory.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"

#include <cstddef>
#include <cstdint>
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
// The memory a connection's queued messages may hold (limits::kOutboundBytesPerConnection).
inline constexpr std::size_t kOutboundMaxBytes = limits::kOutboundBytesPerConnection;
// Client messages of one connection that may be queued or executing at once. Their replies always
// find a place (see QueueLimits), so they may take the queue past its bounds by this many.
inline constexpr std::size_t kRequestWindow = 16;

// The memory an outbound item really holds, as allocated: a message's blocks, or the shared bytes
// (counted in full for every queue that holds them).
std::size_t outbound_weight(const OutboundItem& item);
// The limits of a connection's outbound queue: the capacity, the byte bound, the request window and
// the room kept for each reply; with an account, charged to the server's outbound memory.
QueueLimits<OutboundItem> outbound_limits(std::shared_ptr<OutboundMemory::Account> account = nullptr);

struct ConnectionManager {
    // The tables below change through the functions that follow: the subscribers' lists kept for
    // the broadcast (subscribers) follow those calls, not writes made straight into the tables.
    std::unordered_map<std::uint64_t, OutboundSender> connections;
    // Rooms with at least one member. A room that loses its last member is removed: an empty room
    // behaves exactly as an absent one, and client-chosen names must not pile up.
    std::unordered_map<std::string, std::unordered_set<std::uint64_t>> rooms;
    // The same memberships seen from each connection (only connections in at least one room), so
    // that a connection's own rooms are found without walking every room: a disconnect costs the
    // rooms of that connection alone. At most limits::kMaxRoomsPerConnection rooms per connection.
    std::unordered_map<std::uint64_t, std::set<std::string, std::less<>>> rooms_of;
    std::unordered_map<std::uint64_t, std::string> players;

    // "[net] Connection {} registered"; replaces (and so closes) a queue already held under the id.
    void register_connection(std::uint64_t conn_id, OutboundSender sender);
    // "[net] Connection {} unregistered"; forgets the connection, its rooms and its player name.
    void unregister_connection(std::uint64_t conn_id);
    // "[net] Connection {} joined room '{}'" every time, then adds the membership (once). A
    // connection already in limits::kMaxRoomsPerConnection other rooms joins nothing, no line is
    // written, and the result is false (the caller answers limits::kTooManyRooms).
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

    // The queues of the registered members of `area`'s room, in the order its set lists them (the
    // order the broadcast sends in), for an area the world numbers `number` (AreaNumbers): kept by
    // number from one call to the next, so that a busy area's subscribers are found without hashing
    // its name, and made again after any register, unregister, join or leave. Valid until the next
    // of those.
    const std::vector<OutboundSender*>& subscribers(std::uint32_t number, const std::string& area);
    // The same queues of any area, looked up now and appended to `out`.
    void append_subscribers(const std::string& area, std::vector<OutboundSender*>& out);

    // The first (in byte order) of the rooms the connection is in, or none.
    std::optional<std::string> first_room_for_conn(std::uint64_t conn_id) const;
    // One row per connection with a player name, sorted by connection id; each row's rooms sorted.
    std::vector<DebugConnectionInfo> debug_connection_list() const;

private:
    // The connection whose executing command was held: the settle after it is skipped.
    std::optional<std::uint64_t> holding_;

    // One area number's subscribers as subscribers() last made them, for the memberships as they
    // stood at `version`; a copy of the manager starts with none (the queues are the original's).
    struct KeptRoom {
        std::string area;
        std::uint64_t version = 0;  // 0: not made
        std::vector<OutboundSender*> queues;
    };
    struct KeptRooms {
        std::vector<KeptRoom> by_number;
        KeptRooms() = default;
        KeptRooms(const KeptRooms&) {}
        KeptRooms& operator=(const KeptRooms&) {
            by_number.clear();
            return *this;
        }
        KeptRooms(KeptRooms&&) = default;
        KeptRooms& operator=(KeptRooms&&) = default;
    };
    KeptRooms kept_rooms_;
    // Moves on with every change of the connections or the rooms: every kept list is stale then.
    std::uint64_t rooms_version_ = 1;

    // Takes the connection out of the room's members; a room left empty is removed.
    void drop_member(const std::string& area_id, std::uint64_t conn_id);
};

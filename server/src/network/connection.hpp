#pragma once
// The connection task of one accepted socket: the WebSocket handshake, then reading and decoding
// client messages into commands for the game loop. It starts the connection's writer task once the
// game loop has the connection's outbound queue. Both tasks run on the socket's strand and share
// nothing with the game loop but the command queue and the outbound queue.

#include "loop/game_command.hpp"
#include "base/memory_budget.hpp"
#include "base/outbound_memory.hpp"
#include "network/address_limit.hpp"
#include "network/time_limits.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace network {

using tcp = boost::asio::ip::tcp;

// What all the connections of a server draw on together. Made once by main and handed to the accept
// loop, which hands it to every connection; it must outlive them all (the runtime that runs them).
struct Budgets {
    Budgets();
    Budgets(const Budgets&) = delete;
    Budgets& operator=(const Budgets&) = delete;

    // The memory all connections' client messages may take together while they arrive, while they
    // are decoded and while they wait for the game loop (base::limits::kDecodeBudgetBytes, with its reserve
    // for small messages and each connection's share). A connection charges a message's bytes as
    // they arrive and its decoding share before decoding it; the command then holds what it really
    // holds (decoded_bytes) until the game loop has handled the message.
    MemoryBudget decoding;
    // The memory that messages queued for clients may hold together (base::limits::kOutboundBytesServer).
    OutboundMemory outbound;
    // The connections open from each client address (base::limits::kMaxConnectionsPerAddress).
    AddressLimit per_address;
    // Accepted sockets not yet closed.
    std::atomic<std::size_t> open_connections{0};
    // Connections ended since memory was last given back to the system.
    std::atomic<std::size_t> closed_since_trim{0};
};

// Starts the connection task of an accepted socket on the socket's strand, and counts the socket
// as open in `budgets` (and holds `place`, its address's) until both of its tasks have let go of it.
// An ordinary function, so that the coroutine's temporaries stay out of the accept loop's frame.
void start_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id, loop::CommandSender commands,
                      Budgets& budgets, ConnectionLimits time_limits = {}, AddressPlace place = nullptr);

// Runs for ever: once per kTrimPeriod, if sockets have closed since the last time (whether or not
// their handshake was done), gives the
// memory they freed back to the system (the allocator keeps freed small blocks in its heaps
// otherwise, and a burst of closes would leave the process's resident memory high for good).
boost::asio::awaitable<void> return_freed_memory(Budgets& budgets);

// The share of a message of `bytes`: the most its decoded form (with the command around it) can
// come to.
std::size_t decoding_share(std::size_t bytes);

// What a decoded message, with the command around it, really holds.
std::size_t decoded_bytes(const ClientMessage& message);

}  // namespace network

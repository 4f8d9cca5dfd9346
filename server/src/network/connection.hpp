#pragma once
// The connection task of one accepted socket: the WebSocket handshake, then reading and decoding
// client messages into commands for the game loop. It starts the connection's writer task once the
// game loop has the connection's outbound queue. Both tasks run on the socket's strand and share
// nothing with the game loop but the command queue and the outbound queue.

#include "game_command.hpp"
#include "memory_budget.hpp"
#include "outbound_memory.hpp"
#include "network/address_limit.hpp"
#include "network/time_limits.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace network {

using tcp = boost::asio::ip::tcp;

// Starts the connection task of an accepted socket on the socket's strand, and counts the socket
// as open (and holds `place`, its address's) until both of its tasks have let go of it. An ordinary
// function, so that the coroutine's temporaries stay out of the accept loop's frame.
void start_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id, server::CommandSender commands,
                      ConnectionLimits time_limits = {}, AddressPlace place = nullptr);

// Accepted sockets not yet closed.
std::size_t open_connections();

// Runs for ever: once per kTrimPeriod, if sockets have closed since the last time (whether or not
// their handshake was done), gives the
// memory they freed back to the system (the allocator keeps freed small blocks in its heaps
// otherwise, and a burst of closes would leave the process's resident memory high for good).
boost::asio::awaitable<void> return_freed_memory();

// The memory all connections' client messages may take together while they arrive, while they are
// decoded and while they wait for the game loop (limits::kDecodeBudgetBytes, with its reserve for
// small messages and each connection's share). A connection charges a message's bytes as they
// arrive and its decoding share before decoding it; the command then holds what it really holds
// (decoded_bytes) until the game loop has handled the message.
MemoryBudget& decoding_budget();

// The memory that messages queued for clients may hold together (limits::kOutboundBytesServer).
OutboundMemory& outbound_memory();

// The share of a message of `bytes`: the most its decoded form (with the command around it) can
// come to.
std::size_t decoding_share(std::size_t bytes);

// What a decoded message, with the command around it, really holds.
std::size_t decoded_bytes(const ClientMessage& message);

}  // namespace network

#pragma once
// The connection task of one accepted socket: the WebSocket handshake, then reading and decoding
// client messages into commands for the game loop. It starts the connection's writer task once the
// game loop has the connection's outbound queue. Both tasks run on the socket's strand and share
// nothing with the game loop but the command queue and the outbound queue.

#include "game_command.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace network {

using tcp = boost::asio::ip::tcp;

inline constexpr std::size_t kMaxMessageBytes = 64u * 1024 * 1024;

// Starts the connection task of an accepted socket on the socket's strand, and counts the socket
// as open until both of its tasks have let go of it. An ordinary function, so that the coroutine's
// temporaries stay out of the accept loop's frame.
void start_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id, server::CommandSender commands);

// Accepted sockets not yet closed.
std::size_t open_connections();

}  // namespace network

#pragma once
// The network side of the server: the TCP listener and its accept loop, and for every accepted
// socket a connection task (WebSocket handshake, reading and decoding client messages) and a
// writer task (encoding and sending the server's messages). Both tasks of a connection run on its
// strand; they share nothing with the game loop but the command queue and the connection's
// outbound queue.
//
// Asio and Beast are included only here and in main.

#include "command_queue.hpp"
#include "game_loop.hpp"
#include "result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace network {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

inline constexpr std::uint16_t kPort = 8080;
inline constexpr std::size_t kMaxMessageBytes = 64u * 1024 * 1024;
// A client that has not finished its opening handshake by then is dropped.
inline constexpr std::chrono::seconds kHandshakeTimeout{30};
// Pause after a failed accept that the process can recover from (out of file descriptors, ...).
inline constexpr std::chrono::milliseconds kAcceptRetryPause{100};

// "a.b.c.d:port".
std::string peer_text(const tcp::endpoint& peer);

// A listener on 0.0.0.0:`port` (address reuse on, backlog 128), or the system's error text.
Result<tcp::acceptor> bind_listener(asio::io_context& ioc, std::uint16_t port);

// Descriptors kept free for everything that is not a client connection (save files, the data
// directory, the runtime's own): the accept loop holds at most the descriptor limit minus this
// many connections open, and leaves further clients waiting in the listen backlog.
inline constexpr std::size_t kReservedDescriptors = 64;

// How many connections may be open at once under the process's descriptor limit.
std::size_t connection_capacity();

// True for accept errors that concern one connection or a passing shortage (file descriptors,
// buffers, an aborted connection), after which accepting can go on.
bool is_transient_accept_error(const boost::system::error_code& ec);

// Accepts connections until the listening socket itself fails; then gives the error's text.
// Connection ids count from 0, one per accepted socket. While `max_open` connections are open it
// stops accepting until one closes.
asio::awaitable<std::string> accept_loop(asio::io_context& ioc, tcp::acceptor& acceptor,
                                         server::CommandSender commands, std::size_t max_open);

// The connection task of one accepted socket.
asio::awaitable<void> handle_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id,
                                        server::CommandSender commands);

// Drives the game loop: one tick, then the pause it asks for, forever.
asio::awaitable<void> run_game_loop(server::GameLoop loop);

}  // namespace network

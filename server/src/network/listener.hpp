#pragma once
// The TCP listener and its accept loop. Every accepted socket gets its connection task
// (network/connection.hpp).
//
// Asio and Beast are included only in network/ and in main.

#include "loop/game_command.hpp"
#include "network/connection.hpp"
#include "network/time_limits.hpp"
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
// Connection ids count from 0, one per connection started. While `max_open` connections are open it
// stops accepting until one closes. A socket from an address that holds base::limits::kMaxConnectionsPerAddress
// connections already (`budgets.per_address`) is closed at once and gets no id. Every connection
// draws on `budgets` and is held to `time_limits`.
asio::awaitable<std::string> accept_loop(asio::io_context& ioc, tcp::acceptor& acceptor,
                                         loop::CommandSender commands, std::size_t max_open, Budgets& budgets,
                                         ConnectionLimits time_limits = {});

}  // namespace network

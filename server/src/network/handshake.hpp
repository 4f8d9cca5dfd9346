#pragma once
// The opening WebSocket handshake of a connection. A unit of its own: the HTTP upgrade it
// instantiates is the slowest part of the network code to compile.

#include "network/websocket.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>

namespace network {

// A client that has not finished its opening handshake by then is dropped.
inline constexpr std::chrono::seconds kHandshakeTimeout{30};

// Answers the client's upgrade request within kHandshakeTimeout; `ec` tells how it went. The
// stream must outlive the wait.
boost::asio::awaitable<void> accept_handshake(Ws& ws, boost::system::error_code& ec);

}  // namespace network

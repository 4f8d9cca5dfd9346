#pragma once
// The opening WebSocket handshake of a connection. A unit of its own: the HTTP upgrade it
// instantiates is the slowest part of the network code to compile.

#include "network/websocket.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>

namespace network {

// Answers the client's upgrade request within `limit` (kHandshakeTimeout); `ec` tells how it
// went. The stream must outlive the wait.
boost::asio::awaitable<void> accept_handshake(Ws& ws, std::chrono::milliseconds limit, boost::system::error_code& ec);

}  // namespace network

#pragma once
// The WebSocket stream of one connection, shared by its reader and its writer.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace network {

using Ws = boost::beast::websocket::stream<boost::beast::tcp_stream>;

}  // namespace network

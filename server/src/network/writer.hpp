#pragma once
// The writer task of a connection: it sends every item of the connection's outbound queue as one
// binary WebSocket message, until the queue closes or a send fails.

#include "connections/connection_manager.hpp"
#include "network/watchdog.hpp"
#include "network/websocket.hpp"

#include <memory>

namespace network {

// Starts the writer task on the stream's strand; it tells `watch` when it ends.
void start_writer(std::shared_ptr<Ws> ws, OutboundReceiver rx, std::shared_ptr<ConnectionWatch> watch);

}  // namespace network

#pragma once
// Execution of one client command for one connection, inside the game loop. Every command runs in
// the same frame: the connection's player id is looked up from its binding (the empty text when it
// has not sent Connect), the variant selects the handler, a failure goes back to the requester
// alone as ServerMessage::Error, and a success reply, if any, goes to the requester alone.

#include "client_messages.hpp"
#include "connection_manager.hpp"

#include <cstdint>

struct GameWorld;

namespace commands {

void process_message(std::uint64_t conn_id, const ClientMessage& message, GameWorld& world,
                     ConnectionManager& connections);

}  // namespace commands

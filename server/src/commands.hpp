#pragma once
// Execution of one client command for one connection, inside the game loop. Every command runs in
// the same frame: the connection's player id is looked up from its binding (the empty text when it
// has not sent Connect), the variant selects the handler, a failure goes back to the requester
// alone as ServerMessage::Error, and a success reply, if any, goes to the requester alone. Changes
// to entities reach subscribers through the state updates at the end of the tick.

#include "client_messages.hpp"
#include "connection_manager.hpp"
#include "result.hpp"
#include "server_messages.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct GameWorld;
struct Carte;

namespace commands {

void process_message(std::uint64_t conn_id, const ClientMessage& message, GameWorld& world,
                     ConnectionManager& connections);

// The area a placing command works in: a known map that the connection has joined, or for the
// empty text the player's home area. Otherwise the text sent back to the client.
Result<std::string> resolve_build_area(const GameWorld& world, const ConnectionManager& connections,
                                       std::uint64_t conn_id, const std::string& player_id,
                                       const std::string& area_id);

// Drops every control character (U+0000-U+001F, U+007F-U+009F).
std::string strip_control_chars(std::string_view text);

// The display name RenameOwnedMap stores: control characters dropped, runs of white space joined to
// one blank (none at the ends), cut to 30 characters. Empty when nothing is left.
std::string clean_map_name(std::string_view requested);

// The AreaState of a known map: the requested id, the given entity views, a copy of the grid, the
// map's size, display name (as stored) and owner, and the running tick.
ServerMessage area_state_reply(const GameWorld& world, std::string_view area_id, const Carte& map,
                               std::vector<SerializedEntity> entities);

// The client view of every pawn whose Owner is exactly `player_id`, in the store's query order,
// whatever its area.
std::vector<SerializedEntity> collect_my_colonists(const GameWorld& world, std::string_view player_id);

}  // namespace commands

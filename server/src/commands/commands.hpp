#pragma once
// Execution of one client command for one connection, inside the game loop. Every command runs in
// the same frame: the connection's player id is looked up from its binding (the empty text when it
// has not sent Connect), the variant selects the handler, a failure goes back to the requester
// alone as ServerMessage::Error, and a success reply, if any, goes to the requester alone. Changes
// to entities reach subscribers through the state updates at the end of the tick.
//
// The handlers live one family to a file (session, editing, workshops, factions, portals, admin, save),
// each family's header declaring its `handle` overloads; dispatch checks at compile time that every
// client command has a handler. The frame and the helpers several families share are in
// commands/frame.cpp.

#include "client_messages.hpp"
#include "connections/connection_manager.hpp"
#include "result.hpp"
#include "server_messages.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

#include <boost/describe/enum.hpp>
#include <fmt/format.h>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Carte;

namespace base::metrics {
struct MetricsState;
}

namespace commands {

class SaveService;

// Runs one command of `conn_id`; a SaveGame goes to `saves`, the debug query reads `metrics`.
void process_message(std::uint64_t conn_id, const ClientMessage& message, GameWorld& world,
                     ConnectionManager& connections, SaveService& saves, base::metrics::MetricsState& metrics);

// Who may act on an entity that a command names.
enum class OwnerTest : std::uint8_t {
    Owner,             // only the player its Owner id names
    OwnerOrUnowned,    // that player, or anyone when it has no Owner
    Anyone,            // no test
};

// What an entity command requires of the entity it names, tested in this order; the first test
// that fails sends its text to the requester, and the command stops there.
struct EntityGuard {
    // No entity has the id.
    std::string_view not_found = "Entity not found";
    // When set, a test of what the entity is, made before its owner is looked at.
    bool (*is_kind)(const GameWorld&, EntityHandle) = nullptr;
    std::string_view not_kind = {};
    // The owner test failed.
    OwnerTest owner = OwnerTest::Owner;
    std::string_view not_owned = {};
};

// What one handler sees: who asks, the two things it may change, and the server's saves.
struct Frame {
    std::uint64_t conn_id;
    bool connected;
    std::string player_id;
    GameWorld& world;
    ConnectionManager& connections;
    SaveService& saves;
    base::metrics::MetricsState& metrics;

    void reply(ServerMessage message) { connections.reply_to(conn_id, std::move(message)); }
    void error(std::string text) { reply(ServerMessage::Error{std::move(text)}); }

    // The entity `entity_id` names when it passes `guard`; otherwise none, the failing test's text
    // sent.
    std::optional<EntityHandle> entity(std::string_view entity_id, const EntityGuard& guard);
    // The area a placing command works in (`resolve_build_area`); otherwise none, the reason sent.
    // An area id too long for any map is refused first.
    std::optional<std::string> build_area(const std::string& area_id);
    // True when `text` has at most `most` characters; otherwise "{what} is too long (at most {most}
    // characters)" is sent.
    bool text_fits(std::string_view text, std::string_view what, std::size_t most);
    // text_fits for an area id (base::limits::kMaxNameChars).
    bool area_id_fits(std::string_view area_id);
    // The map `area_id` names; otherwise null, "Area '{}' not found" sent.
    const Carte* known_map(std::string_view area_id);
    // Puts the connection into the area's room; when it is in as many rooms as it may be, the
    // refusal is sent and the result is false.
    bool join_room(const std::string& area_id);
};

// The text a client reads for one outcome of a world operation. A family keeps one table of them
// per outcome type, one entry for each value in the order of the values (see covers_every_outcome).
// A text with "{0}", "{1}"... takes the values the family passes for that outcome type.
template <class Outcome>
struct OutcomeText {
    Outcome outcome;
    std::string_view text;
};

// True when the table holds exactly one entry for every value of the outcome type (described with
// BOOST_DESCRIBE_ENUM, numbered from 0), entry i for value i: a family asserts it at compile time,
// so an outcome added to the world without its text stops the build.
template <class Outcome, std::size_t N>
consteval bool covers_every_outcome(const std::array<OutcomeText<Outcome>, N>& table) {
    using Values = boost::describe::describe_enumerators<Outcome>;
    if (N != boost::mp11::mp_size<Values>::value) return false;
    bool numbered = true;
    boost::mp11::mp_for_each<Values>([&](auto value) { numbered = numbered && static_cast<std::size_t>(value.value) < N; });
    for (std::size_t i = 0; i < N; ++i) numbered = numbered && static_cast<std::size_t>(table[i].outcome) == i;
    return numbered && !table.empty();
}

// The table's text for the outcome.
template <class Outcome, std::size_t N>
constexpr std::string_view text_of(const std::array<OutcomeText<Outcome>, N>& table, Outcome outcome) {
    return table[static_cast<std::size_t>(outcome)].text;
}

// The table's text for the outcome, its "{0}", "{1}"... replaced by `values`.
template <class Outcome, std::size_t N, class... Values>
std::string text_with(const std::array<OutcomeText<Outcome>, N>& table, Outcome outcome, const Values&... values) {
    return fmt::format(fmt::runtime(text_of(table, outcome)), values...);
}

// The refusal of a new island in a world without room for one (world::init::room_for_island), whichever
// command asked for it.
inline constexpr std::string_view kWorldFull = "The world is full (at most 2000 islands)";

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

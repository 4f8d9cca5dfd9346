#include "commands/commands.hpp"

#include "commands/admin.hpp"
#include "commands/editing.hpp"
#include "commands/factions.hpp"
#include "commands/portals.hpp"
#include "commands/save.hpp"
#include "commands/session.hpp"
#include "commands/workshops.hpp"
#include "world/core/game_world.hpp"

#include <boost/mp11/algorithm.hpp>

#include <string>
#include <type_traits>
#include <variant>

namespace commands {

namespace {

template <class T>
concept Handled = requires(Frame& f, const T& m) { handle(f, m); };

// A command added to the message catalogue without a handler, or a handler written for the wrong
// record, stops the build here.
template <class T>
using IsHandled = std::bool_constant<Handled<T>>;
static_assert(boost::mp11::mp_all_of<ClientMessage::Value, IsHandled>::value, "client command without a handler");

}  // namespace

void process_message(std::uint64_t conn_id, const ClientMessage& message, GameWorld& world,
                     ConnectionManager& connections, SaveService& saves, base::metrics::MetricsState& metrics) {
    Frame frame{conn_id, false, std::string(), world, connections, saves, metrics};
    if (auto it = connections.players.find(conn_id); it != connections.players.end()) {
        frame.connected = true;
        frame.player_id = it->second;
    }
    std::visit([&](const auto& m) { handle(frame, m); }, message.value);
}

}  // namespace commands

#include "commands/commands.hpp"

#include "commands/admin.hpp"
#include "commands/editing.hpp"
#include "commands/factions.hpp"
#include "commands/portals.hpp"
#include "commands/save.hpp"
#include "commands/session.hpp"
#include "commands/workshops.hpp"
#include "limits.hpp"
#include "world/faction.hpp"
#include "world/game_world.hpp"

#include <boost/mp11/algorithm.hpp>

#include <string>
#include <string_view>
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

bool owner_passes(const Frame& f, EntityHandle e, OwnerTest test) {
    if (test == OwnerTest::Anyone) return true;
    auto owner = faction::owner_id_of(f.world, e);
    if (!owner) return test == OwnerTest::OwnerOrUnowned;
    return *owner == f.player_id;
}

}  // namespace

std::optional<EntityHandle> Frame::entity(std::string_view entity_id, const EntityGuard& guard) {
    auto found = world.entity_by_id(entity_id);
    if (!found) {
        error(std::string(guard.not_found));
        return std::nullopt;
    }
    if (guard.is_kind && !guard.is_kind(world, *found)) {
        error(std::string(guard.not_kind));
        return std::nullopt;
    }
    if (!owner_passes(*this, *found, guard.owner)) {
        error(std::string(guard.not_owned));
        return std::nullopt;
    }
    return found;
}

std::optional<std::string> Frame::build_area(const std::string& area_id) {
    if (!area_id_fits(area_id)) return std::nullopt;
    auto area = resolve_build_area(world, connections, conn_id, player_id, area_id);
    if (!area.ok()) {
        error(area.take_error());
        return std::nullopt;
    }
    return std::move(area).value();
}

bool Frame::text_fits(std::string_view text, std::string_view what, std::size_t most) {
    if (!limits::too_long(text, most)) return true;
    error(limits::too_long_text(what, most));
    return false;
}

bool Frame::area_id_fits(std::string_view area_id) { return text_fits(area_id, "Area id", limits::kMaxNameChars); }

bool Frame::join_room(const std::string& area_id) {
    if (connections.join_room(conn_id, area_id)) return true;
    error(std::string(limits::kTooManyRooms));
    return false;
}

const Carte* Frame::known_map(std::string_view area_id) {
    const Carte* map = world.cartographer.get_map(area_id);
    if (!map) error("Area '" + std::string(area_id) + "' not found");
    return map;
}

void process_message(std::uint64_t conn_id, const ClientMessage& message, GameWorld& world,
                     ConnectionManager& connections, SaveService& saves) {
    Frame frame{conn_id, false, std::string(), world, connections, saves};
    if (auto it = connections.players.find(conn_id); it != connections.players.end()) {
        frame.connected = true;
        frame.player_id = it->second;
    }
    std::visit([&](const auto& m) { handle(frame, m); }, message.value);
}

}  // namespace commands

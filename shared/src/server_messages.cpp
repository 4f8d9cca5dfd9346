#include "server_messages.hpp"

#include <type_traits>
#include <utility>

#include "components/buildings.hpp"
#include "components/place.hpp"
#include "serialized_entity.hpp"

// A message moves without throwing, as each of its variants does, so that a queue of them grows by
// moving.
static_assert(std::is_nothrow_move_constructible_v<ServerMessage::variant_type>);
static_assert(std::is_nothrow_move_assignable_v<ServerMessage::variant_type>);

ServerMessage::ServerMessage() : value(Pong{}) {}
ServerMessage::ServerMessage(Welcome v) : value(std::move(v)) {}
ServerMessage::ServerMessage(Pong v) : value(std::move(v)) {}
ServerMessage::ServerMessage(Ok v) : value(std::move(v)) {}
ServerMessage::ServerMessage(Error v) : value(std::move(v)) {}
ServerMessage::ServerMessage(AreaState v) : value(std::move(v)) {}
ServerMessage::ServerMessage(StateUpdate v) : value(std::move(v)) {}
ServerMessage::ServerMessage(PlayerInitialized v) : value(std::move(v)) {}
ServerMessage::ServerMessage(PlayerStatus v) : value(std::move(v)) {}
ServerMessage::ServerMessage(BuildableList v) : value(std::move(v)) {}
ServerMessage::ServerMessage(PlantableList v) : value(std::move(v)) {}
ServerMessage::ServerMessage(RecipeList v) : value(std::move(v)) {}
ServerMessage::ServerMessage(MyColonists v) : value(std::move(v)) {}
ServerMessage::ServerMessage(MyFactionGoals v) : value(std::move(v)) {}
ServerMessage::ServerMessage(PortalList v) : value(std::move(v)) {}
ServerMessage::ServerMessage(DebugWorldMeta v) : value(std::move(v)) {}
ServerMessage::ServerMessage(SaveComplete v) : value(std::move(v)) {}
ServerMessage::ServerMessage(WorldClock v) : value(std::move(v)) {}
ServerMessage::ServerMessage(MapMetaUpdated v) : value(std::move(v)) {}
ServerMessage::ServerMessage(const ServerMessage&) = default;
ServerMessage::ServerMessage(ServerMessage&&) noexcept = default;
ServerMessage& ServerMessage::operator=(const ServerMessage&) = default;
ServerMessage& ServerMessage::operator=(ServerMessage&&) noexcept = default;
ServerMessage::~ServerMessage() = default;

bool operator==(const ServerMessage& a, const ServerMessage& b) { return a.value == b.value; }

std::string_view ServerMessage::name() const {
    return std::visit([](const auto& v) -> std::string_view { return std::remove_cvref_t<decltype(v)>::variant_name; },
                      value);
}

std::string_view DeltaKind::name() const {
    return std::visit([](const auto& v) -> std::string_view { return std::remove_cvref_t<decltype(v)>::variant_name; },
                      value);
}

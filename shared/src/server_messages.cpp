/*
 * Defines the members of ServerMessage that need the contents of its variants as complete types,
 * which is why the component headers are included here. The defaulted copies, moves and destructor
 * leave the work to the variant.
 */
#include "server_messages.hpp"

#include <type_traits>
#include <utility>

#include "components/buildings.hpp"
#include "components/enums.hpp"
#include "components/place.hpp"
#include "serialized_entity.hpp"

// A message moves without throwing, as each of its variants does, so that a queue of them grows by
// moving.
static_assert(std::is_nothrow_move_constructible_v<ServerMessage::variant_type>);
static_assert(std::is_nothrow_move_assignable_v<ServerMessage::variant_type>);

ServerMessage::ServerMessage() : value(Pong{}) {}
#define VOSKEL_SERVER_MESSAGE_FROM(V) \
    ServerMessage::ServerMessage(V v) : value(std::move(v)) {}
// For Pong this makes a constructor that takes a Pong by value and moves it into the variant.
VOSKEL_SERVER_MESSAGE_VARIANTS(VOSKEL_SERVER_MESSAGE_FROM)
#undef VOSKEL_SERVER_MESSAGE_FROM
ServerMessage::ServerMessage(const ServerMessage&) = default;
ServerMessage::ServerMessage(ServerMessage&&) noexcept = default;
ServerMessage& ServerMessage::operator=(const ServerMessage&) = default;
ServerMessage& ServerMessage::operator=(ServerMessage&&) noexcept = default;
ServerMessage::~ServerMessage() = default;

// Messages of different variants are unequal; within one variant the fields decide.
bool operator==(const ServerMessage& a, const ServerMessage& b) { return a.value == b.value; }

std::string_view ServerMessage::name() const { return variant_name_of(value); }

std::string_view DeltaKind::name() const { return variant_name_of(value); }

#pragma once
// Connection and player commands: binding a player name, rooms, area states, the new player's island,
// the player's colonists and moving one of them.

#include "commands/commands.hpp"
#include "world/actions.hpp"

#include <string>

namespace commands {

void handle(Frame& f, const ClientMessage::Connect& m);
void handle(Frame& f, const ClientMessage::Ping& m);
void handle(Frame& f, const ClientMessage::SubscribeToArea& m);
void handle(Frame& f, const ClientMessage::UnsubscribeFromArea& m);
void handle(Frame& f, const ClientMessage::FetchAreaState& m);
void handle(Frame& f, const ClientMessage::GoToArea& m);
void handle(Frame& f, const ClientMessage::CheckPlayer& m);
void handle(Frame& f, const ClientMessage::InitializeNewPlayer& m);
void handle(Frame& f, const ClientMessage::GetMyColonists& m);
void handle(Frame& f, const ClientMessage::Move& m);

// The text the requester reads when InitializeNewPlayer embarks nobody.
std::string embark_refusal_text(world::actions::EmbarkRefusal refusal);

}  // namespace commands

#pragma once
// Faction and debug commands: a player's faction goals, and spawning a goblin or a whole NPC faction.

#include "commands/commands.hpp"

namespace commands {

void handle(Frame& f, const ClientMessage::DebugSpawnGoblin& m);
void handle(Frame& f, const ClientMessage::DebugSpawnFaction& m);
void handle(Frame& f, const ClientMessage::AddFactionGoal& m);
void handle(Frame& f, const ClientMessage::RemoveFactionGoal& m);
void handle(Frame& f, const ClientMessage::GetMyFactionGoals& m);

}  // namespace commands

#pragma once
// Faction and debug commands: a player's faction goals, and spawning a goblin or a whole NPC faction.

#include "commands/commands.hpp"
#include "world/actions.hpp"

#include <string>
#include <string_view>

namespace commands {

void handle(Frame& f, const ClientMessage::DebugSpawnGoblin& m);
void handle(Frame& f, const ClientMessage::DebugSpawnFaction& m);
void handle(Frame& f, const ClientMessage::AddFactionGoal& m);
void handle(Frame& f, const ClientMessage::RemoveFactionGoal& m);
void handle(Frame& f, const ClientMessage::GetMyFactionGoals& m);

// The text the requester reads when a goal is not added to or removed from the area.
std::string goal_refusal_text(world::actions::GoalRefusal refusal, std::string_view goal, std::string_view area);

}  // namespace commands

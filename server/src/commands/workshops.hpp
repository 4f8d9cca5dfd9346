#pragma once
// Catalogue and workshop commands: what can be built, planted and crafted, the recipe queue, a
// workshop's pickup radius and a colonist's work preferences.

#include "commands/commands.hpp"

namespace commands {

void handle(Frame& f, const ClientMessage::GetBuildables& m);
void handle(Frame& f, const ClientMessage::GetPlantables& m);
void handle(Frame& f, const ClientMessage::GetRecipes& m);
void handle(Frame& f, const ClientMessage::QueueRecipe& m);
void handle(Frame& f, const ClientMessage::SetWorkPreferences& m);
void handle(Frame& f, const ClientMessage::UpdateWorkshopRadius& m);

}  // namespace commands

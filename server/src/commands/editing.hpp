#pragma once
// World-editing commands: marking single entities for work or leisure, placing zones, blueprints and
// planting sites, taking such things away again and releasing suspended work.

#include "commands/commands.hpp"
#include "world/actions.hpp"
#include "world/construction.hpp"

#include <string>
#include <string_view>

namespace commands {

void handle(Frame& f, const ClientMessage::CreateDesignation& m);
void handle(Frame& f, const ClientMessage::TagLeisure& m);
void handle(Frame& f, const ClientMessage::UntagLeisure& m);
void handle(Frame& f, const ClientMessage::CreateZone& m);
void handle(Frame& f, const ClientMessage::CreateConstruction& m);
void handle(Frame& f, const ClientMessage::CreatePlanting& m);
void handle(Frame& f, const ClientMessage::CancelConstruction& m);
void handle(Frame& f, const ClientMessage::CancelPlanting& m);
void handle(Frame& f, const ClientMessage::RemoveZone& m);
void handle(Frame& f, const ClientMessage::ResumeSuspendedWork& m);

// The texts the requester reads when a planting site or a blueprint of the type asked for is refused.
std::string plant_refusal_text(world::actions::PlantRefusal refusal, std::string_view plant);
std::string blueprint_refusal_text(const world::construction::Refusal& refusal, std::string_view building);

}  // namespace commands

#pragma once
// World-editing commands: marking single entities for work or leisure, placing zones, blueprints and
// planting sites, taking such things away again and releasing suspended work.

#include "commands/commands.hpp"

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

}  // namespace commands

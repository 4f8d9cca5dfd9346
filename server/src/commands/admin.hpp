#pragma once
// Commands about the server as a whole or a map's name: the debug snapshot of the server's state, and
// the renaming of a map by its owner.

#include "commands/commands.hpp"

namespace commands {

void handle(Frame& f, const ClientMessage::GetDebugWorldMeta& m);
void handle(Frame& f, const ClientMessage::RenameOwnedMap& m);

}  // namespace commands

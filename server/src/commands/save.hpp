#pragma once
// SaveGame: the whole world written into a new file of the save folder, on any connection's request.

#include "commands/commands.hpp"

namespace commands {

// Replies SaveComplete and logs "[save] World saved to {path} ({bytes} bytes)"; on any failure
// (of the host, the clock or the file system) replies "Save failed: {reason}" and logs it. The world
// is unchanged either way, and the game goes on.
void handle(Frame& f, const ClientMessage::SaveGame& m);

}  // namespace commands

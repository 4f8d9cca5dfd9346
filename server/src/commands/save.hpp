#pragma once
// SaveGame: the whole world written into a new file of the save folder, on any connection's request.
//
// The command builds the document (the world as it stands between the commands before and after it)
// and hands it to the save writer; the file is written off the game loop, and the requester is
// answered at the start of the first tick after the write has finished.

#include "commands/commands.hpp"

namespace commands {

// A failure to find the save folder or to read the clock is answered at once; otherwise the save is
// started and answered by `deliver_finished_saves`.
void handle(Frame& f, const ClientMessage::SaveGame& m);

// For each save written since the last call: to its requester SaveComplete, with the line
// "[save] World saved to {path} ({bytes} bytes)", or "Save failed: {reason}", with a "[save]" line
// too. A requester that has gone meanwhile is not told. The world is unchanged either way.
void deliver_finished_saves(ConnectionManager& connections);

}  // namespace commands

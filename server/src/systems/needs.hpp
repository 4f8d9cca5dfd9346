#pragma once
#include "world/core/fwd.hpp"
// The step "needs": every need handler (hunger, tiredness, mood) acts once per tick on every pawn.

namespace systems::needs {

// Emits "needs_tick" for every pawn, in query order, but for one that waits for removal.
void needs_system(GameWorld& world);

}  // namespace systems::needs

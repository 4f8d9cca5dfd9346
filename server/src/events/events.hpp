#pragma once
// The behaviour modules' registration: the event kinds, payloads and the handler table themselves are
// in world/core/event_table.hpp.

#include "world/core/event_table.hpp"

namespace events {

// Appends the handlers of every behaviour module to `events`, module by module in the one fixed order
// that dispatch then follows: an event's handlers are called in the order they were added here.
void register_all(Events& events);

}  // namespace events

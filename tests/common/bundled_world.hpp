#pragma once
// Worlds built on the repository's bundled data directory, with the handlers that keep derived
// state while the world runs, for tests that play the game the way its clients do.

#include <utility>

#include <gtest/gtest.h>

#include "events/blocking.hpp"
#include "events/eyes.hpp"
#include "events/movement_cost.hpp"
#include "events/pawn.hpp"
#include "events/teleporter.hpp"
#include "registry.hpp"
#include "common/spawn_at.hpp"

namespace bundled {

inline Registry registry() {
    auto r = Registry::try_load(VOSKEL_SOURCE_DIR "/data");
    if (!r.ok()) ADD_FAILURE() << r.error();
    return std::move(r).value();
}

// Blocked tiles, movement costs, portal unlinking and pawn sight, in their start-up order.
inline Events upkeep_events() {
    Events events;
    events::blocking::register_handlers(events);
    events::movement_cost::register_handlers(events);
    events::teleporter::register_handlers(events);
    events::pawn::register_handlers(events);
    events::eyes::register_handlers(events);
    return events;
}

using test_spawn::at;

}  // namespace bundled

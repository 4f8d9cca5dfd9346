#pragma once
// Worlds built on the repository's bundled data directory, with every handler registered as at
// start-up, for tests that play the game the way its clients do.

#include <utility>

#include <gtest/gtest.h>

#include "events/events.hpp"
#include "registry/registry.hpp"
#include "common/spawn_at.hpp"

namespace bundled {

inline Registry registry() {
    auto r = Registry::try_load(VOSKEL_SOURCE_DIR "/data");
    if (!r.ok()) ADD_FAILURE() << r.error();
    return std::move(r).value();
}

// Every handler, as start-up registers them.
inline Events all_events() {
    Events events;
    events::register_all(events);
    return events;
}

using test_spawn::at;

}  // namespace bundled

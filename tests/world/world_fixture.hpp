#pragma once
// A world with an empty registry, a fixed generator and a caller-filled handler table.

#include <utility>

#include "chacha12.hpp"
#include "events/events.hpp"
#include "registry.hpp"
#include "world/game_world.hpp"

inline GameWorld make_test_world(Events events = Events{}, std::uint64_t seed = 1) {
    return GameWorld(Registry{}, std::move(events), ChaCha12::from_seed_u64(seed));
}

#pragma once
// The per-tick pipeline of the simulation, run by the game loop once per tick after the command
// drain: fourteen timed steps in a fixed order, the last of which broadcasts each area's changes,
// then the 200-tick cadences (the world clock on tick numbers that are multiples of 200, and the
// statistics window on every 200th call).

#include "connections/connection_manager.hpp"
#include "systems/timings.hpp"
#include "world/core/fwd.hpp"

#include <cstdint>

namespace systems {

struct State;

// Runs the tick's steps for tick number `tick` (the gated steps test this number, so a world loaded
// at tick 1234 keeps its cadences), sends the world clock, and closes the statistics window when
// this is the 200th call since the last one closed. What the steps keep between ticks is `state`'s,
// which goes with this one world.
void run_systems(GameWorld& world, ConnectionManager& connections, State& state, std::uint64_t tick);

// The window close: publishes the step averages and the game loop's tick figures into `state`'s
// metrics with a fresh process sample, logs the systems line, then closes the broadcast window of
// `state` (which stages its averages and logs its own line).
void close_window(std::uint64_t tick, const SystemTimings& window, State& state);

}  // namespace systems

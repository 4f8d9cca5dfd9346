#pragma once
// The per-tick pipeline of the simulation, run by the game loop once per tick after the command
// drain.

#include "connection_manager.hpp"

#include <cstdint>

struct GameWorld;

namespace systems {

// Runs the tick's systems for tick number `tick`, then the 200-tick cadences: on every tick that
// is a multiple of 200, every registered connection gets a WorldClock with the tick number.
void run_systems(GameWorld& world, ConnectionManager& connections, std::uint64_t tick);

}  // namespace systems

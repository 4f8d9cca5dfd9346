#pragma once
// The step "decay": perishable things whose time has run out are destroyed, out of the hands of
// whoever carries them.

#include <cstdint>

#include "world/core/fwd.hpp"

namespace systems {

// Ticks between two passes of the decay step.
inline constexpr std::uint64_t kDecayPeriod = 10;

// On ticks that are multiples of kDecayPeriod: every entity whose Perishable expiry is at or before
// `tick` leaves every Inventory that names it (those holders are marked changed) and is destroyed.
void decay_system(GameWorld& world, std::uint64_t tick);

}  // namespace systems

#pragma once
#include "world/core/fwd.hpp"
// The step "eat_cd": the pause after an Eat job that ended without a meal runs down by one tick per
// tick; while it lasts the hunger handler offers the pawn no food.

namespace systems::eat_cooldown {

// Every EatNeedCooldown loses one tick; the one that reaches 0 (or stood at 0) is removed. Nothing is
// marked changed: clients do not see the cooldown.
void tick_need_cooldowns(GameWorld& world);

}  // namespace systems::eat_cooldown

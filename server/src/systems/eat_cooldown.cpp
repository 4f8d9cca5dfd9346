/*
 * Runs down each pawn's EatNeedCooldown in place and takes the finished ones off.
 */
#include "systems/eat_cooldown.hpp"

#include <vector>

#include "components/jobs.hpp"
#include "world/core/game_world.hpp"

namespace systems::eat_cooldown {

void tick_need_cooldowns(GameWorld& world) {
    // Gathered first, so that no component is removed while the store is walked.
    std::vector<EntityHandle> ended;
    world.store.each<EatNeedCooldown>([&](EntityHandle pawn, EatNeedCooldown& cooldown) {
        if (cooldown.ticks > 0) --cooldown.ticks;
        if (cooldown.ticks == 0) ended.push_back(pawn);
    });
    for (const EntityHandle pawn : ended) world.remove<EatNeedCooldown>(pawn);
}

}  // namespace systems::eat_cooldown

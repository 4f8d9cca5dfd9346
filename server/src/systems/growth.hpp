#pragma once
// Growth of plants. A growing plant's chop readiness follows its growth (world/forestry.hpp): the
// growth step syncs every plant after each growth pass, a finished harvest the one plant it sets back.

#include <cstdint>

#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace systems::growth {

// world::forestry::sync_choppable for every entity with Growable, in the store's query order.
void sync_choppable_for_growables(GameWorld& world);

// Progress a growing plant gains per pass of the growth step.
inline constexpr double kGrowthPerPass = 0.5;

// The step "growth" (every 100 ticks): every plant below maturity gains kGrowthPerPass (never beyond
// its max), moves to the stage its progress has reached and shows that stage's sprite; then ripe plants
// of harvestable definitions become Harvestable and plants that are no longer ripe (or whose definition
// is gone or not harvestable) lose it; then chop readiness follows (sync_choppable_for_growables).
void growth_system(GameWorld& world);

// The stage a plant of `stages` stages stands at with progress `current` of `max`: the whole part of
// current / max x stages, 0 for a result that is negative or not a number, at most stages - 1 (0 for
// a plant without stages).
std::uint32_t growth_stage(double current, double max, std::uint32_t stages);

}  // namespace systems::growth

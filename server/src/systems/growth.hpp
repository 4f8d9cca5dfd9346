#pragma once
// Growth of plants. These two pieces keep a growing plant's chop readiness in step with its growth;
// the growth step uses them after every growth pass, and a finished harvest after it sets a plant
// back.

#include <cstdint>

#include "components.hpp"
#include "world/entity_store.hpp"

struct GameWorld;

namespace systems::growth {

struct ChopReadiness {
    bool ready = false;
    // The chop work of the plant's definition; 0 without a choppable definition.
    std::uint32_t work = 0;

    friend bool operator==(const ChopReadiness&, const ChopReadiness&) = default;
};

// Whether a growing plant may be chopped now. Not ready when it has no EntityType, no definition of
// that id or a definition without `choppable`. Otherwise the work is `choppable.work_required` and the
// plant is ready when mature (current >= max) or, before that, while it stands at its definition's
// post-harvest stage.
ChopReadiness growable_chop_work(const GameWorld& world, EntityHandle entity, const Growable& growable);

// One pass over every entity with Growable: a ready plant without Choppable gets one with its work, a
// plant that is not ready loses its Choppable; each so changed is marked. An existing Choppable of a
// ready plant stays as it is, whatever its work.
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

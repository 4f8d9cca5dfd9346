#pragma once
// Completion of the need tasks: eating carried food, sleeping in a bed or on the ground, and relaxing
// at a leisure item. Each marks the pawn changed, so clients see the need's new level.

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::tasks {

// Units of sleep a bed (a target with Sleepable) takes off tiredness, and the ground.
inline constexpr double kBedRest = 400.0;
inline constexpr double kGroundRest = 200.0;
// Mood gained per unit of leisure quality; mood never rises above kMoodCeiling.
inline constexpr double kMoodPerQuality = 40.0;
inline constexpr double kMoodCeiling = 100.0;

// Consume: eats max(min(stack, units), 1) units of the target; each takes its nutrition off hunger
// (not below 0; "[jobs] Ate: hunger reduced by {amount} ({units}u)"). A stack eaten up leaves the
// pawn's inventory and the world. The Eat cooldown ends in any case.
void complete_consume(GameWorld& world, EntityHandle pawn, const task::Consume& task);

// SleepAt: kBedRest off tiredness on a bed, kGroundRest on the ground, not below 0
// ("[jobs] Slept{"" or " (ground)"}: tiredness reduced by {amount}").
void complete_sleep_at(GameWorld& world, EntityHandle pawn, const task::SleepAt& task);

// Relax: mood rises by the item's quality (1 without LeisureItem; a negative or not-a-number quality
// gives nothing) times kMoodPerQuality, up to kMoodCeiling ("[jobs] Relaxed at quality {}: mood +{}").
void complete_relax(GameWorld& world, EntityHandle pawn, const task::Relax& task);

}  // namespace jobs::tasks

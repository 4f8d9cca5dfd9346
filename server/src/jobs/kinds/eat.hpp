#pragma once
// Eating: walk onto the nearest food the pawn may know of, pick up one unit, and eat as many units as
// cover its hunger above 50.
//
// State 0 finds the food and walks onto its tile, state 1 picks it up (at once, one unit), state 2
// eats the meal, state 3 ends the job. The job execution system gives a pawn whose Eat job ends before
// state 3 a cooldown before food is offered again.

#include <cstdint>

#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {

NextAction eat(GameWorld& world, EntityHandle pawn, Job& job);

// Ticks without food offers after an Eat job that ended before its meal.
inline constexpr std::uint32_t kEatCooldownTicks = 500;
// The Eat job's state once its Consume task was issued.
inline constexpr std::uint32_t kEatConsumeIssuedState = 3;

// How many units of a meal of `stack` units of `nutrition` each a pawn eats: with no Hunger, the whole
// stack; otherwise enough units to cover the hunger above 50, at least one and at most the stack. A
// meal without nutrition (or none that is a positive number) is eaten one unit at a time.
std::uint32_t units_to_eat(const Hunger* hunger, double nutrition, std::uint32_t stack);

}  // namespace jobs::kinds

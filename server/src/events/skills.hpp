#pragma once
// Experience: every finished task of a kind of work adds 15 points to that skill, and each 100 points
// (a level) take 3% off the work time of that kind, down to 55% of it.

#include <optional>
#include <string_view>

#include "components/jobs.hpp"
#include "events/events.hpp"

namespace events::skills {

// The names of the kinds of work, shared by job offers, work preferences, experience and the work-time
// modifier.
inline constexpr std::string_view kHarvest = "Harvest";
inline constexpr std::string_view kChop = "Chop";
inline constexpr std::string_view kMine = "Mine";
inline constexpr std::string_view kHaul = "Haul";
inline constexpr std::string_view kConstruction = "Construction";
inline constexpr std::string_view kGrowing = "Growing";
inline constexpr std::string_view kCraft = "Craft";
inline constexpr std::string_view kAttack = "Attack";

// The skill a finished task trains: carrying tasks train "Haul" only when they took work.
std::optional<std::string_view> skill_trained_by(const Task& task);

// For an entity with `Skills`: modifier = max(1 - level * 0.03, 0.55), level = xp / 100 (0 for a
// skill without entry). Replaces the payload's modifier; without `Skills` it stays as the caller set it.
void on_get_skill_work_modifier(GameWorld& world, EntityHandle entity, Payload payload);
// For an entity with `Skills`: 15 points more for the skill the task trains (saturating), marked changed.
void on_work_task_completed(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_get_skill_work_modifier ("get_skill_work_modifier") and on_work_task_completed
// ("work_task_completed"), labelled "Skills".
void register_handlers(Events& events);

}  // namespace events::skills

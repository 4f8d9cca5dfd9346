/*
 * Turns finished work into experience and experience into shorter work times. WorkTaskCompleted
 * maps the task to a skill name and adds points to the entity's Skills; GetSkillWorkModifier looks
 * a name up in the same map and writes the time factor into the payload, where the emitter reads
 * it. The names must match exactly on both sides, or the points are never found.
 */
#include "events/skills.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <variant>

#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::skills {

namespace {

constexpr std::uint32_t kXpPerLevel = 100;
constexpr double kReductionPerLevel = 0.03;
// Reached at level 15 (1 - 15 * 0.03 = 0.55), which is 1500 points or 100 finished tasks; higher
// levels change nothing.
constexpr double kLowestModifier = 0.55;
constexpr std::uint32_t kXpPerTask = 15;

// A carrying task trains hauling only when it took work: the Eat job's instant pick-up does not.
std::optional<std::string_view> haul_if_worked(std::uint32_t work_ticks) {
    if (work_ticks == 0) return std::nullopt;
    return kHaul;
}

// Visitor over Task with one overload per task kind, so a new kind has to be given its skill, or
// nullopt, here before std::visit compiles.
struct TrainedSkill {
    std::optional<std::string_view> operator()(const task::PickUp& t) const { return haul_if_worked(t.work_ticks); }
    std::optional<std::string_view> operator()(const task::Drop& t) const { return haul_if_worked(t.work_ticks); }
    std::optional<std::string_view> operator()(const task::Deliver& t) const { return haul_if_worked(t.work_ticks); }
    std::optional<std::string_view> operator()(const task::Harvest&) const { return kHarvest; }
    std::optional<std::string_view> operator()(const task::Chop&) const { return kChop; }
    std::optional<std::string_view> operator()(const task::Mine&) const { return kMine; }
    std::optional<std::string_view> operator()(const task::Build&) const { return kConstruction; }
    std::optional<std::string_view> operator()(const task::Plant&) const { return kGrowing; }
    std::optional<std::string_view> operator()(const task::CraftWork&) const { return kCraft; }
    std::optional<std::string_view> operator()(const task::Melee&) const { return kAttack; }
    // Walking, waiting, eating, sleeping and relaxing train nothing.
    std::optional<std::string_view> operator()(const task::MoveTo&) const { return std::nullopt; }
    std::optional<std::string_view> operator()(const task::MoveToward&) const { return std::nullopt; }
    std::optional<std::string_view> operator()(const task::Wait&) const { return std::nullopt; }
    std::optional<std::string_view> operator()(const task::Consume&) const { return std::nullopt; }
    std::optional<std::string_view> operator()(const task::SleepAt&) const { return std::nullopt; }
    std::optional<std::string_view> operator()(const task::Relax&) const { return std::nullopt; }
};

}  // namespace

std::optional<std::string_view> skill_trained_by(const Task& task) { return std::visit(TrainedSkill{}, task); }

void on_get_skill_work_modifier(GameWorld& world, EntityHandle entity, Payload payload) {
    GetSkillWorkModifierData* data = payload.get<GetSkillWorkModifierData>();
    if (!data) return;
    const Skills* skills = world.store.get<Skills>(entity);
    if (!skills) return;
    std::uint32_t level = 0;
    // Integer division drops the started level: 250 points are level 2, for a modifier of 0.94.
    // The lookup uses find, so asking about an untrained skill adds no entry.
    if (auto it = skills->xp.find(std::string(data->skill)); it != skills->xp.end()) level = it->second / kXpPerLevel;
    data->modifier = std::max(1.0 - double(level) * kReductionPerLevel, kLowestModifier);
}

void on_work_task_completed(GameWorld& world, EntityHandle entity, Payload payload) {
    const WorkTaskCompletedData* data = payload.get<WorkTaskCompletedData>();
    if (!data) return;
    const std::optional<std::string_view> skill = skill_trained_by(data->task);
    if (!skill) return;
    world.patch<Skills>(entity, [&](Skills& skills) {
        // The first finished task of a skill creates its entry at 0.
        std::uint32_t& xp = skills.xp[std::string(*skill)];
        // Compared before adding, because an unsigned sum would wrap around and throw the skill
        // back to level 0.
        xp = xp > std::numeric_limits<std::uint32_t>::max() - kXpPerTask ? std::numeric_limits<std::uint32_t>::max()
                                                                          : xp + kXpPerTask;
    });
}

void register_handlers(Events& events) {
    events.add_handler(Event::GetSkillWorkModifier, "Skills", &on_get_skill_work_modifier);
    events.add_handler(Event::WorkTaskCompleted, "Skills", &on_work_task_completed);
}

}  // namespace events::skills

#include "jobs/kinds/eat.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "components/things.hpp"
#include "jobs/pawn_lines.hpp"
#include "jobs/searches.hpp"
#include "jobs/step_rules.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"

namespace jobs::kinds {

namespace {

// The job's steps, as saved in Job::state.
enum State : std::uint32_t {
    kFindFood = 0,
    kPickUp = 1,
    kEat = 2,
    kEaten = kEatConsumeIssuedState,
};

// Hunger up to this level needs no food: the units eaten cover the hunger above it.
constexpr double kSatedHunger = 50.0;
// The food is picked up at once, one unit of its stack.
constexpr std::uint32_t kPickUpTicks = 0;
constexpr std::uint32_t kPickUpUnits = 1;

// What the pawn eats: the last item it carries when that is food (picking up one unit of a larger stack
// makes a new carried stack of that unit), otherwise the food the job found.
EntityHandle meal_of(const GameWorld& world, EntityHandle pawn, EntityHandle found) {
    const Inventory* inv = world.store.get<Inventory>(pawn);
    if (!inv || inv->items.empty()) return found;
    const auto carried = world.entity_by_id(inv->items.back());
    return carried && world.store.has<Edible>(*carried) ? *carried : found;
}

}  // namespace

std::uint32_t units_to_eat(const Hunger* hunger, double nutrition, std::uint32_t stack) {
    std::uint32_t units = stack;
    if (hunger) {
        std::uint32_t want = 1;
        // A hunger that is not a number gives no excess; max keeps it out of the comparison below.
        const double excess = std::max(hunger->current - kSatedHunger, 0.0);
        if (nutrition > 0.0 && excess > 0.0) want = std::max(saturating_u32(std::ceil(excess / nutrition)), 1u);
        units = std::min(stack, want);
    }
    return std::max(units, 1u);
}

NextAction eat(GameWorld& world, EntityHandle pawn, Job& job) {
    switch (job.state) {
        case kFindFood: {
            const auto food = find_nearest(world, pawn, job.exclude, &filter_edible);
            if (!food) {
                log_line(world, pawn, "[jobs] Eat: no food found");
                return next_action::Done{};
            }
            job.data = job_data::TargetEntity{food->entity};
            job.state = kPickUp;
            log_line(world, pawn, "[jobs] Eat: found food at ({},{})", food->x, food->y);
            // Food is walked onto, not approached: the pawn picks it up from its own tile.
            return next_action::Task{task::MoveTo{food->x, food->y, food->area}};
        }
        case kPickUp: {
            const auto* food = std::get_if<job_data::TargetEntity>(&job.data);
            if (!food) return next_action::Done{};
            job.state = kEat;
            return next_action::Task{task::PickUp{food->entity, kPickUpTicks, kPickUpUnits}};
        }
        case kEat: {
            const auto* food = std::get_if<job_data::TargetEntity>(&job.data);
            if (!food) return next_action::Done{};
            const EntityHandle meal = meal_of(world, pawn, food->entity);
            job.data = job_data::TargetEntity{meal};
            const Edible* edible = world.store.get<Edible>(meal);
            const std::uint32_t units = units_to_eat(world.store.get<Hunger>(pawn), edible ? edible->nutrition : 0.0,
                                                     world::item_stack::units_of(world, meal).first);
            job.state = kEaten;
            return next_action::Task{task::Consume{meal, units}};
        }
        default:
            return next_action::Done{};
    }
}

}  // namespace jobs::kinds

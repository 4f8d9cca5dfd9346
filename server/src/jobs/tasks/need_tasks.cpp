#include "jobs/tasks/need_tasks.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "components.hpp"
#include "jobs/tasks/carried.hpp"
#include "log.hpp"
#include "text_form.hpp"
#include "world/game_world.hpp"
#include "world/item_stack.hpp"

namespace jobs::tasks {

void complete_consume(GameWorld& world, EntityHandle pawn, const task::Consume& task) {
    // Food that vanished (or spoiled this tick) feeds nothing and has nothing left to use up.
    const bool gone = is_gone(world, task.target);
    const Edible* edible = gone ? nullptr : world.get<Edible>(task.target);
    const double nutrition = edible ? edible->nutrition : 0.0;
    const auto [count, max] = gone ? std::pair{1u, 1u} : item_stack::units_of(world, task.target);
    const std::uint32_t eaten = std::max(std::min(count, task.units), 1u);

    if (Hunger* hunger = world.get<Hunger>(pawn); hunger && nutrition > 0.0) {
        const double reduction = nutrition * eaten;
        hunger->current = std::max(hunger->current - reduction, 0.0);
        logging::log("[jobs] Ate: hunger reduced by {} ({}u)", text_form::fixed(reduction), eaten);
    }

    if (eaten < count) {
        world.insert(task.target, ItemStack{count - eaten, max});
        world.dirty_entities.insert(task.target);
    } else if (!gone) {
        const std::string* id = world.id_of(task.target);
        remove_carried_outright(world, pawn, task.target, id ? std::string(*id) : std::string());
    }

    world.dirty_entities.insert(pawn);
    world.remove<EatNeedCooldown>(pawn);
}

void complete_sleep_at(GameWorld& world, EntityHandle pawn, const task::SleepAt& task) {
    if (Tiredness* tiredness = world.get<Tiredness>(pawn)) {
        const bool bed = world.has<Sleepable>(task.target);
        const double amount = bed ? kBedRest : kGroundRest;
        const std::string_view suffix = bed ? "" : " (ground)";
        tiredness->current = std::max(tiredness->current - amount, 0.0);
        logging::log("[jobs] Slept{}: tiredness reduced by {}", suffix, text_form::fixed(amount));
    }
    world.dirty_entities.insert(pawn);
}

void complete_relax(GameWorld& world, EntityHandle pawn, const task::Relax& task) {
    const LeisureItem* item = world.get<LeisureItem>(task.target);
    const double quality = item ? item->quality : 1.0;
    if (Mood* mood = world.get<Mood>(pawn)) {
        // Written so that not-a-number gains nothing, as a negative quality does.
        const double gain = quality > 0.0 ? quality * kMoodPerQuality : 0.0;
        mood->current = std::min(mood->current + gain, kMoodCeiling);
        logging::log("[jobs] Relaxed at quality {}: mood +{}", text_form::fixed(quality), text_form::fixed(gain));
    }
    world.dirty_entities.insert(pawn);
}

}  // namespace jobs::tasks

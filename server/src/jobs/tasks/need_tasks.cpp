/*
 * Applies the results of eating, sleeping and relaxing to a pawn. Each completion looks up its
 * target when it runs, works out an amount and moves one need level within its bound. A pawn
 * without that need is still resent. Only eating also changes the target, shrinking its stack or
 * taking it out of the pawn's inventory.
 */
#include "jobs/tasks/need_tasks.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "components/things.hpp"
#include "jobs/tasks/carried.hpp"
#include "log.hpp"
#include "text_form.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"

namespace jobs::tasks {

void complete_consume(GameWorld& world, EntityHandle pawn, const task::Consume& task) {
    // Food that vanished (or spoiled this tick) feeds nothing and has nothing left to use up.
    const bool gone = is_gone(world, task.target);
    const Edible* edible = gone ? nullptr : world.store.get<Edible>(task.target);
    const double nutrition = edible ? edible->nutrition : 0.0;
    // A vanished target counts as one unit, so one is eaten below and neither branch that uses up
    // the stack runs.
    const auto [count, max] = gone ? std::pair{1u, 1u} : world::item_stack::units_of(world, task.target);
    // A stack of 5 with 3 units asked for gives 3; with 0 asked for it still gives 1.
    const std::uint32_t eaten = std::max(std::min(count, task.units), 1u);

    if (world.store.has<Hunger>(pawn) && nutrition > 0.0) {
        // Three units of nutrition 10 take off 30; from hunger 20 the level stops at 0, while the
        // log still says 30.
        const double reduction = nutrition * eaten;
        // Sent below, once the eaten item has changed too.
        world.patch_quietly<Hunger>(pawn, [&](Hunger& hunger) { hunger.current = std::max(hunger.current - reduction, 0.0); });
        logging::log("[jobs] Ate: hunger reduced by {} ({}u)", text_form::fixed(reduction), eaten);
    }

    if (eaten < count) {
        world.insert(task.target, ItemStack{count - eaten, max});
    } else if (!gone) {
        // The id is copied before the call, so the string does not depend on the world's own copy
        // while the item is removed.
        const std::string* id = world.id_of(task.target);
        remove_carried_outright(world, pawn, task.target, id ? std::string(*id) : std::string());
    }

    world.resend(pawn);
    world.remove<EatNeedCooldown>(pawn);
}

void complete_sleep_at(GameWorld& world, EntityHandle pawn, const task::SleepAt& task) {
    if (world.store.has<Tiredness>(pawn)) {
        const bool bed = world.store.has<Sleepable>(task.target);
        const double amount = bed ? kBedRest : kGroundRest;
        const std::string_view suffix = bed ? "" : " (ground)";
        world.patch<Tiredness>(pawn, [&](Tiredness& t) { t.current = std::max(t.current - amount, 0.0); });
        logging::log("[jobs] Slept{}: tiredness reduced by {}", suffix, text_form::fixed(amount));
    } else {
        world.resend(pawn);
    }
}

void complete_relax(GameWorld& world, EntityHandle pawn, const task::Relax& task) {
    const LeisureItem* item = world.store.get<LeisureItem>(task.target);
    const double quality = item ? item->quality : 1.0;
    if (world.store.has<Mood>(pawn)) {
        // Written so that not-a-number gains nothing, as a negative quality does.
        const double gain = quality > 0.0 ? quality * kMoodPerQuality : 0.0;
        // Quality 1.5 gains 60, so a mood of 70 ends at 100, not 130.
        world.patch<Mood>(pawn, [&](Mood& mood) { mood.current = std::min(mood.current + gain, kMoodCeiling); });
        logging::log("[jobs] Relaxed at quality {}: mood +{}", text_form::fixed(quality), text_form::fixed(gain));
    } else {
        world.resend(pawn);
    }
}

}  // namespace jobs::tasks

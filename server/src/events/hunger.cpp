#include "events/hunger.hpp"

#include <algorithm>

#include "components/pawn.hpp"
#include "jobs/searches.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::hunger {

namespace {
constexpr double kRisePerTick = 0.02;
constexpr double kEatThreshold = 50.0;
constexpr std::uint32_t kEatPriority = 110;
}  // namespace

void on_needs_tick(GameWorld& world, EntityHandle entity, Payload) {
    bool at_max = false;
    const bool hungry = world.patch<Hunger>(entity, [&](Hunger& hunger) {
        const bool rises = hunger.current < hunger.max;
        if (rises) hunger.current = std::min(hunger.current + kRisePerTick, hunger.max);
        at_max = hunger.current >= hunger.max;
        return rises;  // marked changed only when it rose
    });
    // At the maximum, reached now or before, hunger kills, again on every tick until the pawn is gone;
    // a value that is not a number kills nothing.
    if (hungry && at_max) {
        DeathData death;
        world.emit(Event::Death, entity, death);
    }
}

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    if (world.store.has<EatNeedCooldown>(entity)) return;
    const Hunger* h = world.store.get<Hunger>(entity);
    if (!h || !(h->current >= kEatThreshold)) return;
    // Only when hunger presses is the map searched, and only for whether there is food; the Eat job
    // searches again for the nearest.
    if (!jobs::find_any(world, entity, jobs::ExcludeSet{}, &jobs::filter_edible)) return;
    data->offers.push_back(IdleOffer{job_data::None{}, std::nullopt, kEatPriority, JobType::Eat});
}

void register_handlers(Events& events) {
    events.add_handler(Event::NeedsTick, "Hunger", &on_needs_tick);
    events.add_handler(Event::GetJobOffers, "Hunger", &on_get_job_offers);
}

}  // namespace events::hunger

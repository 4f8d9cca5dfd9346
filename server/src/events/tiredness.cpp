/*
 * Raises tiredness on each needs tick and, once it is high enough, answers GetJobOffers with a
 * Sleep offer. The stored Tiredness is the only link between the two handlers.
 */
#include "events/tiredness.hpp"

#include <algorithm>

#include "components/pawn.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::tiredness {

namespace {
constexpr double kRisePerTick = 0.015;
constexpr double kSleepThreshold = 60.0;
constexpr std::uint32_t kSleepPriority = 108;
}  // namespace

void on_needs_tick(GameWorld& world, EntityHandle entity, Payload) {
    world.patch<Tiredness>(entity, [](Tiredness& tired) {
        // Returning false tells the patch that nothing changed, so a fully tired pawn is not sent
        // again every tick.
        if (!(tired.current < tired.max)) return false;
        tired.current = std::min(tired.current + kRisePerTick, tired.max);
        return true;
    });
}

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    const Tiredness* t = world.store.get<Tiredness>(entity);
    // From 0, the threshold of 60 takes about 4000 needs ticks at 0.015 each.
    if (!t || !(t->current >= kSleepThreshold)) return;
    data->offers.push_back(IdleOffer{job_data::None{}, std::nullopt, kSleepPriority, JobType::Sleep});
}

void register_handlers(Events& events) {
    events.add_handler(Event::NeedsTick, "Tiredness", &on_needs_tick);
    events.add_handler(Event::GetJobOffers, "Tiredness", &on_get_job_offers);
}

}  // namespace events::tiredness

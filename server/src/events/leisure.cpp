/*
 * Lowers mood on each needs tick and, once it is low enough, answers the job-offer query with a
 * Leisure job. The two handlers meet only in the Mood component: one writes it, the other reads
 * it.
 */
#include "events/leisure.hpp"

#include <algorithm>

#include "components/pawn.hpp"
#include "jobs/searches.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::leisure {

namespace {
constexpr double kFallPerTick = 0.01;
constexpr double kLeisureThreshold = 30.0;
constexpr std::uint32_t kLeisurePriority = 107;
}  // namespace

void on_needs_tick(GameWorld& world, EntityHandle entity, Payload) {
    world.patch<Mood>(entity, [](Mood& mood) {
        // The negated test also stops a value that is not a number; returning false leaves the
        // entity unmarked.
        if (!(mood.current > 0.0)) return false;
        // From 0.005 the step would give -0.005, so 0 is stored.
        mood.current = std::max(mood.current - kFallPerTick, 0.0);
        return true;
    });
}

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    const Mood* m = world.store.get<Mood>(entity);
    // Exactly 30 still qualifies; a value that is not a number does not.
    if (!m || !(m->current <= kLeisureThreshold)) return;
    // Only when mood is low is the map searched; the Leisure job chooses its item again.
    if (!jobs::leisure::find_best_leisure(world, entity, jobs::ExcludeSet{})) return;
    data->offers.push_back(IdleOffer{job_data::None{}, std::nullopt, kLeisurePriority, JobType::Leisure});
}

void register_handlers(Events& events) {
    events.add_handler(Event::NeedsTick, "Mood", &on_needs_tick);
    events.add_handler(Event::GetJobOffers, "Mood", &on_get_job_offers);
}

}  // namespace events::leisure

/*
 * Answers GetJobOffers with an unconditional Wander offer, looking at neither world nor entity.
 */
#include "events/wander.hpp"
#include "world/event_payloads.hpp"

#include <optional>

namespace events::wander {

namespace {
// Has to stay below real work such as Mine 5, or pawns would stroll instead.
constexpr std::uint32_t kWanderPriority = 1;
}

void on_get_job_offers(GameWorld&, EntityHandle, Payload payload) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    data->offers.push_back(IdleOffer{job_data::None{}, std::nullopt, kWanderPriority, JobType::Wander});
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Wander", &on_get_job_offers); }

}  // namespace events::wander

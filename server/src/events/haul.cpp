/*
 * Answers a pawn's job-offer query with Haul work at priority 3, leaving the search and its
 * conditions to the shared designated-work helper.
 */
#include "events/haul.hpp"

#include "events/skills.hpp"
#include "events/work_offers.hpp"

namespace events::haul {

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    work_offers::offer_designated(world, entity, payload, DesignationKind::Haul, skills::kHaul, 3,
                                  JobType::Haul);
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Haul", &on_get_job_offers); }

}  // namespace events::haul

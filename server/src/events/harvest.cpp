/*
 * Answers a pawn's job-offer query with Harvest work at priority 5, leaving the search and its
 * conditions to the shared designated-work helper.
 */
#include "events/harvest.hpp"

#include "events/skills.hpp"
#include "events/work_offers.hpp"

namespace events::harvest {

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    work_offers::offer_designated(world, entity, payload, DesignationKind::Harvest, skills::kHarvest, 5,
                                  JobType::Harvest);
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Harvest", &on_get_job_offers); }

}  // namespace events::harvest

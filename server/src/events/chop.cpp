/*
 * Answers a pawn's job-offer query with Chop work at priority 5, leaving the search and its
 * conditions to the shared designated-work helper.
 */
#include "events/chop.hpp"

#include "events/skills.hpp"
#include "events/work_offers.hpp"

namespace events::chop {

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    work_offers::offer_designated(world, entity, payload, DesignationKind::Chop, skills::kChop, 5,
                                  JobType::Chop);
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Chop", &on_get_job_offers); }

}  // namespace events::chop

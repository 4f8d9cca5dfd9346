/*
 * Answers a pawn's job-offer query with building work at priority 6. The shared site helper does
 * the search; the template arguments tell it which components mark a site and which job data the
 * offer carries.
 */
#include "events/construction.hpp"

#include "components/buildings.hpp"
#include "components/jobs.hpp"
#include "components/things.hpp"
#include "events/skills.hpp"
#include "events/work_offers.hpp"
#include "world/event_payloads.hpp"

namespace events::construction {

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    work_offers::offer_site<UnderConstruction, Buildable, job_data::Construction>(world, entity, payload,
                                                                                  skills::kConstruction, 6,
                                                                                  JobType::Construct);
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Construction", &on_get_job_offers); }

}  // namespace events::construction

/*
 * Offers planting work by instantiating the shared site search for planting sites.
 */
#include "events/planting.hpp"

#include "components/buildings.hpp"
#include "components/jobs.hpp"
#include "components/things.hpp"
#include "events/skills.hpp"
#include "events/work_offers.hpp"
#include "world/event_payloads.hpp"

namespace events::planting {

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    // BeingPlanted supplies the work done and the needed rows, Plantable the work required, and
    // Planting carries the chosen site with its outstanding needs.
    work_offers::offer_site<BeingPlanted, Plantable, job_data::Planting>(world, entity, payload, skills::kGrowing,
                                                                         6, JobType::Plant);
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Planting", &on_get_job_offers); }

}  // namespace events::planting

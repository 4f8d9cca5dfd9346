/*
 * Feeds mining into the GetJobOffers round: the handler only binds kind, skill, priority 5 and job
 * type, and the shared offer_designated decides.
 */
#include "events/mine.hpp"

#include "events/skills.hpp"
#include "events/work_offers.hpp"

namespace events::mine {

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    work_offers::offer_designated(world, entity, payload, DesignationKind::Mine, skills::kMine, 5,
                                  JobType::Mine);
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Mine", &on_get_job_offers); }

}  // namespace events::mine

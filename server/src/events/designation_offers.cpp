/*
 * Feeds the rows of one offer table into the shared designated-work search and registers a handler
 * for each row.
 */
#include "events/designation_offers.hpp"

#include <cstddef>
#include <utility>

#include "components/jobs.hpp"
#include "events/work_offers.hpp"
#include "world/event_payloads.hpp"

namespace events::designation_offers {

void offer(GameWorld& world, EntityHandle entity, Payload payload, const DesignationOffer& row) {
    work_offers::offer_designated(world, entity, payload, row.kind, row.skill, row.priority, row.job_type);
}

namespace {

// The comma fold expands left to right, which keeps table order; the kind is a template argument,
// giving each row its own plain function.
template <std::size_t... I>
void register_rows(Events& events, std::index_sequence<I...>) {
    (events.add_handler(Event::GetJobOffers, kOffers[I].skill, &on_get_job_offers<kOffers[I].kind>), ...);
}

}  // namespace

void register_handlers(Events& events) { register_rows(events, std::make_index_sequence<kOffers.size()>{}); }

}  // namespace events::designation_offers

#pragma once
// Workshops with a queue become Craft offers (priority 4, skill "Craft") for the first recipe of the
// queue; any pawn may be offered any workshop it can reach, whoever owns it.

#include "events/events.hpp"

namespace events::craft {

// For a pawn with a position: the first workshop (`Position`, `Workshop`) in query order that lies in a
// reachable area, is neither reserved nor suspended and has a `WorkshopState` with a non-empty queue.
void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_get_job_offers ("get_job_offers"), labelled "Craft".
void register_handlers(Events& events);

}  // namespace events::craft

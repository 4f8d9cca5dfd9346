#pragma once
// Wandering is always offered (priority 1, no skill), so every idle pawn leaves the offer phase with a
// job.

#include "events/events.hpp"

namespace events::wander {

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_get_job_offers ("get_job_offers"), labelled "Wander".
void register_handlers(Events& events);

}  // namespace events::wander

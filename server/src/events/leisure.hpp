#pragma once
// Mood falls by 0.01 per needs tick down to 0; a pawn at 30 or less is offered a Leisure job when it
// knows of a leisure item.

#include "events/events.hpp"

namespace events::leisure {

// For an entity with `Mood` above 0: current -= 0.01 (held at 0), marked changed.
void on_needs_tick(GameWorld& world, EntityHandle entity, Payload payload);
// Leisure (priority 107, no skill, no data) for a pawn with `Mood` of 30 or less that can find a leisure
// item to use.
void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_needs_tick ("needs_tick") and on_get_job_offers ("get_job_offers"), labelled "Mood".
void register_handlers(Events& events);

}  // namespace events::leisure

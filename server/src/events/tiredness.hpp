#pragma once
// Tiredness rises by 0.015 per needs tick up to its maximum and never kills; a pawn at 60 or more is
// offered a Sleep job (no bed needed: the job sleeps on the ground without one).

#include "events/events.hpp"

namespace events::tiredness {

// For an entity with `Tiredness` below its maximum: current += 0.015 (held at the maximum), marked
// changed. At the maximum nothing happens.
void on_needs_tick(GameWorld& world, EntityHandle entity, Payload payload);
// Sleep (priority 108, no skill, no data) for a pawn with `Tiredness` of 60 or more.
void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_needs_tick ("needs_tick") and on_get_job_offers ("get_job_offers"), labelled "Tiredness".
void register_handlers(Events& events);

}  // namespace events::tiredness

#pragma once
// Hunger rises by 0.02 per needs tick up to its maximum, and the maximum kills; a pawn at 50 or more
// is offered an Eat job when it knows of food.

#include "events/events.hpp"

namespace events::hunger {

// For an entity with `Hunger`: below the maximum, current += 0.02 (held at the maximum) and the entity
// is marked changed; at the maximum, reached now or before, "death" is emitted. A value that is not a
// number changes nothing and kills nothing.
void on_needs_tick(GameWorld& world, EntityHandle entity, Payload payload);
// Eat (priority 110, no skill, no data) for a pawn with `Hunger` of 50 or more, without
// `EatNeedCooldown`, that can find something edible. The food found is not put into the offer.
void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_needs_tick ("needs_tick") and on_get_job_offers ("get_job_offers"), labelled "Hunger".
void register_handlers(Events& events);

}  // namespace events::hunger

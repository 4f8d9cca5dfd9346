#pragma once
// The end of the death sequence, after the carried items are spilled: the job is cancelled, the death
// logged and the entity destroyed. A death takes effect once: an entity already queued for removal
// (two lethal hits in one tick, or a hit and starvation) is left alone.

#include "events/events.hpp"

namespace events::death {

// jobs::clear_job on the dying entity.
void on_death_clear_job(GameWorld& world, EntityHandle entity, Payload payload);
// Logs "[death] {Name.full escaped, or nothing} has died" and destroys the entity.
void on_death_destroy(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_death_clear_job ("death", labelled "Job") and on_death_destroy ("death", labelled
// "Destroy").
void register_handlers(Events& events);

}  // namespace events::death

#pragma once
// The sight query: callers emit "gather_sense_caps" with `SenseCaps` {0, false}; an entity with `Eyes`
// answers has_eyes = true and its radius. A payload still without eyes means no sight at all.

#include "events/events.hpp"

namespace events::eyes {

void on_gather_sense_caps(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_gather_sense_caps ("gather_sense_caps"), labelled "Eyes".
void register_handlers(Events& events);

}  // namespace events::eyes

#pragma once
// Blocked tiles follow the entities that have `Blocking`: created, their footprint tiles enter the map
// store's blocked set; destroyed, those tiles leave it (even where another blocking entity still covers
// them: the set holds no count).

#include "events/events.hpp"

namespace events::blocking {

void on_create(GameWorld& world, EntityHandle entity, Payload payload);
void on_destroy(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_create ("on_create") and on_destroy ("on_destroy"), labelled "Blocking".
void register_handlers(Events& events);

}  // namespace events::blocking

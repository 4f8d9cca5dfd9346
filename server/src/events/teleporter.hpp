#pragma once
// A destroyed teleporter takes its link with it: the map store's edge from its tile to its
// destination goes, the player portal at the other end of a player portal's link becomes unlinked,
// and every offer naming the destroyed portal is withdrawn.

#include "events/events.hpp"

namespace events::teleporter {

void on_destroy(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_destroy ("on_destroy"), labelled "Teleporter".
void register_handlers(Events& events);

}  // namespace events::teleporter

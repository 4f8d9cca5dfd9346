#pragma once
// A new teleporter opens its tile: whatever covers it, the tile is neither blocked nor costed.
// A destroyed teleporter gives its tile back to what still covers it, and takes its link with it: the map store's edge from its tile to its
// destination goes, the player portal at the other end of a player portal's link becomes unlinked,
// and every offer naming the destroyed portal is withdrawn.

#include "events/events.hpp"

namespace events::teleporter {

void on_create(GameWorld& world, EntityHandle entity, Payload payload);
void on_destroy(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_create ("on_create") and on_destroy ("on_destroy"), labelled "Teleporter".
void register_handlers(Events& events);

}  // namespace events::teleporter

#pragma once
// Things designated for hauling become Haul offers (Haul 3, skill "Haul") for the pawns of the
// designating owner. The offer names no target: the job searches for the nearest one itself.

#include "events/events.hpp"

namespace events::haul {

// One Haul offer when an unreserved entity in the pawn's reachable areas carries a Haul designation
// of the pawn's owner and the pawn has eyes and a position.
void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_get_job_offers ("get_job_offers"), labelled "Haul".
void register_handlers(Events& events);

}  // namespace events::haul

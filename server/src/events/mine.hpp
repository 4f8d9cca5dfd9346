#pragma once
// Things designated for mining become Mine offers (Mine 5, skill "Mine") for the pawns of the
// designating owner. The offer names no target: the job searches for the nearest one itself.

#include "events/events.hpp"

namespace events::mine {

// One Mine offer when an unreserved entity in the pawn's reachable areas carries a Mine designation
// of the pawn's owner and the pawn has eyes and a position.
void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_get_job_offers ("get_job_offers"), labelled "Mine".
void register_handlers(Events& events);

}  // namespace events::mine

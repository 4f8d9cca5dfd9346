#pragma once
// Blueprints in reach become Construct offers (priority 6, skill "Construction") that carry the
// blueprint and what it still needs; the job starts on exactly that blueprint.

#include "events/events.hpp"

namespace events::construction {

// For a pawn with a position: the first blueprint (`UnderConstruction` and `Buildable`) in query order
// that lies in a reachable area, is unowned or of the pawn's owner, is neither reserved nor suspended
// and still needs work.
void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_get_job_offers ("get_job_offers"), labelled "Construction".
void register_handlers(Events& events);

}  // namespace events::construction

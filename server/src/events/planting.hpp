#pragma once
// Planting sites in reach become Plant offers (priority 6, skill "Growing") that carry the site and
// what it still needs; the job starts on exactly that site.

#include "events/events.hpp"

namespace events::planting {

// For a pawn with a position: the first planting site (`BeingPlanted` and `Plantable`) in query order
// that lies in a reachable area, is unowned or of the pawn's owner, is neither reserved nor suspended
// and still needs work.
void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_get_job_offers ("get_job_offers"), labelled "Planting".
void register_handlers(Events& events);

}  // namespace events::planting

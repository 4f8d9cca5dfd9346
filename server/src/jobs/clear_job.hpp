#pragma once
// Ending a pawn's job, and taking and releasing the reservation a job holds.

#include "entity_handle.hpp"
#include "world/core/fwd.hpp"

namespace jobs {
// Ends the entity's job at once: releases the job target's reservation (when this
// entity holds it), removes Job, announces a running task with "active_task_ended", removes
// ActiveTask and MovePath. Marks nothing changed; an entity without a job is left as it is.
void clear_job(GameWorld& world, EntityHandle entity);

// Reserves the target for `by`: Reserved {by: its id, "" without one} on the target, replacing any.
void reserve(GameWorld& world, EntityHandle target, EntityHandle by);

// The one way to release a reservation: removes the target's Reserved only when
// `holder` holds it (its `by` is the holder's id, or "" for a holder without one, as
// reserve writes it). Another pawn's reservation stays: releasing it would let two pawns
// work one target at once. Returns whether a reservation was removed.
bool release_reservation(GameWorld& world, EntityHandle target, EntityHandle holder);
// Releases the target named by the entity's Job, if any, with release_reservation.
bool release_job_target(GameWorld& world, EntityHandle entity);
}  // namespace jobs

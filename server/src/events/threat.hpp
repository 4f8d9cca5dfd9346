#pragma once
// Threats: the search for the nearest pawn an entity may attack, and the combat offers built on it.
// Hostile creatures and colonists are enemies; two hostile creatures are too, two colonists never.
// Combat offers outrank every need: a hostile gets Attack 217, a brave colonist Attack 218, a timid one
// Flee 220 (so a timid colonist keeps fleeing while a hostile is in sight).

#include "events/events.hpp"

namespace events::threat {

// Whether `searcher` may attack `candidate`: the candidate has `Pawn` and `Vitality`, one of the two is
// `Hostile`, and the candidate is not already dying.
bool attackable(const GameWorld& world, EntityHandle searcher, EntityHandle candidate);

// On `FindAttackableResult`: the nearest-entity scan from the entity, skipping the payload's `exclude`,
// over candidates with `Pawn` and `Vitality` of which the searcher or the candidate is `Hostile`, and
// not already dying. Replaces `target` (none when nothing qualifies); with `any_will_do`, by the first
// candidate of the scan instead of the nearest.
void on_get_nearest_attackable_pawn(GameWorld& world, EntityHandle entity, Payload payload);
// On `GetJobOffersData`, for an entity with `CombatDisposition` and `Vitality` and a target in reach:
// Flee 220 (Timid) or Attack 218 (Brave), with an "[idle_combat]" line. Nothing without a target.
void on_get_job_offers_disposition(GameWorld& world, EntityHandle entity, Payload payload);
// On `GetJobOffersData`, for a `Hostile` entity: Attack 217 with a target in reach, Wander 1 without,
// with an "[idle_combat]" line either way.
void on_get_job_offers_hostile(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_get_nearest_attackable_pawn ("get_nearest_attackable_pawn", labelled "Global"),
// on_get_job_offers_disposition ("get_job_offers", "CombatDisposition") and on_get_job_offers_hostile
// ("get_job_offers", "Hostile").
void register_handlers(Events& events);

}  // namespace events::threat

#pragma once
// A hit: an interrupting one takes the victim off its job (unless it is walking to a commanded tile,
// attacking or fleeing), and the damage comes off its health; at zero health the victim dies.

#include "events/events.hpp"

namespace events::damage {

// On `DamageData` with `interrupt`: jobs::clear_job on the victim, unless its `Job` is a MoveCommand,
// Attack or Flee. A victim without any job goes through clear_job too (which changes nothing).
void on_damage_interrupt(GameWorld& world, EntityHandle entity, Payload payload);
// On `DamageData`, for a victim with `Vitality`: current = max(current - amount, 0), marked changed;
// at or below the float epsilon "death" is emitted on it.
void on_damage_vitality(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_damage_interrupt ("damage", labelled "CombatInterrupt") and on_damage_vitality ("damage",
// labelled "Vitality").
void register_handlers(Events& events);

}  // namespace events::damage

#pragma once
// A pawn carries the `Sleeping` marker exactly while it carries out a `SleepAt` task; clients show it.
// A cancelled sleep ends through "active_task_ended" too, so the marker never outlives the task.

#include "events/events.hpp"

namespace events::sleep_overlay {

// A pawn starting a `SleepAt` gets `Sleeping` (replacing any) and is marked changed.
void on_active_task_started(GameWorld& world, EntityHandle entity, Payload payload);
// A pawn whose `SleepAt` ended loses `Sleeping` and is marked changed, whether it had the marker or not.
void on_active_task_ended(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_active_task_started ("active_task_started") and on_active_task_ended
// ("active_task_ended"), labelled "Pawn".
void register_handlers(Events& events);

}  // namespace events::sleep_overlay

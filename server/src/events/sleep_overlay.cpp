/*
 * Mirrors the running SleepAt task in the Sleeping marker. The start and end handlers apply the
 * same filter, a pawn and a SleepAt payload, so other tasks leave the marker alone.
 */
#include "events/sleep_overlay.hpp"

#include <variant>

#include "components/pawn.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::sleep_overlay {

void on_active_task_started(GameWorld& world, EntityHandle entity, Payload payload) {
    const ActiveTaskStartedData* data = payload.get<ActiveTaskStartedData>();
    if (!data || !world.store.has<Pawn>(entity) || !std::holds_alternative<task::SleepAt>(data->task)) return;
    world.insert(entity, Sleeping{});
}

void on_active_task_ended(GameWorld& world, EntityHandle entity, Payload payload) {
    const ActiveTaskEndedData* data = payload.get<ActiveTaskEndedData>();
    if (!data || !world.store.has<Pawn>(entity) || !std::holds_alternative<task::SleepAt>(data->task)) return;
    // Removal reports whether a marker was there; when none was, the pawn is resent explicitly, so
    // the end of sleep reaches clients either way.
    if (!world.remove<Sleeping>(entity)) world.resend(entity);
}

void register_handlers(Events& events) {
    events.add_handler(Event::ActiveTaskStarted, "Pawn", &on_active_task_started);
    events.add_handler(Event::ActiveTaskEnded, "Pawn", &on_active_task_ended);
}

}  // namespace events::sleep_overlay

/*
 * Gives event kinds their log names and runs the handlers registered for an event. Dispatch is
 * synchronous: the handlers run inside the emitting call and may emit again, with the world's
 * event_depth counting the open levels. They all receive a pointer to the same payload object, so
 * one handler sees what an earlier one wrote, and the emitter reads the result once the call
 * returns.
 */
#include "world/core/event_table.hpp"

#include "log.hpp"
#include "world/core/game_world.hpp"

std::string_view event_name(Event e) {
    switch (e) {
        case Event::OnCreate: return "on_create";
        case Event::OnDestroy: return "on_destroy";
        case Event::NeedsTick: return "needs_tick";
        case Event::GetJobOffers: return "get_job_offers";
        case Event::GatherSenseCaps: return "gather_sense_caps";
        case Event::GetSkillWorkModifier: return "get_skill_work_modifier";
        case Event::GetNearestAttackablePawn: return "get_nearest_attackable_pawn";
        case Event::WorkTaskCompleted: return "work_task_completed";
        case Event::ActiveTaskStarted: return "active_task_started";
        case Event::ActiveTaskEnded: return "active_task_ended";
        case Event::Damage: return "damage";
        case Event::Death: return "death";
        case Event::ConsumeEnergy: return "consume_energy";
        case Event::RechargeEnergy: return "recharge_energy";
        case Event::ValidateInteriorLayout: return "validate_interior_layout";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return "unknown_event";
}

void GameWorld::emit_payload(Event event, EntityHandle entity, Payload payload) {
    const std::uint32_t depth = event_depth;
    // At depth 31 the dispatch still runs, as level 32; an emit from one of its handlers then
    // finds 32 and is refused.
    if (depth >= kMaxEventDepth) {
        // Handlers that keep triggering each other: refuse this one dispatch and let the game go on,
        // rather than stopping the game loop and losing the world.
        logging::log("event recursion limit exceeded at depth {} while dispatching {}({})", depth + 1, event,
                     entity);
        return;
    }
    event_depth = depth + 1;
    const auto& list = events.handlers[std::size_t(event)];
    // Taken before the first call, so a handler appended meanwhile would not run in this dispatch.
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) list[i].handler(*this, entity, payload);
    event_depth = depth;
}

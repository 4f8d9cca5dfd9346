/*
 * Applies a hit in two independent steps on the same Damage event: the job interrupt is registered
 * first, the health loss second. A hit that drains the victim's health raises Death, which other
 * modules handle.
 */
#include "events/damage.hpp"

#include <limits>

#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "jobs/clear_job.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::damage {

void on_damage_interrupt(GameWorld& world, EntityHandle entity, Payload payload) {
    const DamageData* data = payload.get<DamageData>();
    if (!data || !data->interrupt) return;
    if (const Job* job = world.store.get<Job>(entity)) {
        // A pawn sent somewhere by its player, or already fighting or fleeing, keeps at it.
        if (job->kind == JobType::MoveCommand || job->kind == JobType::Attack || job->kind == JobType::Flee) return;
    }
    jobs::clear_job(world, entity);
}

void on_damage_vitality(GameWorld& world, EntityHandle entity, Payload payload) {
    const DamageData* data = payload.get<DamageData>();
    if (!data) return;
    // The result tells whether the entity has Vitality at all, so the unchecked get below is
    // sound.
    const bool hit = world.patch<Vitality>(entity, [&](Vitality& v) {
        // Overkill is cut off at zero: 5 health less 8 damage gives -3, stored as 0.
        const double left = v.current - data->amount;
        v.current = left < 0.0 ? 0.0 : left;
    });
    if (!hit) return;
    // A further hit on a victim already at zero emits Death again.
    if (world.store.get<Vitality>(entity)->current <= std::numeric_limits<double>::epsilon()) {
        DeathData death;
        world.emit(Event::Death, entity, death);
    }
}

void register_handlers(Events& events) {
    events.add_handler(Event::Damage, "CombatInterrupt", &on_damage_interrupt);
    events.add_handler(Event::Damage, "Vitality", &on_damage_vitality);
}

}  // namespace events::damage

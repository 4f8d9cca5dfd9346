/*
 * Ends an entity's life in two Death handlers: one cancels its job, the next logs the death and
 * destroys it. Both skip an entity already pending removal, so the job handler has to run before
 * the destroying one.
 */
#include "events/death.hpp"

#include "components/pawn.hpp"
#include "jobs/clear_job.hpp"
#include "log.hpp"
#include "text_escape.hpp"
#include "world/core/game_world.hpp"

namespace events::death {

void on_death_clear_job(GameWorld& world, EntityHandle entity, Payload) {
    if (world.is_pending_despawn(entity)) return;
    jobs::clear_job(world, entity);
}

void on_death_destroy(GameWorld& world, EntityHandle entity, Payload) {
    if (world.is_pending_despawn(entity)) return;
    // An entity without Name still dies; the log line then has an empty name.
    const Name* name = world.store.get<Name>(entity);
    // A colonist's name is the client's choice: printed escaped, so it cannot break the line.
    logging::log("[death] {} has died", escape_control(name ? std::string_view(name->full) : std::string_view()));
    world.destroy_entity(entity);
}

void register_handlers(Events& events) {
    events.add_handler(Event::Death, "Job", &on_death_clear_job);
    events.add_handler(Event::Death, "Destroy", &on_death_destroy);
}

}  // namespace events::death

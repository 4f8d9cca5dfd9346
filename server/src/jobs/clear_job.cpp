/*
 * Ties a pawn's job to the reservation on its target, a component on the target that stores the
 * holder's id as text. Release checks that text, so ending one pawn's job leaves a target held
 * under another id reserved.
 */
#include "jobs/clear_job.hpp"

#include "components/things.hpp"
#include "jobs/job.hpp"
#include "jobs/spare_paths.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace jobs {

void reserve(GameWorld& world, EntityHandle target, EntityHandle by) {
    const std::string* id = world.id_of(by);
    world.store.insert(target, Reserved{id ? *id : std::string()});
}

bool release_reservation(GameWorld& world, EntityHandle target, EntityHandle holder) {
    const Reserved* reserved = world.store.get<Reserved>(target);
    if (!reserved) return false;
    const std::string* id = world.id_of(holder);
    // Ids are compared, not handles: a holder without an id counts as "" and matches a reservation
    // written with "".
    if (reserved->by != (id ? std::string_view(*id) : std::string_view())) return false;
    world.remove<Reserved>(target);
    return true;
}

bool release_job_target(GameWorld& world, EntityHandle entity) {
    const Job* job = world.store.get<Job>(entity);
    if (!job) return false;
    const auto target = job_target(job->data);
    return target && release_reservation(world, *target, entity);
}

void clear_job(GameWorld& world, EntityHandle entity) {
    std::optional<Task> running;
    // Copied out, so the event's payload does not depend on the component, which handlers can
    // reach.
    if (const auto* active = world.store.get<ActiveTask>(entity)) running = active->task;
    // Must come before Job is removed, because the target is read from the Job; afterwards the
    // reservation would stay behind.
    release_job_target(world, entity);
    world.remove<Job>(entity);
    // Handlers of the event still see the task on the entity, but no longer its job.
    if (running) {
        ActiveTaskEndedData ended{std::move(*running)};
        world.emit(Event::ActiveTaskEnded, entity, ended);
    }
    world.remove<ActiveTask>(entity);
    spare_paths::take_off(world, entity);
}

}  // namespace jobs

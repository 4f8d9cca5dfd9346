#include "jobs/job.hpp"

#include "events/events.hpp"
#include "world/game_world.hpp"

#include <optional>

namespace jobs {

void clear_job(GameWorld& world, EntityHandle entity) {
    std::optional<Task> running;
    if (const auto* active = world.get<ActiveTask>(entity)) running = active->task;
    if (const auto* job = world.get<Job>(entity)) {
        if (auto target = job_target(job->data)) world.remove<Reserved>(*target);
    }
    world.remove<Job>(entity);
    // Handlers of the event still see the task on the entity, but no longer its job.
    if (running) {
        ActiveTaskEndedData ended{std::move(*running)};
        world.emit(Event::ActiveTaskEnded, entity, ended);
    }
    world.remove<ActiveTask>(entity);
    world.remove<MovePath>(entity);
}

}  // namespace jobs

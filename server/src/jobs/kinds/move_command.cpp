#include "jobs/kinds/move_command.hpp"

#include <variant>

namespace jobs::kinds {

NextAction move_command(GameWorld&, EntityHandle, Job& job) {
    const auto* goal = std::get_if<job_data::MoveCommand>(&job.data);
    if (job.state != 0 || !goal) return next_action::Done{};
    job.state = 1;
    return next_action::Task{task::MoveTo{goal->x, goal->y, goal->area_id}};
}

}  // namespace jobs::kinds

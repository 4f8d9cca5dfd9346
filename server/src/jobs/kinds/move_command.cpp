#include "jobs/kinds/move_command.hpp"

#include <variant>

namespace jobs::kinds {

namespace {

// The job's steps, as saved in Job::state.
enum State : std::uint32_t {
    kWalk = 0,
    kWalked = 1,
};

}  // namespace

NextAction move_command(GameWorld&, EntityHandle, Job& job) {
    const auto* goal = std::get_if<job_data::MoveCommand>(&job.data);
    if (job.state != kWalk || !goal) return next_action::Done{};
    job.state = kWalked;
    return next_action::Task{task::MoveTo{goal->x, goal->y, goal->area_id}};
}

}  // namespace jobs::kinds

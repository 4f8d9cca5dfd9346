#include "jobs/planner.hpp"

#include <array>
#include <cstddef>

#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

namespace jobs {

namespace kinds {

NextAction not_built_yet(GameWorld&, EntityHandle, Job&) { return next_action::Done{}; }

}  // namespace kinds

namespace {

struct StepEntry {
    JobType kind;
    StepFunction step;
};

// One entry per JobType, in JobType order. A kind's issue replaces its `kinds::not_built_yet` with the
// step function of its own file in jobs/kinds/.
constexpr std::array kSteps{
    StepEntry{JobType::Wander, &kinds::not_built_yet},
    StepEntry{JobType::MoveCommand, &kinds::not_built_yet},
    StepEntry{JobType::Eat, &kinds::not_built_yet},
    StepEntry{JobType::Sleep, &kinds::not_built_yet},
    StepEntry{JobType::Leisure, &kinds::not_built_yet},
    StepEntry{JobType::Harvest, &kinds::not_built_yet},
    StepEntry{JobType::Chop, &kinds::not_built_yet},
    StepEntry{JobType::Mine, &kinds::not_built_yet},
    StepEntry{JobType::Haul, &kinds::not_built_yet},
    StepEntry{JobType::Construct, &kinds::not_built_yet},
    StepEntry{JobType::Plant, &kinds::not_built_yet},
    StepEntry{JobType::Craft, &kinds::not_built_yet},
    StepEntry{JobType::Attack, &kinds::not_built_yet},
    StepEntry{JobType::Flee, &kinds::not_built_yet},
};

constexpr std::size_t kJobTypeCount = boost::mp11::mp_size<boost::describe::describe_enumerators<JobType>>::value;
static_assert(kSteps.size() == kJobTypeCount, "every JobType needs exactly one step function");

constexpr bool entries_in_job_type_order() {
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        if (static_cast<std::size_t>(kSteps[i].kind) != i || kSteps[i].step == nullptr) return false;
    }
    return true;
}
static_assert(entries_in_job_type_order(), "the step table is indexed by JobType: keep its entries in order");

}  // namespace

StepFunction step_function_of(JobType kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < kSteps.size() ? kSteps[i].step : &kinds::not_built_yet;
}

NextAction get_next_action(GameWorld& world, EntityHandle pawn, Job& job) {
    return step_function_of(job.kind)(world, pawn, job);
}

}  // namespace jobs

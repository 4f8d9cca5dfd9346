#include "jobs/planner.hpp"

#include "jobs/kinds/construct.hpp"
#include "jobs/kinds/craft.hpp"
#include "jobs/kinds/plant.hpp"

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
    StepEntry{JobType::Construct, &kinds::construct},
    StepEntry{JobType::Plant, &kinds::plant},
    StepEntry{JobType::Craft, &kinds::craft},
    StepEntry{JobType::Attack, &kinds::not_built_yet},
    StepEntry{JobType::Flee, &kinds::not_built_yet},
};

constexpr std::size_t kJobTypeCount = boost::mp11::mp_size<boost::describe::describe_enumerators<JobType>>::value;
static_assert(kSteps.size() == kJobTypeCount, "every JobType needs exactly one step function");

// Whether a step function defined in another file is null is not a constant expression for g++ under
// the sanitizers, so that is left to the planner's tests.
constexpr bool entries_in_job_type_order() {
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        if (static_cast<std::size_t>(kSteps[i].kind) != i) return false;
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

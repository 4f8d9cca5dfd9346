/*
 * Turns a job's kind into the function that plans its next step, by an array look-up whose index
 * is the kind's numeric value. get_next_action repeats that look-up on each call and passes the
 * job straight through, so progress between calls lives in the job and not here. fetched_item does
 * not use the table: it switches on the kind itself and asks the plant or craft code.
 */
#include "jobs/planner.hpp"


#include <array>
#include <cstddef>

#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include "jobs/kinds/attack.hpp"
#include "jobs/kinds/construct.hpp"
#include "jobs/kinds/craft.hpp"
#include "jobs/kinds/eat.hpp"
#include "jobs/kinds/flee.hpp"
#include "jobs/kinds/gather.hpp"
#include "jobs/kinds/haul.hpp"
#include "jobs/kinds/leisure.hpp"
#include "jobs/kinds/move_command.hpp"
#include "jobs/kinds/plant.hpp"
#include "jobs/kinds/sleep.hpp"
#include "jobs/kinds/wander.hpp"

namespace jobs {

namespace kinds {

// Has the signature of StepFunction so that step_function_of can return it like a table entry; it
// leaves the job unchanged.
NextAction unknown_kind(GameWorld&, EntityHandle, Job&) { return next_action::Done{}; }

}  // namespace kinds

namespace {

struct StepEntry {
    JobType kind;
    StepFunction step;
};

// One entry per JobType, in JobType order: the step function of the kind's own file in jobs/kinds/.
constexpr std::array kSteps{
    StepEntry{JobType::Wander, &kinds::wander},
    StepEntry{JobType::MoveCommand, &kinds::move_command},
    StepEntry{JobType::Eat, &kinds::eat},
    StepEntry{JobType::Sleep, &kinds::sleep},
    StepEntry{JobType::Leisure, &kinds::leisure},
    StepEntry{JobType::Harvest, &kinds::harvest},
    StepEntry{JobType::Chop, &kinds::chop},
    StepEntry{JobType::Mine, &kinds::mine},
    StepEntry{JobType::Haul, &kinds::haul},
    StepEntry{JobType::Construct, &kinds::construct},
    StepEntry{JobType::Plant, &kinds::plant},
    StepEntry{JobType::Craft, &kinds::craft},
    StepEntry{JobType::Attack, &kinds::attack},
    StepEntry{JobType::Flee, &kinds::flee},
};

constexpr std::size_t kJobTypeCount = boost::mp11::mp_size<boost::describe::describe_enumerators<JobType>>::value;
// A missing last entry would pass the order check below, as the entries left still match their
// indexes; this count catches it.
static_assert(kSteps.size() == kJobTypeCount, "every JobType needs exactly one step function");

// No entry may be null either; that is tested when the program runs, because g++'s null-pointer
// sanitizer makes comparing the address of a function defined in another file no constant expression.
constexpr bool entries_in_job_type_order() {
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        // Wander must be 0, MoveCommand 1 and so on up to Flee at 13, so a gap in the enumerators'
        // values fails too.
        if (static_cast<std::size_t>(kSteps[i].kind) != i) return false;
    }
    return true;
}
static_assert(entries_in_job_type_order(), "the step table is indexed by JobType: keep its entries in order");

}  // namespace

StepFunction step_function_of(JobType kind) {
    const auto i = static_cast<std::size_t>(kind);
    // The bound is tested before the table is read: 13 gives flee, 14 gives unknown_kind.
    return i < kSteps.size() ? kSteps[i].step : &kinds::unknown_kind;
}

std::optional<EntityHandle> fetched_item(GameWorld& world, EntityHandle pawn, const Job& job) {
    switch (job.kind) {
        case JobType::Construct:
        case JobType::Plant:
            return plant::material_walked_to(world, pawn, job);
        case JobType::Craft:
            return craft::input_walked_to(world, pawn, job);
        // The table's checks do not cover this switch: a new kind that fetches items needs its own
        // case, or it reports none.
        default:
            return std::nullopt;
    }
}

NextAction get_next_action(GameWorld& world, EntityHandle pawn, Job& job) {
    return step_function_of(job.kind)(world, pawn, job);
}

}  // namespace jobs

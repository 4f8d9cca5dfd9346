/*
 * Hands a finished task to the completion function of its kind through a constant table, indexed
 * by the position of the task's type in the Task variant. Wrappers give the differently typed
 * completions one common signature, and two compile-time checks tie the table to the variant, so
 * the lookup at run time needs no search.
 */
#include "jobs/tasks/tasks.hpp"

#include <array>
#include <cstddef>
#include <variant>

#include <boost/mp11/algorithm.hpp>

#include "jobs/tasks/deliver.hpp"
#include "jobs/tasks/item_tasks.hpp"
#include "jobs/tasks/need_tasks.hpp"
#include "jobs/tasks/work_tasks.hpp"

namespace jobs::tasks {

namespace {

using Completion = void (*)(GameWorld& world, EntityHandle pawn, const Task& task);

template <class T>
using CompletionOf = void (*)(GameWorld& world, EntityHandle pawn, const T& task);

// F is a template argument, so each pair of T and F becomes a plain function whose address fits
// the table. std::get throws when the task holds another kind, which the order check below rules
// out.
template <class T, CompletionOf<T> F>
void complete_as(GameWorld& world, EntityHandle pawn, const Task& task) {
    F(world, pawn, std::get<T>(task));
}

struct CompletionEntry {
    std::size_t index;
    Completion complete;
};

template <class T, CompletionOf<T> F>
constexpr CompletionEntry entry() {
    // mp_find yields the position of T in Task, or the number of its types when T is absent, which
    // no table position equals.
    return {boost::mp11::mp_find<Task, T>::value, &complete_as<T, F>};
}

// One entry per Task variant, in variant order.
constexpr std::array kCompletions{
    entry<task::MoveTo, &complete_move_to>(),
    entry<task::MoveToward, &complete_move_toward>(),
    entry<task::Wait, &complete_wait>(),
    entry<task::PickUp, &complete_pick_up>(),
    entry<task::Consume, &complete_consume>(),
    entry<task::SleepAt, &complete_sleep_at>(),
    entry<task::Relax, &complete_relax>(),
    entry<task::Harvest, &complete_harvest>(),
    entry<task::Chop, &complete_chop>(),
    entry<task::Mine, &complete_mine>(),
    entry<task::Drop, &complete_drop>(),
    entry<task::Deliver, &deliver::complete>(),
    entry<task::Build, &complete_build>(),
    entry<task::Plant, &complete_plant>(),
    entry<task::CraftWork, &complete_craft_work>(),
    entry<task::Melee, &complete_melee>(),
};

static_assert(kCompletions.size() == std::variant_size_v<Task>, "every task kind needs exactly one completion");

constexpr bool entries_in_variant_order() {
    for (std::size_t i = 0; i < kCompletions.size(); ++i) {
        if (kCompletions[i].index != i) return false;
    }
    return true;
}
static_assert(entries_in_variant_order(), "the completion table is indexed by the Task variant: keep it in order");

}  // namespace

void complete_task(GameWorld& world, EntityHandle pawn, const Task& task) {
    // A valueless variant has the index variant_npos, far past the end of the table.
    if (task.valueless_by_exception()) return;
    kCompletions[task.index()].complete(world, pawn, task);
}

}  // namespace jobs::tasks

/*
 * Pins the reflected shape of the job records and the dispatch from a job kind to its step
 * function. Two templates turn Boost.Describe metadata into strings, and the first test compares
 * those with literal lists, so renaming, reordering or adding a described field or alternative
 * fails here. The remaining tests check that each described kind has a step other than the
 * fallback, and that a kind value without an enumerator yields Done and leaves job and world as
 * they were.
 */
#include "common/world_internals.hpp"
#include "components/enums.hpp"
#include "jobs/planner.hpp"

#include <gtest/gtest.h>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>

#include <string>
#include <variant>
#include <vector>

#include "jobs_fixture.hpp"

namespace {

using namespace jobs_test;
using Names = std::vector<std::string>;

template <class T>
Names field_names() {
    // Names come out in the order the members were described, which lets callers compare whole
    // lists. Only public members are requested.
    Names out;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto d) { out.push_back(d.name); });
    return out;
}

// "Name(field, field)" for each alternative of a variant, in index order: the one description the
// wire and save codecs read.
template <class V>
Names alternatives() {
    Names out;
    // mp_for_each passes a value-initialized object of each alternative, so every alternative must
    // be default-constructible; only its type is used.
    boost::mp11::mp_for_each<boost::mp11::mp_rename<V, boost::mp11::mp_list>>([&](auto alt) {
        using A = decltype(alt);
        std::string s(A::variant_name);
        s += "(";
        const Names fields = field_names<A>();
        // The separator precedes every field but the first: x and y give "(x, y)", no fields give
        // "()".
        for (std::size_t i = 0; i < fields.size(); ++i) s += (i ? ", " : "") + fields[i];
        out.push_back(s + ")");
    });
    return out;
}

TEST(JobRecords, EveryVariantIsDescribedInIndexOrder) {
    EXPECT_EQ(alternatives<Task>(),
              (Names{"MoveTo(x, y, area)", "MoveToward(goal_x, goal_y, area)", "Wait(ticks)",
                     "PickUp(target, work_ticks, max_take)", "Consume(target, units)", "SleepAt(target, ticks)",
                     "Relax(target, ticks)", "Harvest(target, ticks)", "Chop(target, ticks)", "Mine(target, ticks)",
                     "Drop(work_ticks)", "Deliver(target, work_ticks)", "Build(target, ticks)", "Plant(target, ticks)",
                     "CraftWork(target, ticks)", "Melee(target, ticks)"}));
    EXPECT_EQ(alternatives<JobData>(),
              (Names{"None()", "MoveCommand(x, y, area_id)", "TargetEntity(entity)", "Construction(entity, needs)",
                     "Planting(entity, needs)", "CraftJob(workshop, recipe_id)"}));
    EXPECT_EQ(alternatives<NextAction>(), (Names{"Task(task)", "Done()", "Blocked(reason, target)"}));
    EXPECT_TRUE(is_newtype_variant<next_action::Task>());
    EXPECT_EQ(field_names<NearestTarget>(), (Names{"area", "x", "y", "entity", "score"}));
}

TEST(Planner, EveryKindHasAStepOfItsOwn) {
    int kinds = 0;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<JobType>>([&](auto d) {
        ++kinds;
        const jobs::StepFunction step = jobs::step_function_of(d.value);
        // A failed ASSERT returns from this lambda call only, so the remaining kinds are still
        // checked.
        ASSERT_NE(step, nullptr) << d.name;
        EXPECT_NE(step, &jobs::kinds::unknown_kind) << d.name;
    });
    // The fixed count makes a new enumerator fail here even if it already has a step.
    EXPECT_EQ(kinds, 14);
}

TEST(Planner, AKindOutsideTheTableEndsTheJobWithoutTouchingTheWorld) {
    GameWorld w = seeing_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle target = thing_at(w, 3, 3, "map_a");
    // Emptied after the setup, so the final check speaks only about the planner calls.
    WorldInternals::changed(w).clear();
    for (std::uint32_t state : {0u, 1u, 3u, 11u, 4000000000u}) {
        // A real target and a needed material give a planner that read the data before the kind
        // something to reserve.
        Job job{static_cast<JobType>(200), state, job_data::Construction{target, {{EntityType("Log"), 2}}}, {pawn}};
        const Job before = job;
        EXPECT_EQ(jobs::step_function_of(job.kind), &jobs::kinds::unknown_kind);
        EXPECT_TRUE(std::holds_alternative<next_action::Done>(jobs::get_next_action(w, pawn, job))) << state;
        EXPECT_EQ(job, before);
    }
    EXPECT_FALSE(w.store.has<Reserved>(target));
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

TEST(Planner, AKindOutsideTheEnumerationEndsTheJob) {
    GameWorld w = seeing_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    Job job{static_cast<JobType>(200), 0, job_data::None{}, {}};
    EXPECT_TRUE(std::holds_alternative<next_action::Done>(jobs::get_next_action(w, pawn, job)));
}

}  // namespace

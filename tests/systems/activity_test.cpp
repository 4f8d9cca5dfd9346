/*
 * Checks the system that turns the job an entity carries into the activity text on its Pawn. Each
 * test adds or removes a Job, runs the system by hand and reads the text or the set of changed
 * entities. That set is cleared before a run whose marks matter, so that only the marks of that
 * run are seen.
 */
#include "common/world_internals.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "systems/activity.hpp"

#include <gtest/gtest.h>

#include <string>

#include "world/world_fixture.hpp"

namespace {

TEST(Activity, EachJobKindHasItsLabel) {
    const std::pair<JobType, std::string_view> cases[] = {
        {JobType::Wander, "Wandering"},     {JobType::MoveCommand, "Moving"}, {JobType::Eat, "Eating"},
        {JobType::Sleep, "Sleeping"},       {JobType::Leisure, "Relaxing"},   {JobType::Harvest, "Harvesting"},
        {JobType::Chop, "Chopping"},        {JobType::Mine, "Mining"},        {JobType::Haul, "Hauling"},
        {JobType::Construct, "Constructing"}, {JobType::Plant, "Planting"},   {JobType::Craft, "Crafting"},
        {JobType::Attack, "Fighting"},      {JobType::Flee, "Fleeing"},
    };
    for (const auto& [kind, label] : cases) {
        // A new world for each row keeps the label of the previous job from hiding a failure. The
        // pawn starts as "Idle", which no row expects, so a system that does nothing fails too.
        GameWorld w = make_test_world();
        const EntityHandle pawn = w.spawn_raw(Position{1, 1, "map_a"}, Pawn{0.0, "Idle"}).first;
        w.insert(pawn, Job{kind, 0, job_data::None{}, {}});
        systems::pawn_activity_system(w);
        EXPECT_EQ(w.store.get<Pawn>(pawn)->activity, label);
    }
    // No job at all gives the idle label.
    EXPECT_EQ(systems::activity_label(std::nullopt), "Idle");
}

TEST(Activity, AnEndedJobShowsIdleAndMarksThePawnOnceOnly) {
    GameWorld w = make_test_world();
    const EntityHandle pawn = w.spawn_raw(Position{1, 1, "map_a"}, Pawn{}).first;
    w.insert(pawn, Job{JobType::Chop, 0, job_data::None{}, {}});
    systems::pawn_activity_system(w);
    EXPECT_EQ(w.store.get<Pawn>(pawn)->activity, "Chopping");

    WorldInternals::changed(w).clear();
    systems::pawn_activity_system(w);  // same job: nothing to tell
    EXPECT_FALSE(WorldInternals::changed(w).contains(pawn));

    w.remove<Job>(pawn);
    systems::pawn_activity_system(w);
    EXPECT_EQ(w.store.get<Pawn>(pawn)->activity, "Idle");
    EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));
    // The text already reads "Idle" by now, so the next run has nothing to change and must not
    // mark the pawn again.
    WorldInternals::changed(w).clear();
    systems::pawn_activity_system(w);
    EXPECT_FALSE(WorldInternals::changed(w).contains(pawn));
}

TEST(Activity, EntitiesWithoutPawnAreLeftAlone) {
    GameWorld w = make_test_world();
    const EntityHandle thing = w.spawn_raw(Position{1, 1, "map_a"}).first;
    w.insert(thing, Job{JobType::Chop, 0, job_data::None{}, {}});
    // Drops whatever spawning and inserting left in the set, so the check below sees the system's
    // run alone.
    WorldInternals::changed(w).clear();
    systems::pawn_activity_system(w);
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

}  // namespace

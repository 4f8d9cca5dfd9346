/*
 * Runs the faction planner on a small fixture world and checks what a pass leaves behind. A pass
 * turns the faction's goals into its list of work orders, records its tick, logs sensor readings,
 * and puts at most one suspended target back to work. The tests call plan_faction with hand-picked
 * ticks, so the waiting rule can be probed one tick before and exactly at its limit. The last two
 * tests cover factions that lack some components and the system that plans several factions in one
 * call.
 */
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "faction/planner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faction_fixture.hpp"
#include "log.hpp"
#include "world/faction.hpp"

namespace {

using namespace faction_test;
using Lines = std::vector<std::string>;

class PlannerTest : public ::testing::Test, protected FactionWorld {
protected:
    // A directive that always answers the same without changing the world.
    static DirectiveDef craft(std::string recipe) {
        // The fixture world has no carpentry owned by the faction, so this directive comes out
        // blocked. That gives the ordering tests a fixed result to compare with.
        DirectiveDef d = directive("ensure_craft");
        d.recipe = std::move(recipe);
        d.workshop = "carpentry";
        return d;
    }
    static DirectiveDef designate(std::string kind) {
        DirectiveDef d = directive("ensure_designation");
        d.designation = std::move(kind);
        d.radius = 3;
        return d;
    }
    // The default owner matches the id of the fixture's faction, which makes the target eligible
    // for resuming. Pass another owner to get one that its passes must leave alone.
    EntityHandle suspended(std::uint64_t paused_at, std::string owner = "camp") {
        return world.store.spawn(Position{1, 1, kArea}, Owner{std::move(owner)}, SuspendedWorkOrder{paused_at, "x"});
    }
};

// Orders come out goal by goal and, within a goal, directive by directive. The blocked craft in
// front does not stop the designation after it, nor the second goal.
TEST_F(PlannerTest, WorkOrdersFollowGoalThenDirectiveOrder) {
    add_goal("First", {craft("a"), designate("Chop")});
    add_goal("Second", {craft("b")});
    faction::planner::plan_faction(world, faction, 40);
    const std::string no_bench = "no faction-owned carpentry in 'map_camp'";
    EXPECT_EQ(orders(), (std::vector<WorkOrder>{blocked("ensure_craft:a", no_bench),
                                                done("ensure_designation:Chop", "+0 this pass (cap 6)"),
                                                blocked("ensure_craft:b", no_bench)}));
    EXPECT_EQ(world.store.get<PlannerState>(faction)->last_run_tick, 40u);

    // Each pass replaces the list: a removed goal is gone from it.
    world.store.get<FactionGoals>(faction)->goals.erase(world.store.get<FactionGoals>(faction)->goals.begin());
    faction::planner::plan_faction(world, faction, 60);
    EXPECT_EQ(orders(), (std::vector<WorkOrder>{blocked("ensure_craft:b", no_bench)}));
}

TEST_F(PlannerTest, AnUnknownGoalIsLoggedAndSkipped) {
    add_goal("Known", {craft("a")});
    // The unknown goal goes in front of the known one, so the order found below also proves that
    // planning carries on past it.
    world.store.get<FactionGoals>(faction)->goals.insert(world.store.get<FactionGoals>(faction)->goals.begin(),
                                                   FactionGoal::make("Gone", kArea));
    logging::Capture cap;
    faction::planner::plan_faction(world, faction, 20);
    EXPECT_EQ(cap.lines(), Lines{"[faction] 'camp' goal references unknown def 'Gone"});
    ASSERT_EQ(orders().size(), 1u);
    EXPECT_EQ(orders()[0].directive, "ensure_craft:a");
    // Again at every pass.
    cap.clear();
    faction::planner::plan_faction(world, faction, 40);
    EXPECT_EQ(cap.lines(), Lines{"[faction] 'camp' goal references unknown def 'Gone"});
}

TEST_F(PlannerTest, AFactionWithoutGoalsStillRecordsItsPassAndResumesOne) {
    // This leftover order would survive if a pass returned early for a faction without goals; the
    // list has to be emptied even then.
    world.store.get<FactionWorkOrders>(faction)->orders.push_back(done("old", "x"));
    EntityHandle target = suspended(0);
    faction::planner::plan_faction(world, faction, 60);
    EXPECT_TRUE(orders().empty());
    EXPECT_EQ(world.store.get<PlannerState>(faction)->last_run_tick, 60u);
    EXPECT_FALSE(world.store.has<SuspendedWorkOrder>(target));
    // The resumed target is marked changed. The faction is not, although its order list and its
    // last run tick were both rewritten.
    EXPECT_TRUE(WorldInternals::changed(world).contains(target));
    EXPECT_FALSE(WorldInternals::changed(world).contains(faction));
}

// The wait is 60 ticks, counted from the pause and inclusive. For a pause at 100, tick 140 has
// waited 40 and tick 159 has waited 59, both too short, while tick 160 has waited exactly 60 and
// resumes.
TEST_F(PlannerTest, ResumeTiming) {
    EntityHandle at_100 = suspended(100);
    EntityHandle other = suspended(0, "rival");
    faction::planner::plan_faction(world, faction, 140);
    EXPECT_TRUE(world.store.has<SuspendedWorkOrder>(at_100));
    faction::planner::plan_faction(world, faction, 159);
    EXPECT_TRUE(world.store.has<SuspendedWorkOrder>(at_100));
    faction::planner::plan_faction(world, faction, 160);
    EXPECT_FALSE(world.store.has<SuspendedWorkOrder>(at_100));
    // Never one of another owner.
    faction::planner::plan_faction(world, faction, 100000);
    EXPECT_TRUE(world.store.has<SuspendedWorkOrder>(other));
}

TEST_F(PlannerTest, EveryReasonWaitsTheSameSixtyTicks) {
    // The reasons the job step sets work aside with, a walk that reaches nothing among them.
    for (const char* reason : {"Unreachable", "Missing Stone", "Missing crafting inputs"}) {
        SCOPED_TRACE(reason);
        // Each reason gets a target of its own. The one before has already lost its suspension, so
        // it cannot use up the single resume of this pass.
        const EntityHandle target =
            world.store.spawn(Position{1, 1, kArea}, Owner{"camp"}, SuspendedWorkOrder{100, reason});
        faction::planner::plan_faction(world, faction, 159);
        EXPECT_TRUE(world.store.has<SuspendedWorkOrder>(target));
        faction::planner::plan_faction(world, faction, 160);
        EXPECT_FALSE(world.store.has<SuspendedWorkOrder>(target));
        EXPECT_TRUE(WorldInternals::changed(world).contains(target));
    }
}

// At tick 200 both first (200 ticks waited) and second (190) are due, yet one pass resumes only
// first, and second has to wait for the next pass. The pause of late lies ahead of every tick used
// here, so 240 - 1000 in unsigned arithmetic must not be taken for a long wait.
TEST_F(PlannerTest, OneTargetResumesPerPass) {
    EntityHandle first = suspended(0);
    EntityHandle second = suspended(10);
    EntityHandle late = suspended(1000);
    faction::planner::plan_faction(world, faction, 200);
    EXPECT_FALSE(world.store.has<SuspendedWorkOrder>(first));
    EXPECT_TRUE(world.store.has<SuspendedWorkOrder>(second));
    faction::planner::plan_faction(world, faction, 220);
    EXPECT_FALSE(world.store.has<SuspendedWorkOrder>(second));
    faction::planner::plan_faction(world, faction, 240);
    EXPECT_TRUE(world.store.has<SuspendedWorkOrder>(late));
}

// At the last tick only 10 ticks have passed since the pause, so the target stays suspended. A
// check written as pause + 60 would wrap round to 49, which the last tick exceeds, and would
// resume it.
TEST_F(PlannerTest, APauseAtTheEndOfTimeNeverComesDue) {
    EntityHandle target = suspended(UINT64_MAX - 10);
    faction::planner::plan_faction(world, faction, 20);
    faction::planner::plan_faction(world, faction, UINT64_MAX);
    EXPECT_TRUE(world.store.has<SuspendedWorkOrder>(target));
}

// Tick 220 is an ordinary pass and logs nothing, while 400 is a multiple of 200 and logs one line
// per sensor. With a count of 0, a target of 0 is satisfied and a target of 5 is still working.
// The second directive has no sensors and adds no line.
TEST_F(PlannerTest, SensorLinesOnEvery200thTickOnly) {
    DirectiveDef d = craft("a");
    d.sensors = {sensor("stockpile_count", 0), sensor("stockpile_count", 5)};
    d.sensors[1].item = "Log";
    add_goal("Stock", {d, craft("b")});
    logging::Capture cap;
    faction::planner::plan_faction(world, faction, 220);
    EXPECT_TRUE(cap.lines().empty());
    faction::planner::plan_faction(world, faction, 400);
    EXPECT_EQ(cap.lines(),
              (Lines{"[faction] 'camp' goal 'Stock' directive 'ensure_craft' sensor[0] in 'map_camp': 0/0 (satisfied)",
                     "[faction] 'camp' goal 'Stock' directive 'ensure_craft' sensor[1] in 'map_camp': 0/5 (working)"}));
}

TEST_F(PlannerTest, CampCentre) {
    // No member and no map: the middle of the 48 x 36 map assumed for it.
    EXPECT_EQ(faction::planner::camp_centre(world, faction, "map_nowhere"), (TilePos{24, 18}));
    // Odd sizes are halved downwards: 7 x 5 gives (3, 2).
    world.cartographer().create_map("map_odd", 7, 5);
    EXPECT_EQ(faction::planner::camp_centre(world, faction, "map_odd"), (TilePos{3, 2}));
    EXPECT_EQ(faction::planner::camp_centre(world, faction, kArea), (TilePos{24, 18}));
    // Members elsewhere, or of another faction, do not count; the first member in the area does.
    member(1, 1, "map_odd");
    placed(world.store.spawn(Position{2, 2, kArea}, FactionMember{world.store.spawn(Faction{"x", "x"})}));
    member(9, 4);
    // The second member shows that positions are not averaged: the result stays at (9, 4) and does
    // not move towards (30, 30).
    member(30, 30);
    EXPECT_EQ(faction::planner::camp_centre(world, faction, kArea), (TilePos{9, 4}));
}

TEST_F(PlannerTest, AFactionWithoutItsComponentsIsLeftAlone) {
    add_goal("Known", {craft("a")});
    // Without its Faction component the entity is skipped before anything is written, so the order
    // list stays empty and the last run tick stays 0.
    world.remove<Faction>(faction);
    faction::planner::plan_faction(world, faction, 20);
    EXPECT_TRUE(orders().empty());
    EXPECT_EQ(world.store.get<PlannerState>(faction)->last_run_tick, 0u);

    // Without work orders and planner state the pass still runs (and resumes).
    world.insert(faction, Faction{"camp", "Camp"});
    world.remove<FactionWorkOrders>(faction);
    world.remove<PlannerState>(faction);
    EntityHandle target = suspended(0);
    faction::planner::plan_faction(world, faction, 100);
    EXPECT_FALSE(world.store.has<SuspendedWorkOrder>(target));
}

TEST_F(PlannerTest, TheFactionStepPlansEveryFactionWithGoals) {
    add_goal("Known", {craft("a")});
    EntityHandle other = world::faction::find_or_create_faction(world, "other", "other");
    // This one has planner state but no goals. The state is there so that the 0 expected below can
    // be read at all, and it shows that having goals is what brings a faction into the pass.
    EntityHandle bare = world.store.spawn(Faction{"bare", "bare"}, PlannerState{});
    faction::planner::faction_planner_system(world, 80);
    EXPECT_EQ(world.store.get<PlannerState>(faction)->last_run_tick, 80u);
    EXPECT_EQ(world.store.get<PlannerState>(other)->last_run_tick, 80u);
    EXPECT_EQ(world.store.get<PlannerState>(bare)->last_run_tick, 0u);
}

}  // namespace

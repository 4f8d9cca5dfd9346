/*
 * Drives the job system one call at a time on small hand-built worlds and checks what the call
 * leaves on pawns, targets and in the log. A call works in three phases: tasks under way advance,
 * then jobs without a task are planned, then idle pawns take offers, so a job that ends in
 * planning can be replaced within the same call. Most tests build their world through one helper
 * that clears a static recorder, then count calls through another, so announced events can be
 * compared together with the call they came in. The tests at the end use a world of walled-in
 * trees instead and follow the log lines of colonists over many ticks.
 */
#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "jobs/execution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "events/designation_offers.hpp"
#include "events/pawn.hpp"
#include "jobs_fixture.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "step_fixture.hpp"
#include "world/cartographer.hpp"
#include "world/line_limiters.hpp"
#include "jobs/clear_job.hpp"

namespace {

using namespace jobs_test;
using jobs::job_system;

// What the job system announced, in order: (event, task index), with the call number it came in.
struct Announced {
    Event event;
    // The position of the task's type in the Task variant, as given by index(), so a test can
    // compare kinds of task without looking at their contents.
    std::size_t task;
    int call;
    // The defaulted comparison lets a test compare the whole recorded sequence with one EXPECT_EQ,
    // which checks order, task kind and call number together and also fails on an extra event.
    friend bool operator==(const Announced&, const Announced&) = default;
};

// Records the task events and hands out the offers a test lays out.
struct Recorder {
    // The handlers are registered as plain function pointers and carry no object, so what they
    // record has to be static. It is shared by all worlds of the process and survives from test to
    // test until reset() clears it.
    inline static std::vector<Announced> seen;
    inline static int call = 0;
    inline static std::vector<IdleOffer> offers;
    inline static int offer_requests = 0;

    // One handler serves three events: it asks the payload for each of the three data types in
    // turn and records the one it finds. The recorded event therefore follows from the type of the
    // payload, not from the event the handler was registered for.
    static void task_event(GameWorld&, EntityHandle, Payload p) {
        if (auto* d = p.get<ActiveTaskStartedData>()) seen.push_back({Event::ActiveTaskStarted, d->task.index(), call});
        if (auto* d = p.get<ActiveTaskEndedData>()) seen.push_back({Event::ActiveTaskEnded, d->task.index(), call});
        if (auto* d = p.get<WorkTaskCompletedData>()) {
            seen.push_back({Event::WorkTaskCompleted, d->task.index(), call});
        }
    }
    static void offer(GameWorld&, EntityHandle, Payload p) {
        auto* d = p.get<GetJobOffersData>();
        if (!d) return;
        // Counted even when a test lays out no offers, so the count tells how often pawns asked,
        // not how often they were given something. An asking pawn gets the whole list, so two idle
        // pawns in one world would both see the same offers.
        ++offer_requests;
        for (const auto& o : offers) d->offers.push_back(o);
    }
    static void reset() {
        seen.clear();
        call = 0;
        offers.clear();
        offer_requests = 0;
    }
    // Keeps the order of the announcements, so front() of the result is the earliest one of that
    // event.
    static std::vector<Announced> of(Event e) {
        std::vector<Announced> out;
        for (const auto& a : seen) {
            if (a.event == e) out.push_back(a);
        }
        return out;
    }
};

// A seeing world with the energy handlers, the recorder and the stand-in skills handler.
GameWorld recording_world() {
    // Resetting here ties the static state to the newest world. A test must set Recorder::offers
    // after this call, since offers laid out earlier are wiped.
    Recorder::reset();
    step_test::SkillHandler::reset();
    Events events;
    events::pawn::register_handlers(events);
    for (Event e : {Event::ActiveTaskStarted, Event::WorkTaskCompleted, Event::ActiveTaskEnded}) {
        events.add_handler(e, "Test", &Recorder::task_event);
    }
    events.add_handler(Event::GetJobOffers, "Test", &Recorder::offer);
    events.add_handler(Event::GetSkillWorkModifier, "Skills", &step_test::SkillHandler::handler);
    // The handlers have to be registered before this point, because the event table is moved into
    // the world.
    return seeing_world(std::move(events));
}

// Plays the given number of calls and numbers them from 1, raising the counter before the job
// system runs so that events carry the number of the call that caused them. A count of 0 plays
// nothing, which the timed cases rely on.
void run(GameWorld& w, int calls = 1) {
    for (int i = 0; i < calls; ++i) {
        ++Recorder::call;
        job_system(w);
    }
}

// A job whose planner ends it as soon as it is asked (its state is one the kind does not use).
Job ending_job(JobData data = job_data::None{}) { return Job{JobType::Wander, 99, std::move(data), {}}; }

// Starts in state 0, so the first call plans the walk and the first step comes in the call after
// it.
Job move_command(std::int32_t x, std::int32_t y, std::string area = "") {
    return Job{JobType::MoveCommand, 0, job_data::MoveCommand{x, y, std::move(area)}, {}};
}

// Dereferences without a check, so the entity must have a Position. The reference points into the
// store, and the tests ask for it again after each run instead of keeping it.
const Position& pos_of(const GameWorld& w, EntityHandle e) { return *w.store.get<Position>(e); }

Designated for_harvest(std::string owner) { return Designated{DesignationKind::Harvest, std::move(owner)}; }

// Without further arguments this is a wandering job without a target and without a skill, so its
// score is the bare priority.
IdleOffer offer(std::uint32_t priority, std::optional<std::string_view> skill = std::nullopt,
                JobType type = JobType::Wander, JobData data = job_data::None{}) {
    return IdleOffer{std::move(data), skill, priority, type};
}

// ---- Phase 1: timed tasks ----

struct TimedCase {
    const char* name;
    Task task;
    // Numbered from the first call after the task was put on the pawn, so a duration of 7 gives 7.
    int completes_on_call;
};

// Runs each task up to the call before its last, checks that nothing has been announced, then
// plays one more. Wait 7 is still there after six calls and gone after the seventh. A duration of
// 0 behaves like 1, because the first pass is the earliest a task can complete. The null targets
// show that the count of passes alone decides the end.
TEST(JobSystemTasks, ATimedTaskOfDurationDCompletesDCallsAfterItStarted) {
    const EntityHandle none{};
    const TimedCase cases[] = {
        {"Wait 1", task::Wait{1}, 1},
        {"Wait 7", task::Wait{7}, 7},
        {"Wait 0", task::Wait{0}, 1},
        {"PickUp 6", task::PickUp{none, 6, std::nullopt}, 6},
        {"Drop 4", task::Drop{4}, 4},
        {"Deliver 8", task::Deliver{none, 8}, 8},
        {"Harvest 3", task::Harvest{none, 3}, 3},
        {"Melee 12", task::Melee{none, 12}, 12},
        {"SleepAt 5", task::SleepAt{none, 5}, 5},
        {"Consume", task::Consume{none, 1}, 1},
    };
    for (const auto& c : cases) {
        GameWorld w = recording_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        w.insert(pawn, ending_job());
        w.insert(pawn, ActiveTask{c.task, 0});
        // For tasks that complete on call 1 this plays no calls at all, and the two checks below
        // look at the pawn as it was set up.
        run(w, c.completes_on_call - 1);
        EXPECT_TRUE(w.store.has<ActiveTask>(pawn)) << c.name;
        EXPECT_TRUE(Recorder::of(Event::WorkTaskCompleted).empty()) << c.name;
        run(w);
        EXPECT_FALSE(w.store.has<ActiveTask>(pawn)) << c.name;
        // Completion is announced before the end, both in the same call. No start appears in the
        // list because the task was put on the pawn by hand instead of being started by planning.
        const std::vector<Announced> expected{{Event::WorkTaskCompleted, c.task.index(), c.completes_on_call},
                                              {Event::ActiveTaskEnded, c.task.index(), c.completes_on_call}};
        EXPECT_EQ(Recorder::seen, expected) << c.name;
        // The job then ended in the planning phase of the same call.
        EXPECT_FALSE(w.store.has<Job>(pawn)) << c.name;
    }
}

TEST(JobSystemTasks, TicksCountEveryPass) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    w.insert(pawn, ending_job());
    w.insert(pawn, ActiveTask{task::Wait{10}, 0});
    run(w, 3);
    // Read after three of ten passes, while the task is still there to be looked at; the tenth
    // pass would remove it.
    EXPECT_EQ(w.store.get<ActiveTask>(pawn)->ticks, 3u);
}

// Covers both sides of the ownership rule: the pawn's own reservation goes when its task
// completes, while a target reserved by another pawn stays reserved even though the completed job
// names it.
TEST(JobSystemTasks, CompletionReleasesTheJobTargetOnlyWhenThePawnHoldsIt) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle other = pawn_at(w, 4, 4);
    const EntityHandle mine = thing_at(w, 5, 5, "map_a");
    const EntityHandle theirs = thing_at(w, 6, 6, "map_a");
    jobs::reserve(w, mine, pawn);
    jobs::reserve(w, theirs, other);

    w.insert(pawn, ending_job(job_data::TargetEntity{mine}));
    w.insert(pawn, ActiveTask{task::Wait{1}, 0});
    // The other pawn is busy for a while.
    w.insert(other, ending_job(job_data::TargetEntity{theirs}));
    // With 100 passes to go, this task outlasts the two calls of the test, so the other pawn
    // neither completes anything nor lets go of its own target in the meantime.
    w.insert(other, ActiveTask{task::Wait{100}, 0});
    run(w);
    EXPECT_FALSE(w.store.has<Reserved>(mine));

    // A pawn whose job names a target someone else reserved leaves that reservation alone.
    w.insert(pawn, ending_job(job_data::TargetEntity{theirs}));
    w.insert(pawn, ActiveTask{task::Wait{1}, 0});
    run(w);
    // The reservation has to exist before its holder can be read. The holder is stored as the id
    // of the pawn, not as its handle, hence the id_of in the comparison.
    ASSERT_TRUE(w.store.has<Reserved>(theirs));
    EXPECT_EQ(w.store.get<Reserved>(theirs)->by, *w.id_of(other));
}

// The progress shown is the share of passes done times the work required: with 100 units over 10
// passes the first pass shows 10, the second 20 and the last 100. Had the earlier 50 been kept,
// the first value would be 60.
TEST(JobSystemTasks, BuildProgressFollowsThePassesAndStartsAgainWhenResumed) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle site = thing_at(w, 3, 2, "map_a", Buildable{}, UnderConstruction{});
    WorldInternals::edit<Buildable>(w, site)->work_required = 100.0;
    // Progress recorded before an interruption does not count: the new task starts from its first pass.
    WorldInternals::edit<UnderConstruction>(w, site)->work_done = 50.0;
    w.insert(pawn, ending_job(job_data::TargetEntity{site}));
    w.insert(pawn, ActiveTask{task::Build{site, 10}, 0});
    std::vector<double> shown;
    for (int i = 0; i < 10; ++i) {
        // Cleared before each pass, so finding the site in the set afterwards proves that this
        // pass marked it and not an earlier one.
        WorldInternals::changed(w).clear();
        run(w);
        // Read after the tenth pass as well, so the site must still have the component when the
        // task completes in this world.
        shown.push_back(w.store.get<UnderConstruction>(site)->work_done);
        EXPECT_TRUE(WorldInternals::changed(w).contains(site));
    }
    EXPECT_EQ(shown.front(), 10.0);
    EXPECT_EQ(shown[1], 20.0);
    EXPECT_EQ(shown[2], 30.0);
    EXPECT_EQ(shown.back(), 100.0);
    EXPECT_FALSE(w.store.has<ActiveTask>(pawn));
}

// The two kinds of work use different scales. Planting spreads the required 40 units over 4
// passes, 10 for each, while crafting counts the passes themselves and shows the task's duration
// of 5 as the work required. The loop stops at three passes so that neither task has completed.
TEST(JobSystemTasks, PlantProgressAndCraftWorkAreShownOnTheirTargets) {
    GameWorld w = recording_world();
    const EntityHandle planter = pawn_at(w, 2, 2);
    const EntityHandle crafter = pawn_at(w, 8, 8);
    const EntityHandle site = thing_at(w, 3, 2, "map_a", Plantable{{}, 40.0}, BeingPlanted{});
    const EntityHandle bench = thing_at(w, 9, 8, "map_a", WorkshopState{});
    w.insert(planter, ending_job());
    w.insert(planter, ActiveTask{task::Plant{site, 4}, 0});
    w.insert(crafter, ending_job());
    w.insert(crafter, ActiveTask{task::CraftWork{bench, 5}, 0});
    for (int i = 1; i <= 3; ++i) {
        run(w);
        EXPECT_EQ(w.store.get<BeingPlanted>(site)->work_done, 10.0 * i);
        EXPECT_EQ(w.store.get<WorkshopState>(bench)->work_done, double(i));
        EXPECT_EQ(w.store.get<WorkshopState>(bench)->work_required, 5.0);
    }
}

// Without a Buildable there is no amount of work to take a share of, so the pass must leave the
// progress at 0. It must not mark the site as changed either, since nothing about it changed.
TEST(JobSystemTasks, ABuildTargetWithoutBuildableIsNeitherWrittenNorMarked) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle site = thing_at(w, 3, 2, "map_a", UnderConstruction{});
    w.insert(pawn, ending_job());
    w.insert(pawn, ActiveTask{task::Build{site, 5}, 0});
    WorldInternals::changed(w).clear();
    run(w);
    EXPECT_EQ(w.store.get<UnderConstruction>(site)->work_done, 0.0);
    EXPECT_FALSE(WorldInternals::changed(w).contains(site));
}

// ---- Phase 1: walking ----

TEST(JobSystemWalk, APathOfNTilesArrivesOnTheNthPass) {
    // The planning call and the walking calls add up. From x 2 to x 6 the path has four steps, so
    // call 1 plans, calls 2 to 4 reach x 3, 4 and 5, and call 5 arrives. The energy of 1000 is far
    // more than four steps of 100 use up, so no pass is spent resting.
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    WorldInternals::edit<Pawn>(w, pawn)->energy = 1000.0;
    w.insert(pawn, move_command(6, 2));
    run(w);  // offers nothing, plans the move
    ASSERT_TRUE(w.store.has<ActiveTask>(pawn));
    ASSERT_EQ(w.store.get<MovePath>(pawn)->segments.at(0).steps.size(), 4u);
    for (int i = 1; i <= 3; ++i) {
        run(w);
        EXPECT_EQ(pos_of(w, pawn).x, 2 + i);
        EXPECT_TRUE(w.store.has<ActiveTask>(pawn));
    }
    run(w);
    EXPECT_EQ(pos_of(w, pawn).x, 6);
    EXPECT_FALSE(w.store.has<ActiveTask>(pawn));
    EXPECT_FALSE(w.store.has<Job>(pawn));  // the commanded move is over
    EXPECT_EQ(Recorder::of(Event::WorkTaskCompleted).size(), 1u);
    EXPECT_EQ(Recorder::of(Event::WorkTaskCompleted).front().call, 5);
}

TEST(JobSystemWalk, AMoveToOwnTileStartsWithoutAPathAndCompletesOnTheNextCall) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 4, 4);
    // A path left over from an earlier walk. A move to the pawn's own tile makes no path of its
    // own, so the old one must be taken away, or the pawn would walk off towards (9, 9).
    w.insert(pawn, MovePath::from_single_area("map_a", {{9, 9}}));
    // An empty area means the pawn's own.
    w.insert(pawn, move_command(4, 4, ""));
    run(w);
    ASSERT_TRUE(w.store.has<ActiveTask>(pawn));
    EXPECT_FALSE(w.store.has<MovePath>(pawn));
    run(w);
    EXPECT_FALSE(w.store.has<ActiveTask>(pawn));
    EXPECT_EQ(pos_of(w, pawn).x, 4);
    EXPECT_EQ(Recorder::of(Event::WorkTaskCompleted).front().call, 2);
}

// A pass below zero gives back 20 and takes no step: from -100 five passes show -80, -60, -40, -20
// and 0. The planning call before them adds nothing, because tasks advance before planning and
// there was no task yet. The sixth pass steps and pays 100, which brings the energy back to -100.
TEST(JobSystemWalk, EnergyBelowZeroRestsUntilItIsBackAtZero) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    WorldInternals::edit<Pawn>(w, pawn)->energy = -100.0;
    w.insert(pawn, move_command(9, 2));
    run(w);
    std::vector<double> energy;
    for (int i = 0; i < 5; ++i) {
        WorldInternals::changed(w).clear();
        run(w);
        energy.push_back(w.store.get<Pawn>(pawn)->energy);
        EXPECT_EQ(pos_of(w, pawn).x, 2);
        EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));
    }
    EXPECT_EQ(energy, (std::vector<double>{-80.0, -60.0, -40.0, -20.0, 0.0}));
    run(w);  // energy 0 is enough to step
    EXPECT_EQ(pos_of(w, pawn).x, 3);
    EXPECT_EQ(w.store.get<Pawn>(pawn)->energy, -100.0);
}

// A step costs 100 and is allowed as long as the energy is not below zero. From 100 the first step
// leaves 0, the second leaves -100, and the next two passes are spent resting at x 4.
TEST(JobSystemWalk, FullEnergyGivesTwoStepsThenAPause) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    WorldInternals::edit<Pawn>(w, pawn)->energy = 100.0;
    w.insert(pawn, move_command(9, 2));
    run(w);
    std::vector<std::int32_t> xs;
    for (int i = 0; i < 4; ++i) {
        run(w);
        xs.push_back(pos_of(w, pawn).x);
    }
    EXPECT_EQ(xs, (std::vector<std::int32_t>{3, 4, 4, 4}));
}

// Any ordering comparison with NaN is false. The pawn therefore walks as long as the check asks
// whether the energy is below zero; turned round to ask whether it is at least zero, the same
// check would hold the pawn in place for good.
TEST(JobSystemWalk, EnergyThatIsNotANumberDoesNotHoldThePawnBack) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    WorldInternals::edit<Pawn>(w, pawn)->energy = std::numeric_limits<double>::quiet_NaN();
    w.insert(pawn, move_command(4, 2));
    run(w, 2);
    EXPECT_EQ(pos_of(w, pawn).x, 3);
}

// Two linked areas and a pawn three tiles from the portal in map_a. The energy of 1e9 keeps rests
// out of the count, so one pass is one step.
struct PortalWalk : ::testing::Test {
    GameWorld w = recording_world();
    EntityHandle pawn;
    std::string id;

    void SetUp() override {
        link(w, "map_a", "map_b");
        auto spawned = w.spawn_raw(Position{3, 0, "map_a"}, Pawn{1e9, ""}, Owner{"ann"});
        pawn = spawned.first;
        // Kept because an area exit is recorded under the id of the entity, not under its handle.
        id = spawned.second;
    }
};

// Six steps in all, three in each area. Call 1 plans, three passes bring the pawn to the portal
// tile while it still belongs to map_a, and the fourth puts it on (1, 0) of map_b. The area, the
// per-area sets and the pending exit must change together in that one pass.
TEST_F(PortalWalk, TheAreaChangesOnTheFirstTileOfTheNextSegment) {
    w.insert(pawn, move_command(3, 0, "map_b"));
    run(w);
    const MovePath& path = *w.store.get<MovePath>(pawn);
    ASSERT_EQ(path.segments.size(), 2u);
    EXPECT_EQ(path.segments[0].area, "map_a");
    EXPECT_EQ(path.segments[0].steps.back(), (TilePos{0, 0}));
    EXPECT_EQ(path.segments[1].area, "map_b");
    // Three steps to the portal tile in map_a, then onto (1, 0) of map_b: (0, 0) there is the arrival.
    run(w, 3);
    EXPECT_EQ(pos_of(w, pawn).area, "map_a");
    EXPECT_EQ((TilePos{pos_of(w, pawn).x, pos_of(w, pawn).y}), (TilePos{0, 0}));
    EXPECT_TRUE(WorldInternals::pending_area_exits(w).empty());
    // Shows that the set exists before the crossing; without this the check that it is gone
    // afterwards could pass for the wrong reason.
    ASSERT_TRUE(WorldInternals::entities_by_area(w).contains("map_a"));

    run(w);
    EXPECT_EQ(pos_of(w, pawn).area, "map_b");
    EXPECT_EQ((TilePos{pos_of(w, pawn).x, pos_of(w, pawn).y}), (TilePos{1, 0}));
    EXPECT_EQ(w.store.get<MovePath>(pawn)->seg_idx, 1u);
    // The index names the step to take next: (1, 0) was step 0 of the second segment and is
    // already done.
    EXPECT_EQ(w.store.get<MovePath>(pawn)->step_idx, 1u);
    // The pawn was map_a's only entity: the area's set is gone.
    EXPECT_FALSE(WorldInternals::entities_by_area(w).contains("map_a"));
    EXPECT_TRUE(WorldInternals::entities_by_area(w).at("map_b").contains(pawn));
    EXPECT_EQ(WorldInternals::pending_area_exits(w), (std::vector<PendingAreaExit>{{id, WorldInternals::area_id(w, "map_a")}}));

    run(w, 2);
    EXPECT_EQ((TilePos{pos_of(w, pawn).x, pos_of(w, pawn).y}), (TilePos{3, 0}));
    EXPECT_FALSE(w.store.has<ActiveTask>(pawn));
}

// Here the portal's arrival tile is the goal itself, so it has to appear as the one step of the
// second segment. Without that step the walk would end on the portal tile of map_a. The fourth
// pass, after three steps to the portal, makes the change of area.
TEST_F(PortalWalk, AGoalOnTheArrivalTileEndsTheWalkInTheGoalArea) {
    w.insert(pawn, move_command(0, 0, "map_b"));
    run(w);
    const MovePath& path = *w.store.get<MovePath>(pawn);
    ASSERT_EQ(path.segments.size(), 2u);
    EXPECT_EQ(path.segments[1], (AreaStep{"map_b", {{0, 0}}}));
    run(w, 4);
    EXPECT_EQ(pos_of(w, pawn).area, "map_b");
    EXPECT_EQ((TilePos{pos_of(w, pawn).x, pos_of(w, pawn).y}), (TilePos{0, 0}));
    EXPECT_FALSE(w.store.has<ActiveTask>(pawn));
}

// With no tiles to walk in map_a the path holds the map_b segment alone, so code reading a path
// must not take the first segment to lie in the area where the pawn stands.
TEST_F(PortalWalk, StandingOnTheExitTileNeedsNoFirstLeg) {
    WorldInternals::edit<Position>(w, pawn)->x = 0;
    w.insert(pawn, move_command(2, 0, "map_b"));
    run(w);
    const MovePath& path = *w.store.get<MovePath>(pawn);
    ASSERT_EQ(path.segments.size(), 1u);
    EXPECT_EQ(path.segments[0], (AreaStep{"map_b", {{1, 0}, {2, 0}}}));
}

// The new area has no link to the others. The failure line names both areas with their
// coordinates, unlike the one for a walk within one area, and the job ends in the same call.
TEST_F(PortalWalk, AnAreaWithoutRouteLogsTheMultiAreaFailure) {
    w.cartographer().create_map("map_c", 10, 10);
    logging::Capture log;
    w.insert(pawn, move_command(2, 2, "map_c"));
    run(w);
    EXPECT_TRUE(log.contains("[jobs] MoveTo failed: no multi-area path from 'map_a' (3,0) to 'map_c' (2,2)"));
    EXPECT_FALSE(w.store.has<Job>(pawn));
}

// ---- Phase 2: failures ----

TEST(JobSystemPlanning, AnUnreachableCommandedMoveLogsOnceRestartsAndThePlannerEndsIt) {
    // The job is planned again after the failure, yet a single line is written and no start is
    // announced: the planner ends the restarted job instead of asking for the same walk once more.
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    step_test::block_around(w, "map_a", 10, 10, 1);
    logging::Capture log;
    w.insert(pawn, move_command(10, 10, "map_a"));
    run(w);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[jobs] MoveTo failed: no path from (2,2) to (10,10) in 'map_a'"}));
    EXPECT_FALSE(w.store.has<Job>(pawn));
    EXPECT_FALSE(w.store.has<ActiveTask>(pawn));
    EXPECT_TRUE(Recorder::of(Event::ActiveTaskStarted).empty());
}

// A failed walk to a chosen target puts that target on the job's exclusion list, and the next plan
// picks another one. Ten bushes are more than the limit, so the job ends after eight failures with
// two bushes untried, and no reservation may remain on any of them.
TEST(JobSystemPlanning, UnreachableTargetsAreExcludedOneByOneUntilEightEndTheJob) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    // The pawn is walled in; ten designated bushes lie outside.
    step_test::block_around(w, "map_a", 2, 2, 1);
    std::vector<EntityHandle> bushes;
    for (std::int32_t i = 0; i < 10; ++i) {
        bushes.push_back(thing_at(w, 5 + i, 10, "map_a", Harvestable{true, 10}, for_harvest("ann")));
    }
    w.insert(pawn, Job{JobType::Harvest, 0, job_data::None{}, {}});
    logging::Capture log;
    run(w);
    std::size_t failures = 0;
    for (const auto& line : log.lines()) failures += line.starts_with("[jobs] MoveTo failed: no path") ? 1 : 0;
    EXPECT_EQ(failures, 8u);
    EXPECT_FALSE(w.store.has<Job>(pawn));
    for (const EntityHandle b : bushes) EXPECT_FALSE(w.store.has<Reserved>(b));
}

// The two jobs that fetch materials to a site, with a site of theirs at (15, 15) needing two logs.
struct SiteJobCase {
    const char* name;
    JobType kind;
    // A function instead of a value, because the data holds the handle of the site, which exists
    // only once the test has built its world. It also gives a fresh copy to compare the job's data
    // with afterwards.
    JobData (*data)(EntityHandle site);
};
const SiteJobCase kSiteJobs[] = {
    {"Construct", JobType::Construct,
     [](EntityHandle s) -> JobData { return job_data::Construction{s, {{EntityType("Log"), 2}}}; }},
    {"Plant", JobType::Plant,
     [](EntityHandle s) -> JobData { return job_data::Planting{s, {{EntityType("Log"), 2}}}; }},
};

std::size_t no_path_lines(const logging::Capture& log) {
    std::size_t n = 0;
    for (const auto& line : log.lines()) n += line.starts_with("[jobs] MoveTo failed: no path") ? 1 : 0;
    return n;
}

// The failed walk excludes the log and not the site, so the job keeps its kind and its data and
// goes on with the log at (10, 10). The walk ends on (9, 9), the neighbouring tile on the pawn's
// side. The site stays reserved during the fetch, while the log is not reserved yet.
TEST(JobSystemPlanning, AMaterialThatCannotBeReachedIsSkippedForTheNextNearestOne) {
    for (const SiteJobCase& c : kSiteJobs) {
        SCOPED_TRACE(c.name);
        GameWorld w = recording_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        const EntityHandle site = thing_at(w, 15, 15, "map_a", EntityType("Site"));
        // The nearest log lies walled in; another one, farther away, lies in the open.
        const EntityHandle walled = thing_at(w, 5, 2, "map_a", EntityType("Log"));
        step_test::block_around(w, "map_a", 5, 2, 1);
        const EntityHandle open = thing_at(w, 10, 10, "map_a", EntityType("Log"));
        w.insert(pawn, Job{c.kind, 0, c.data(site), {}});
        logging::Capture log;
        run(w);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"[jobs] MoveTo failed: no path from (2,2) to (5,2) in 'map_a'"}));
        const Job* job = w.store.get<Job>(pawn);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->kind, c.kind);
        EXPECT_EQ(job->data, c.data(site));
        EXPECT_EQ(job->exclude, std::unordered_set<EntityHandle>{walled});
        ASSERT_TRUE(w.store.has<ActiveTask>(pawn));
        EXPECT_EQ(w.store.get<ActiveTask>(pawn)->task, (Task{task::MoveTo{9, 9, "map_a"}}));
        EXPECT_TRUE(w.store.has<Reserved>(site));
        EXPECT_FALSE(w.store.has<Reserved>(open));
    }
}

// Once its only log is excluded, the search finds none, and the site is suspended as if there were
// no log in the world. The record carries the tick of the suspension, 40, with the reason, and
// both the reservation and the job are gone after the same call.
TEST(JobSystemPlanning, ASiteWhoseOnlyMaterialCannotBeReachedIsSuspendedAsMissingIt) {
    for (const SiteJobCase& c : kSiteJobs) {
        SCOPED_TRACE(c.name);
        GameWorld w = recording_world();
        w.current_tick = 40;
        const EntityHandle pawn = pawn_at(w, 2, 2);
        const EntityHandle site = thing_at(w, 15, 15, "map_a", EntityType("Site"));
        thing_at(w, 5, 2, "map_a", EntityType("Log"));
        step_test::block_around(w, "map_a", 5, 2, 1);
        w.insert(pawn, Job{c.kind, 0, c.data(site), {}});
        logging::Capture log;
        run(w);
        EXPECT_EQ(no_path_lines(log), 1u);
        ASSERT_TRUE(w.store.has<SuspendedWorkOrder>(site));
        EXPECT_EQ(*w.store.get<SuspendedWorkOrder>(site), (SuspendedWorkOrder{40, "Missing Log"}));
        EXPECT_FALSE(w.store.has<Reserved>(site));
        EXPECT_FALSE(w.store.has<Job>(pawn));
        // Idle with no offers, the pawn tries nothing more.
        run(w, 3);
        EXPECT_EQ(no_path_lines(log), 1u);
    }
}

// Nine unreachable logs are more than one call's eight re-plans can get through, so the job must
// outlive the first call with its exclusions intact. Were the limit to end the job or suspend the
// site, the tenth log would not be tried.
TEST(JobSystemPlanning, NineWalledInMaterialsNearerThanAReachableOneHoldUpNeitherTheJobNorTheSite) {
    for (const SiteJobCase& c : kSiteJobs) {
        SCOPED_TRACE(c.name);
        GameWorld w = recording_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        const EntityHandle site = thing_at(w, 15, 15, "map_a", EntityType("Site"));
        // Nine logs in a walled pocket, a tenth in the open, farther away but within sight.
        std::unordered_set<EntityHandle> walled;
        for (std::int32_t y = 1; y <= 3; ++y) {
            for (std::int32_t x = 5; x <= 7; ++x) walled.insert(thing_at(w, x, y, "map_a", EntityType("Log")));
        }
        for (std::int32_t y = 0; y <= 4; ++y) {
            for (std::int32_t x = 4; x <= 8; ++x) {
                // Blocks the border of the 5 by 5 square and leaves its inside free: 16 blocked
                // tiles around the 3 by 3 pocket of logs.
                if (x == 4 || x == 8 || y == 0 || y == 4) w.cartographer().insert_blocked("map_a", x, y);
            }
        }
        const EntityHandle open = thing_at(w, 10, 2, "map_a", EntityType("Log"));
        w.insert(pawn, Job{c.kind, 0, c.data(site), {}});
        logging::Capture log;
        // Eight re-plans in the first call, the ninth item and the reachable one in the next.
        run(w, 2);
        EXPECT_EQ(no_path_lines(log), 9u) << "each walled-in item is tried once";
        const Job* job = w.store.get<Job>(pawn);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->exclude, walled);
        EXPECT_EQ(job->data, c.data(site));
        EXPECT_FALSE(w.store.has<SuspendedWorkOrder>(site));
        ASSERT_TRUE(w.store.has<ActiveTask>(pawn));
        const auto* walk = std::get_if<task::MoveTo>(&w.store.get<ActiveTask>(pawn)->task);
        ASSERT_TRUE(walk);
        // The walk may end on any tile touching the log at (10, 2), diagonals included, so the
        // test checks the distance and not one exact tile.
        EXPECT_LE(std::abs(walk->x - 10), 1);
        EXPECT_LE(std::abs(walk->y - 2), 1);
        // Walked there, the pawn picks up the reachable log.
        const auto picking = [&]() -> const task::PickUp* {
            const ActiveTask* active = w.store.get<ActiveTask>(pawn);
            return active ? std::get_if<task::PickUp>(&active->task) : nullptr;
        };
        // The bound keeps the loop from running forever if the pickup never starts. It has to
        // leave room for rests: once the energy is used up a tile takes six calls, five to get
        // from -100 back to 0 and one to step.
        for (int i = 0; i < 60 && !picking(); ++i) run(w);
        const task::PickUp* pick = picking();
        ASSERT_TRUE(pick);
        EXPECT_EQ(pick->target, open);
        EXPECT_EQ(no_path_lines(log), 9u) << "and none of them again";
    }
}

// With no material left to fetch, the failed walk is the one to the site itself. There is no other
// site to try in its place, so the site is suspended at once, with a different reason than for a
// missing material. The same must hold for a workshop, which the second half checks.
TEST(JobSystemPlanning, ASiteThatCannotBeReachedIsSuspendedAsUnreachable) {
    for (const SiteJobCase& c : kSiteJobs) {
        SCOPED_TRACE(c.name);
        GameWorld w = recording_world();
        w.current_tick = 40;
        const EntityHandle pawn = pawn_at(w, 2, 2);
        const EntityHandle site = thing_at(w, 15, 15, "map_a", EntityType("Site"));
        step_test::block_around(w, "map_a", 15, 15, 1);
        // Nothing left to fetch: the pawn walks to work, and no walk gets there.
        w.insert(pawn, Job{c.kind, 0, [&] {
                               JobData d = c.data(site);
                               if (auto* b = std::get_if<job_data::Construction>(&d)) b->needs.clear();
                               if (auto* p = std::get_if<job_data::Planting>(&d)) p->needs.clear();
                               return d;
                           }(), {}});
        logging::Capture log;
        run(w);
        EXPECT_EQ(no_path_lines(log), 1u);
        ASSERT_TRUE(w.store.has<SuspendedWorkOrder>(site));
        EXPECT_EQ(*w.store.get<SuspendedWorkOrder>(site), (SuspendedWorkOrder{40, "Unreachable"}));
        EXPECT_FALSE(w.store.has<Reserved>(site));
        EXPECT_FALSE(w.store.has<Job>(pawn));
        EXPECT_TRUE(WorldInternals::changed(w).contains(site));
    }
    // A workshop no walk reaches, with every input in.
    GameWorld w = recording_world();
    w.current_tick = 7;
    // The recipe lists no inputs, so there is nothing to fetch and the pawn walks to the bench
    // straight away.
    w.registry().recipes.push_back(RecipeDef{"plank", "plank", {}, {}, 20.0, {"bench"}});
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle bench = thing_at(w, 15, 15, "map_a", EntityType("Bench"), Workshop{"bench", 1, 0},
                                        WorkshopState{{"plank"}, 0.0, 0.0, {}}, Owner{"ann"});
    step_test::block_around(w, "map_a", 15, 15, 1);
    w.insert(pawn, Job{JobType::Craft, 0, job_data::CraftJob{bench, "plank"}, {}});
    logging::Capture log;
    run(w);
    EXPECT_EQ(no_path_lines(log), 1u);
    ASSERT_TRUE(w.store.has<SuspendedWorkOrder>(bench));
    EXPECT_EQ(*w.store.get<SuspendedWorkOrder>(bench), (SuspendedWorkOrder{7, "Unreachable"}));
    EXPECT_FALSE(w.store.has<Job>(pawn));
}

// Both pieces of wood lie in the 6 by 6 zone at (0, 5), the walled one at (2, 6) and the other in
// its far corner at (5, 10). With the second piece the job goes on towards (4, 9); without it the
// bench is suspended with the general reason for inputs, which does not name the item.
TEST(JobSystemPlanning, ACraftInputThatCannotBeReachedIsSkippedLikeAMaterial) {
    for (const bool another : {true, false}) {
        SCOPED_TRACE(another ? "with a reachable input farther away" : "with no other input");
        GameWorld w = recording_world();
        w.current_tick = 40;
        w.registry().recipes.push_back(RecipeDef{"plank", "plank", {{"Wood", 1, {}}}, {}, 20.0, {"bench"}});
        const EntityHandle pawn = pawn_at(w, 2, 2);
        const EntityHandle bench = thing_at(w, 15, 15, "map_a", EntityType("Bench"), Workshop{"bench", 1, 0},
                                            WorkshopState{{"plank"}, 0.0, 0.0, {}}, Owner{"ann"});
        w.insert(zone_at(w, "map_a", 0, 5, 6, 6), Owner{"ann"});
        const EntityHandle walled = thing_at(w, 2, 6, "map_a", EntityType("Wood"));
        step_test::block_around(w, "map_a", 2, 6, 1);
        if (another) thing_at(w, 5, 10, "map_a", EntityType("Wood"));
        w.insert(pawn, Job{JobType::Craft, 0, job_data::CraftJob{bench, "plank"}, {}});
        logging::Capture log;
        run(w);
        EXPECT_EQ(no_path_lines(log), 1u);
        if (another) {
            const Job* job = w.store.get<Job>(pawn);
            ASSERT_TRUE(job);
            EXPECT_EQ(job->exclude, std::unordered_set<EntityHandle>{walled});
            ASSERT_TRUE(w.store.has<ActiveTask>(pawn));
            EXPECT_EQ(w.store.get<ActiveTask>(pawn)->task, (Task{task::MoveTo{4, 9, "map_a"}}));
        } else {
            EXPECT_FALSE(w.store.has<Job>(pawn));
            ASSERT_TRUE(w.store.has<SuspendedWorkOrder>(bench));
            EXPECT_EQ(*w.store.get<SuspendedWorkOrder>(bench), (SuspendedWorkOrder{40, "Missing crafting inputs"}));
        }
    }
}

// A wandering job has no target to exclude, so the exclusion limit cannot stop it. The limit on
// re-plans does: the first attempt fails, and so does each permitted re-plan, which makes one
// failure more than the limit.
TEST(JobSystemPlanning, ARunOfFailedMovesWithoutTargetStopsAfterEightReplans) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 5, 5);
    // Every neighbour blocks, so every wandering destination (two tiles out) is unreachable.
    step_test::block_around(w, "map_a", 5, 5, 1);
    w.insert(pawn, Job{JobType::Wander, 0, job_data::None{}, {}});
    logging::Capture log;
    run(w);
    std::size_t failures = 0;
    for (const auto& line : log.lines()) failures += line.starts_with("[jobs] MoveTo failed: no path") ? 1 : 0;
    EXPECT_EQ(failures, 1u + jobs::kMaxReplans);
    EXPECT_FALSE(w.store.has<Job>(pawn));
}

TEST(JobSystemPlanning, AFailedPickUpEndsTheJobAtOnceAndAnEatJobGetsItsCooldown) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle food = thing_at(w, 2, 2, "map_a", Edible{10.0});
    // Removed before the job is planned, so the job holds a handle to something that no longer
    // exists. The pawn stands on the food's tile, which leaves the pickup itself as the step that
    // fails.
    w.despawn_now(food);
    w.insert(pawn, Job{JobType::Eat, 1, job_data::TargetEntity{food}, {}});
    run(w);
    EXPECT_FALSE(w.store.has<Job>(pawn));
    ASSERT_TRUE(w.store.has<EatNeedCooldown>(pawn));
    EXPECT_EQ(w.store.get<EatNeedCooldown>(pawn)->ticks, 500u);
}

// State 3 is the one reached after the meal, so ending there gives no cooldown. Ending in state 1,
// before the meal, or in the unused state 7 does, which keeps a pawn that could not eat from
// taking up the next eating job straight away.
TEST(JobSystemPlanning, AnEatJobGetsACooldownUnlessItEndsAfterItsMeal) {
    struct Case {
        std::uint32_t state;
        bool cooldown;
    };
    for (const Case c : {Case{1, true}, Case{3, false}, Case{7, true}}) {
        GameWorld w = recording_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        // Data of the wrong variant: each of these states answers Done.
        w.insert(pawn, Job{JobType::Eat, c.state, job_data::None{}, {}});
        run(w);
        EXPECT_FALSE(w.store.has<Job>(pawn)) << c.state;
        EXPECT_EQ(w.store.has<EatNeedCooldown>(pawn), c.cooldown) << c.state;
    }
}

TEST(JobSystemPlanning, StartingATaskReservesTheTargetAndAnnouncesTheTask) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle bush = thing_at(w, 5, 2, "map_a", Harvestable{true, 10}, for_harvest("ann"));
    w.insert(pawn, Job{JobType::Harvest, 0, job_data::None{}, {}});
    run(w);
    ASSERT_TRUE(w.store.has<Reserved>(bush));
    EXPECT_EQ(w.store.get<Reserved>(bush)->by, *w.id_of(pawn));
    ASSERT_TRUE(w.store.has<ActiveTask>(pawn));
    EXPECT_TRUE(std::holds_alternative<task::MoveTo>(w.store.get<ActiveTask>(pawn)->task));
    EXPECT_EQ(w.store.get<Job>(pawn)->state, 1u);
    // Task index 0 is MoveTo, as the check on the held task above confirms. The list holds the
    // start and nothing else, since a task started in the planning phase gets its first pass in
    // the next call.
    EXPECT_EQ(Recorder::seen, (std::vector<Announced>{{Event::ActiveTaskStarted, 0, 1}}));
}

TEST(JobSystemPlanning, RelaxStartsOnlyAtALeisureItem) {
    for (const bool leisure : {true, false}) {
        GameWorld w = recording_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        const EntityHandle chair = thing_at(w, 3, 2, "map_a");
        if (leisure) w.insert(chair, LeisureItem{1.0});
        // Reserved for the pawn beforehand, as the job's state 1 is entered with the chair already
        // chosen. That way the test can tell a reservation that was kept from one that was
        // released.
        jobs::reserve(w, chair, pawn);
        w.insert(pawn, Job{JobType::Leisure, 1, job_data::TargetEntity{chair}, {}});
        run(w);
        EXPECT_EQ(w.store.has<ActiveTask>(pawn), leisure);
        // A task that cannot start lets the target go; a job that goes on keeps it.
        EXPECT_EQ(w.store.has<Job>(pawn), leisure);
        EXPECT_EQ(w.store.has<Reserved>(chair), leisure);
    }
}

// The attack steps towards its enemy with a different task than MoveTo, and that one fails
// silently. The enemy is then excluded like any other target that could not be reached.
TEST(JobSystemPlanning, AMoveTowardWithoutAFirstStepFailsWithoutALogLine) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle enemy = pawn_at(w, 10, 10, "");
    step_test::block_around(w, "map_a", 10, 10, 2);
    w.insert(pawn, Job{JobType::Attack, 1, job_data::TargetEntity{enemy}, {}});
    logging::Capture log;
    run(w);
    // Restarted without the enemy, the attack finds nobody else and ends.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(w.store.has<Job>(pawn));
    EXPECT_FALSE(w.store.has<MovePath>(pawn));
}

TEST(JobSystemPlanning, BlockedSuspendsTheTargetWithTheTickAndLeavesThePawnIdleForOffers) {
    GameWorld w = recording_world();
    w.current_tick = 77;
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle blueprint = thing_at(w, 6, 6, "map_a", Buildable{}, UnderConstruction{});
    // No log anywhere: the construction cannot fetch its material.
    w.insert(pawn, Job{JobType::Construct, 0, job_data::Construction{blueprint, {{EntityType("Log"), 2}}}, {}});
    // Laid out after the world is built, which clears the offers. Planning blocks the construction
    // first and the offer phase runs after it, so this offer is taken within the same call.
    Recorder::offers = {offer(1)};
    WorldInternals::changed(w).clear();
    run(w);
    ASSERT_TRUE(w.store.has<SuspendedWorkOrder>(blueprint));
    EXPECT_EQ(*w.store.get<SuspendedWorkOrder>(blueprint), (SuspendedWorkOrder{77, "Missing Log"}));
    EXPECT_FALSE(w.store.has<Reserved>(blueprint));
    EXPECT_TRUE(WorldInternals::changed(w).contains(blueprint));
    // Idle again, the pawn took the wandering offer in the same call; a blocked job gives no cooldown.
    EXPECT_EQ(Recorder::offer_requests, 1);
    ASSERT_TRUE(w.store.has<Job>(pawn));
    EXPECT_EQ(w.store.get<Job>(pawn)->kind, JobType::Wander);
    EXPECT_FALSE(w.store.has<EatNeedCooldown>(pawn));
}

// Suspending the site and releasing it are separate steps: the suspension is recorded whoever
// holds the site, but the reservation goes only if it belongs to the pawn whose job was blocked.
TEST(JobSystemPlanning, BlockedLeavesAnotherPawnsReservationOfTheTarget) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle other = pawn_at(w, 9, 9);
    const EntityHandle blueprint = thing_at(w, 6, 6, "map_a", Buildable{}, UnderConstruction{});
    jobs::reserve(w, blueprint, other);
    w.insert(pawn, Job{JobType::Construct, 0, job_data::Construction{blueprint, {{EntityType("Log"), 2}}}, {}});
    run(w);
    EXPECT_TRUE(w.store.has<SuspendedWorkOrder>(blueprint));
    ASSERT_TRUE(w.store.has<Reserved>(blueprint));
    EXPECT_EQ(w.store.get<Reserved>(blueprint)->by, *w.id_of(other));
}

// ---- Phase 3: offers ----

TEST(JobSystemOffers, ScoresAfterPreferences) {
    using Prefs = jobs::Preferences;
    const Prefs craft_missing{{"Haul", 2}};
    const Prefs craft_zero{{"Craft", 0}};
    const Prefs craft_five{{"Craft", 5}};
    // An offer without a skill scores its priority, whatever the preferences say, so 110 stays
    // 110. With a skill the priority is multiplied by the preference, 4 by 5 being 20. A pawn
    // without any preferences counts as 3, hence 12, but a table that lacks the skill or holds 0
    // for it refuses the offer. The last case is unsigned arithmetic: five times 2 to the 31st
    // leaves 2 to the 31st after wrapping.
    struct Case {
        IdleOffer offer;
        const Prefs* prefs;
        std::optional<std::uint32_t> score;
    };
    const Case cases[] = {
        {offer(110), &craft_zero, 110},
        {offer(4, "Craft"), &craft_missing, std::nullopt},
        {offer(4, "Craft"), &craft_zero, std::nullopt},
        {offer(4, "Craft"), &craft_five, 20},
        {offer(4, "Craft"), nullptr, 12},
        {offer(0x80000000u, "Craft"), &craft_five, 0x80000000u * 5u},  // wraps
    };
    for (const auto& c : cases) EXPECT_EQ(jobs::offer_score(c.offer, c.prefs), c.score);
}

// The scores are 15, then 6 times 2 for 12, then 18, and 9 times 2 for 18. The last two tie, and
// index 3 wins as the later one. An offer whose skill is missing from the table does not take
// part, so a list with nothing else gives no choice, just like an empty list.
TEST(JobSystemOffers, TheHighestScoreWinsAndTiesGoToTheLaterOffer) {
    const std::vector<IdleOffer> offers{offer(15), offer(6, "Haul"), offer(18), offer(9, "Haul", JobType::Haul)};
    const jobs::Preferences prefs{{"Haul", 2}};
    EXPECT_EQ(jobs::choose_offer(offers, &prefs), 3u);
    EXPECT_EQ(jobs::choose_offer({offer(5, "Mine")}, &prefs), std::nullopt);
    EXPECT_EQ(jobs::choose_offer({}, &prefs), std::nullopt);
}

TEST(JobSystemOffers, AnIdlePawnTakesTheBestOfferAndReservesItsTarget) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle log_item = thing_at(w, 4, 4, "map_a");
    Recorder::offers = {offer(1), offer(3, "Haul", JobType::Haul, job_data::TargetEntity{log_item})};
    run(w);
    ASSERT_TRUE(w.store.has<Job>(pawn));
    EXPECT_EQ(*w.store.get<Job>(pawn), (Job{JobType::Haul, 0, job_data::TargetEntity{log_item}, {}}));
    ASSERT_TRUE(w.store.has<Reserved>(log_item));
    EXPECT_EQ(w.store.get<Reserved>(log_item)->by, *w.id_of(pawn));
    // The job is planned from the next call on; the pawn asks for no offers meanwhile.
    EXPECT_EQ(Recorder::offer_requests, 1);
}

TEST(JobSystemOffers, AnOfferOfATargetReservedByAnotherIsTakenWithoutAReservation) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle other = pawn_at(w, 7, 7);
    w.insert(other, ending_job());
    // Keeps the other pawn busy. Left idle it would ask for offers as well and be handed the same
    // one.
    w.insert(other, ActiveTask{task::Wait{100}, 0});
    const EntityHandle item = thing_at(w, 4, 4, "map_a");
    jobs::reserve(w, item, other);
    Recorder::offers = {offer(3, std::nullopt, JobType::Haul, job_data::TargetEntity{item})};
    // Taking the job does not depend on getting the reservation: the pawn goes home with the
    // hauling job while the item still names the other pawn as its holder.
    run(w);
    ASSERT_TRUE(w.store.has<Job>(pawn));
    EXPECT_EQ(w.store.get<Reserved>(item)->by, *w.id_of(other));
}

TEST(JobSystemOffers, APawnWithoutOffersStaysIdleAndAsksAgainNextCall) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    run(w, 2);
    EXPECT_FALSE(w.store.has<Job>(pawn));
    EXPECT_EQ(Recorder::offer_requests, 2);
}

// Works because offers are handed out after planning. The pawn has lost its job by then and counts
// as idle.
TEST(JobSystemOffers, AJobEndedInPlanningTakesANewOfferInTheSameCall) {
    GameWorld w = recording_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    w.insert(pawn, ending_job());
    Recorder::offers = {offer(110, std::nullopt, JobType::Eat)};
    run(w);
    ASSERT_TRUE(w.store.has<Job>(pawn));
    EXPECT_EQ(w.store.get<Job>(pawn)->kind, JobType::Eat);
}

// One pawn for each phase: one with a task, one with a job to plan, one idle. The Wait of 1 would
// complete in a single pass, so its tick count of 0 shows that the task phase passed the pawn by.
TEST(JobSystemOffers, APawnWaitingForRemovalNeitherWorksPlansNorTakesOffers) {
    GameWorld w = recording_world();
    const EntityHandle busy = pawn_at(w, 2, 2);
    const EntityHandle planning = pawn_at(w, 4, 4);
    const EntityHandle idle = pawn_at(w, 6, 6);
    w.insert(busy, ending_job());
    w.insert(busy, ActiveTask{task::Wait{1}, 0});
    w.insert(planning, ending_job());
    Recorder::offers = {offer(1)};
    // Marks the pawns for removal without taking them out of the store, so their components can
    // still be read after the call.
    for (EntityHandle p : {busy, planning, idle}) w.destroy_entity(p);
    run(w);
    EXPECT_TRUE(w.store.has<ActiveTask>(busy));
    EXPECT_EQ(w.store.get<ActiveTask>(busy)->ticks, 0u);
    EXPECT_TRUE(w.store.has<Job>(planning));
    EXPECT_FALSE(w.store.has<Job>(idle));
    EXPECT_EQ(Recorder::offer_requests, 0);
}

}  // namespace

// ---- Lines a colonist repeats ----

// Colonists of "ann" among designated trees that stand walled in: every tick each colonist takes the
// chopping job on offer, tries the trees one by one, and finds no walk to any of them.
struct WalledInWork {
    GameWorld w = make_world();
    // Declared after the world, so it is built after it and holds no lines from the setup.
    logging::Capture log;
    std::uint64_t tick = 0;

    static GameWorld make_world() {
        Events events;
        events::pawn::register_handlers(events);
        // The offers come from the real designation handler here, not from the recorder, so a
        // colonist keeps being offered the chopping job as long as the trees are designated.
        events::designation_offers::register_handlers(events);
        GameWorld w = seeing_world(std::move(events));
        for (std::int32_t i = 0; i < 10; ++i) {
            // Four trees to a row: x runs over 6, 9, 12 and 15, y over 4, 8 and 12. Three tiles
            // apart, the rings of blocked tiles around neighbouring trees touch without covering a
            // tree.
            const std::int32_t x = 6 + 3 * (i % 4), y = 4 + 4 * (i / 4);
            thing_at(w, x, y, "map_a", Choppable{10}, Designated{DesignationKind::Chop, "ann"});
            step_test::block_around(w, "map_a", x, y, 1);
        }
        return w;
    }
    EntityHandle colonist(std::int32_t x, std::int32_t y, std::string first) {
        const EntityHandle pawn = pawn_at(w, x, y);
        // The full name in the first field is the label under which the colonist's held-back lines
        // are counted, for example "Ada One".
        w.insert(pawn, Name{first + " One", first, "One"});
        return pawn;
    }
    // The lines of each tick played.
    std::vector<std::vector<std::string>> play(std::uint64_t ticks) {
        std::vector<std::vector<std::string>> out;
        for (std::uint64_t i = 0; i < ticks; ++i) {
            log.clear();
            // Raised before the call, so the first entry of the first play belongs to tick 1 and
            // entry i to tick i + 1. The limiters measure their seconds by this tick, so it has to
            // advance by one for each call.
            w.current_tick = ++tick;
            job_system(w);
            out.push_back(log.lines());
        }
        return out;
    }
};

bool is_summary(const std::string& line) { return line.ends_with(" not logged"); }

std::string summary(std::size_t count, const std::string& label) {
    return "[jobs] " + std::to_string(count) + " more lines of " + label + " not logged";
}

// With eight trees a tick writes 16 lines, so a second brings 320: all 16 of its first tick and 4
// of the next are written, and 300 are counted. The 102 ticks played are one to hand out the job,
// five full seconds, and one more to receive the fifth count.
TEST(JobSystemLines, AColonistWritesTwentyLinesASecondOfWorkItCannotReachAndCountsTheRestOnceASecond) {
    WalledInWork world;
    world.colonist(2, 2, "Ada");
    constexpr std::uint64_t kSeconds = 5;
    const auto ticks = world.play(1 + 20 * kSeconds + 1);
    // Tick 1 gives the job, tick 2 plans it: a line for each tree tried and one for its failed walk.
    ASSERT_TRUE(ticks[0].empty());
    const std::vector<std::string>& first = ticks[1];
    ASSERT_EQ(first.size(), 2 * jobs::kMaxExcluded);
    for (std::size_t i = 0; i < first.size(); i += 2) {
        EXPECT_TRUE(first[i].starts_with("[jobs] Chop: target at (")) << first[i];
        EXPECT_TRUE(first[i + 1].starts_with("[jobs] MoveTo failed: no path from (2,2) to (")) << first[i + 1];
    }
    // Each second from then on (20 ticks from tick 2) writes the first 20 of its lines as they always
    // were (the same trees in the same order every tick), and the next second starts with the count of
    // the rest; no other line counts.
    const std::size_t per_second = 20 * first.size();
    std::size_t summaries = 0;
    for (const auto& lines : ticks) summaries += static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), is_summary));
    EXPECT_EQ(summaries, kSeconds);
    for (std::uint64_t second = 0; second < kSeconds; ++second) {
        SCOPED_TRACE(second);
        const std::size_t begin = 1 + 20 * second;
        std::vector<std::string> written;
        for (std::size_t t = begin; t < begin + 20; ++t) {
            // The count of the previous second arrives in the first tick of this one. It is left
            // out here because it does not use up any of the 20 lines.
            std::copy_if(ticks[t].begin(), ticks[t].end(), std::back_inserter(written),
                         [](const std::string& line) { return !is_summary(line); });
        }
        ASSERT_EQ(written.size(), base::limits::kLogLinesPerSecond);
        for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], first[i % first.size()]) << i;
        const std::vector<std::string>& next = ticks[begin + 20];
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next.front(), summary(per_second - base::limits::kLogLinesPerSecond, "Ada One"));
    }
}

// The two start on different tiles, and the failed walks name the tile they start from, which is
// how a line can be traced to its colonist. A limiter shared by both would let 20 lines through
// instead of 40.
TEST(JobSystemLines, TwoColonistsAreLimitedEachOnItsOwn) {
    WalledInWork world;
    world.colonist(2, 2, "Ada");
    world.colonist(2, 17, "Bo");
    const auto ticks = world.play(1 + 20 + 1);
    // Each writes 20 lines in the second, half of them its failed walks, which name where it stands.
    std::map<std::string, std::size_t> walks_from;
    std::size_t written = 0;
    for (std::size_t t = 1; t < 21; ++t) {
        for (const std::string& line : ticks[t]) {
            ASSERT_FALSE(is_summary(line)) << t;
            ++written;
            const std::string walk = "[jobs] MoveTo failed: no path from ";
            // Cuts out the coordinates between the fixed text and the next space, such as
            // "(2,17)". The pair is written without a space inside, so the first space found ends
            // it.
            if (line.starts_with(walk)) ++walks_from[line.substr(walk.size(), line.find(' ', walk.size()) - walk.size())];
        }
    }
    EXPECT_EQ(written, 2 * base::limits::kLogLinesPerSecond);
    EXPECT_EQ(walks_from, (std::map<std::string, std::size_t>{{"(2,2)", base::limits::kLogLinesPerSecond / 2},
                                                               {"(2,17)", base::limits::kLogLinesPerSecond / 2}}));
    const std::size_t held_back = 20 * 2 * jobs::kMaxExcluded - base::limits::kLogLinesPerSecond;
    // The next second starts with the two counts, in no particular order.
    std::vector<std::string> next(ticks[21].begin(), ticks[21].begin() + 2);
    // Sorted so that the comparison does not depend on which colonist is reported first.
    std::sort(next.begin(), next.end());
    EXPECT_EQ(next, (std::vector<std::string>{summary(held_back, "Ada One"), summary(held_back, "Bo One")}));
}

// When the work is no longer there, the count of the last second comes once that second is over, and
// a second later the colonist's limiter is forgotten.
TEST(JobSystemLines, TheLastCountComesWhenItsSecondEndsAndThenTheLimiterIsForgotten) {
    WalledInWork world;
    world.colonist(2, 2, "Ada");
    // Ticks 2 to 21 make the first second, and tick 22 starts the next one and writes the first
    // count, which is dropped here with the rest of the result. Ticks 22 to 26 bring 80 lines, of
    // which 60 are held back.
    world.play(1 + 20 + 5);  // a second of lines, and five ticks of the next one
    for (const EntityHandle tree : world.w.store.query<Designated>()) world.w.remove<Designated>(tree);
    const auto quiet = world.play(15);
    for (const auto& lines : quiet) EXPECT_TRUE(lines.empty());
    const std::size_t held_back = 5 * 2 * jobs::kMaxExcluded - base::limits::kLogLinesPerSecond;
    // This is tick 42, twenty ticks after the second began at tick 22. Reporting the count starts
    // another second, so the limiter lives on until tick 62, which the last play reaches after 19
    // silent ticks.
    EXPECT_EQ(world.play(1).front(), (std::vector<std::string>{summary(held_back, "Ada One")}));
    for (const auto& lines : world.play(19)) EXPECT_TRUE(lines.empty());
    EXPECT_EQ(WorldInternals::line_limiters(world.w).size(), 1u) << "its second runs";
    world.play(1);
    EXPECT_TRUE(WorldInternals::line_limiters(world.w).empty());
}

// The sweep looks only at the limiters that can have something to do; here it runs beside the same
// world swept by the whole walk every tick (any other walk makes the next sweep a whole one): colonists
// whose seconds start on different ticks, the work taken away and given back (limiters go quiet, report
// their last counts and are forgotten, then made again), a quiet colonist destroyed and later removed. Every
// tick's lines and the limiters' order in the map are the same in both.
TEST(JobSystemLines, TheSweepOfTheLimitersThatCanActWritesWhatTheWholeWalkWrites) {
    WalledInWork looked, walked;
    // The newest capture takes the lines of both worlds.
    logging::Capture log;
    // Plays one tick of the given world and returns its lines. It clears the shared capture and
    // not the world's own log, so the lines of one world do not mix with those of the other.
    const auto tick = [&](WalledInWork& world) {
        log.clear();
        world.w.current_tick = ++world.tick;
        job_system(world.w);
        return log.lines();
    };
    const auto each_order = [](WalledInWork& world) {
        std::vector<EntityHandle> order;
        WorldInternals::line_limiters(world.w).each([&](EntityHandle e, const logging::LineLimiter&) { order.push_back(e); });
        return order;
    };
    // Taken from one world but used in both. This holds because the two are built by the same
    // sequence of steps and so give out the same handles; the same is checked for each colonist as
    // it arrives.
    std::vector<EntityHandle> trees;
    for (const EntityHandle tree : looked.w.store.query<Designated>()) trees.push_back(tree);
    const auto set_work = [&](bool on) {
        for (WalledInWork* world : {&looked, &walked}) {
            for (const EntityHandle tree : trees) {
                if (on) {
                    world->w.insert(tree, Designated{DesignationKind::Chop, "ann"});
                } else {
                    world->w.remove<Designated>(tree);
                }
            }
        }
    };
    const std::map<std::uint64_t, std::pair<std::int32_t, std::int32_t>> arrivals{
        {0, {2, 2}}, {1, {2, 17}}, {7, {3, 2}}, {13, {3, 17}}, {13, {2, 10}}, {64, {4, 4}}, {71, {4, 17}}};
    std::optional<EntityHandle> doomed;
    std::size_t ticks_with_one = 0, ticks_with_more = 0, forgotten = 0;
    for (std::uint64_t t = 0; t < 160; ++t) {
        SCOPED_TRACE(t);
        if (const auto it = arrivals.find(t); it != arrivals.end()) {
            const std::string name = "C" + std::to_string(t);
            const EntityHandle a = looked.colonist(it->second.first, it->second.second, name);
            ASSERT_EQ(a, walked.colonist(it->second.first, it->second.second, name));
            if (t == 13) doomed = a;
        }
        if (t == 30) set_work(false);
        if (t == 58) set_work(true);
        if (t == 100) set_work(false);
        if (t == 104) {  // quiet, with its count of the second not yet due
            looked.w.destroy_entity(*doomed);
            walked.w.destroy_entity(*doomed);
        }
        if (t == 115) {
            looked.w.despawn_now(*doomed);
            walked.w.despawn_now(*doomed);
        }
        if (t == 128) set_work(true);
        const std::size_t before = WorldInternals::line_limiters(looked.w).size();
        // Has to come before this world's tick and in each round, since its effect lasts for the
        // next sweep. The walk over the other world's limiters below uses each() and happens in
        // both worlds alike.
        WorldInternals::line_limiters(walked.w).walk([](EntityHandle, logging::LineLimiter&) { return true; });
        const std::vector<std::string> lines = tick(looked);
        ASSERT_EQ(lines, tick(walked));
        ASSERT_EQ(each_order(looked), each_order(walked));
        const auto summaries = static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), is_summary));
        ticks_with_one += summaries == 1;
        ticks_with_more += summaries > 1;
        // Compares sizes around the tick, so a limiter made in the same tick can hide one that was
        // forgotten. The count is a lower bound, which is enough for the check at the end.
        if (WorldInternals::line_limiters(looked.w).size() < before) ++forgotten;
    }
    // The play went through both kinds of ticks and forgot limiters on the way.
    EXPECT_GT(ticks_with_one, 3u);
    EXPECT_GT(ticks_with_more, 0u);
    EXPECT_GT(forgotten, 3u);
}

// A colonist that dies reports every line it held back before it leaves the world.
TEST(JobSystemLines, AColonistDestroyedReportsAllItHeldBackAndItsLimiterIsForgotten) {
    WalledInWork world;
    const EntityHandle ada = world.colonist(2, 2, "Ada");
    // One tick to take the job and five to write: 80 lines, of which 60 are held back, with 15
    // ticks of the second still to go.
    world.play(1 + 5);
    world.w.destroy_entity(ada);
    const std::size_t held_back = 5 * 2 * jobs::kMaxExcluded - base::limits::kLogLinesPerSecond;
    // The count comes in the very next tick instead of at the end of the second, and the limiter
    // is dropped in the same call. Waiting for the second to end would risk losing the count with
    // the colonist.
    EXPECT_EQ(world.play(1).front(), (std::vector<std::string>{summary(held_back, "Ada One")}));
    EXPECT_TRUE(WorldInternals::line_limiters(world.w).empty());
}

/*
 * Checks how a pawn is taken off its work: which reservations are released, which components go,
 * and in what order the ended-task event sees this happen. A handler copies what is still on the
 * pawn into a global record while clear_job runs, and the tests compare that record with the state
 * after the call. Building a ClearJobWorld resets the record and points it at the new target, so
 * only the latest world built may be observed. The later tests call the two release functions
 * directly.
 */
#include "components/place.hpp"
#include "jobs/clear_job.hpp"

#include "common/world_internals.hpp"
#include "jobs/job.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "jobs_fixture.hpp"
#include "world/event_payloads.hpp"

namespace {

using namespace jobs_test;

// What "active_task_ended" saw of the pawn when it ran.
struct Seen {
    int calls = 0;
    bool had_job = false;
    bool had_task = false;
    bool had_path = false;
    bool target_reserved = false;
    std::optional<Task> task;
};
// The handler is registered as a plain function and has no object to keep its findings in, so the
// record and the watched target are globals. The ClearJobWorld constructor sets both anew.
Seen g_seen;
EntityHandle g_target;
void record(GameWorld& w, EntityHandle e, Payload p) {
    auto* data = p.get<ActiveTaskEndedData>();
    // A payload of another type yields null and is not counted.
    if (!data) return;
    ++g_seen.calls;
    g_seen.had_job = w.store.has<Job>(e);
    g_seen.had_task = w.store.has<ActiveTask>(e);
    g_seen.had_path = w.store.has<MovePath>(e);
    g_seen.target_reserved = w.store.has<Reserved>(g_target);
    // The task comes from the event's data, not from the component, so the test can compare the
    // copy handed to handlers with the task the pawn had.
    g_seen.task = data->task;
}

struct ClearJobWorld {
    GameWorld w;
    EntityHandle pawn, target;
    std::string pawn_id;

    // The handler goes in with the events the world is built from, so it is in place before the
    // pawn and target exist. The record is reset last, which lets a test build several worlds in a
    // row without carrying over calls.
    ClearJobWorld() : w(seeing_world(recording())) {
        auto [p, id] = w.spawn_raw(Position{1, 1, "map_a"}, Pawn{});
        pawn = p;
        pawn_id = id;
        target = thing_at(w, 3, 3, "map_a");
        g_target = target;
        g_seen = {};
    }
    static Events recording() {
        Events events;
        events.add_handler(Event::ActiveTaskEnded, "Test", &record);
        return events;
    }
};

TEST(ClearJob, EffectsInOrderTheEndedTaskSeesTheJobAlreadyGone) {
    ClearJobWorld f;
    // Reserved under a name that is not the pawn's, to show that clearing touches the job's own
    // target and does not sweep up other reservations.
    const EntityHandle bystander = f.w.spawn_raw(Position{4, 4, "map_a"}, Reserved{"someone"}).first;
    jobs::reserve(f.w, f.target, f.pawn);
    f.w.insert(f.pawn, Job{JobType::Harvest, 1, job_data::TargetEntity{f.target}, {}});
    f.w.insert(f.pawn, ActiveTask{task::MoveTo{3, 3, "map_a"}, 4});
    f.w.insert(f.pawn, MovePath::from_single_area("map_a", {{2, 2}, {3, 3}}));
    // Setting up the world may have marked entities as changed. Emptying the set here means that
    // whatever the final check finds comes from clear_job alone.
    WorldInternals::changed(f.w).clear();

    jobs::clear_job(f.w, f.pawn);

    // 1-2: the task copied, the reservation released; 3: Job gone; 4: the event with the task still on
    // the pawn; 5-6: ActiveTask and MovePath gone.
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_FALSE(g_seen.target_reserved);
    EXPECT_FALSE(g_seen.had_job);
    EXPECT_TRUE(g_seen.had_task);
    EXPECT_TRUE(g_seen.had_path);
    EXPECT_EQ(g_seen.task, (Task{task::MoveTo{3, 3, "map_a"}}));
    EXPECT_FALSE(f.w.store.has<Job>(f.pawn));
    EXPECT_FALSE(f.w.store.has<ActiveTask>(f.pawn));
    EXPECT_FALSE(f.w.store.has<MovePath>(f.pawn));
    EXPECT_FALSE(f.w.store.has<Reserved>(f.target));
    ASSERT_TRUE(f.w.store.has<Reserved>(bystander));  // not the job's: left alone
    EXPECT_EQ(f.w.store.get<Reserved>(bystander)->by, "someone");
    EXPECT_TRUE(WorldInternals::changed(f.w).empty());  // nothing is marked changed
}

TEST(ClearJob, ReleasesOnlyWhatThePawnHolds) {
    // Every job data variant that names a target, reserved by the pawn, by someone else, or not at all.
    struct Case {
        const char* name;
        bool reserved_by_pawn;
        bool reserved_by_other;
        bool reserved_after;
    };
    const Case cases[] = {
        {"held by the pawn", true, false, false},
        {"held by another pawn", false, true, true},
        {"not reserved", false, false, false},
    };
    for (const Case& c : cases) {
        for (int variant = 0; variant < 4; ++variant) {
            // Each of the 12 combinations of case and variant gets a fresh world, so no
            // reservation or job leaks from one into the next.
            ClearJobWorld f;
            const EntityHandle other = f.w.spawn_raw(Position{5, 5, "map_a"}, Pawn{}).first;
            if (c.reserved_by_pawn) jobs::reserve(f.w, f.target, f.pawn);
            if (c.reserved_by_other) jobs::reserve(f.w, f.target, other);
            const JobData data[] = {job_data::TargetEntity{f.target}, job_data::Construction{f.target, {}},
                                    job_data::Planting{f.target, {}}, job_data::CraftJob{f.target, "planks"}};
            // The job type stays Construct for all four variants, so the target to release has to
            // be found from the job's data and not from its type.
            f.w.insert(f.pawn, Job{JobType::Construct, 0, data[variant], {}});
            jobs::clear_job(f.w, f.pawn);
            EXPECT_EQ(f.w.store.has<Reserved>(f.target), c.reserved_after) << c.name << ", variant " << variant;
            EXPECT_FALSE(f.w.store.has<Job>(f.pawn));
        }
    }
}

TEST(ClearJob, AJobWithoutTargetReleasesNothingAndABarePawnIsLeftAlone) {
    ClearJobWorld f;
    const EntityHandle bystander = thing_at(f.w, 4, 4, "map_a");
    // The pawn itself holds this reservation, but its job names no target. Clearing goes by the
    // job's data and does not search for everything the pawn has reserved, so the reservation must
    // outlast all three calls below.
    jobs::reserve(f.w, bystander, f.pawn);
    f.w.insert(f.pawn, Job{JobType::Wander, 0, job_data::None{}, {}});
    jobs::clear_job(f.w, f.pawn);
    // The pawn had no active task, so there was nothing to end and the event did not fire.
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_FALSE(f.w.store.has<Job>(f.pawn));
    EXPECT_TRUE(f.w.store.has<Reserved>(bystander));

    // A move command names a tile, not an entity, so here too there is nothing to release.
    f.w.insert(f.pawn, Job{JobType::MoveCommand, 0, job_data::MoveCommand{2, 2, "map_a"}, {}});
    jobs::clear_job(f.w, f.pawn);
    EXPECT_TRUE(f.w.store.has<Reserved>(bystander));

    jobs::clear_job(f.w, f.pawn);  // nothing left to clear
    EXPECT_TRUE(f.w.store.has<Position>(f.pawn));
    EXPECT_EQ(g_seen.calls, 0);
}

// The holder is compared by string id, and an entity without one counts as the empty id. Two empty
// ids match, so the anonymous pawn can release its own reservation, but an empty id matches no
// named holder, nor the other way round.
TEST(ReleaseReservation, OnlyTheHolderReleases) {
    ClearJobWorld f;
    const EntityHandle other = f.w.spawn_raw(Position{5, 5, "map_a"}, Pawn{}).first;
    const EntityHandle anonymous = f.w.store.spawn(Pawn{});  // no string id: reserves as ""

    struct Case {
        const char* name;
        std::optional<EntityHandle> holder;
        EntityHandle releaser;
        bool released;
    };
    const Case cases[] = {
        {"own reservation", f.pawn, f.pawn, true},
        {"another's reservation", other, f.pawn, false},
        {"no reservation", std::nullopt, f.pawn, false},
        {"holder without id", anonymous, anonymous, true},
        {"holder without id, released by a pawn with one", anonymous, f.pawn, false},
        {"a pawn without id cannot release a named holder", f.pawn, anonymous, false},
    };
    for (const Case& c : cases) {
        // The cases share one world, so a reservation that the previous case refused to release
        // has to be removed first.
        f.w.remove<Reserved>(f.target);
        if (c.holder) jobs::reserve(f.w, f.target, *c.holder);
        EXPECT_EQ(jobs::release_reservation(f.w, f.target, c.releaser), c.released) << c.name;
        // The reservation is still there only if one was made and its release was refused.
        EXPECT_EQ(f.w.store.has<Reserved>(f.target), c.holder && !c.released) << c.name;
    }
}

TEST(ReleaseJobTarget, ReleasesTheTargetOfThePawnsJob) {
    ClearJobWorld f;
    EXPECT_FALSE(jobs::release_job_target(f.w, f.pawn));  // no job
    jobs::reserve(f.w, f.target, f.pawn);
    f.w.insert(f.pawn, Job{JobType::Haul, 2, job_data::TargetEntity{f.target}, {}});
    EXPECT_TRUE(jobs::release_job_target(f.w, f.pawn));
    EXPECT_FALSE(f.w.store.has<Reserved>(f.target));
    EXPECT_TRUE(f.w.store.has<Job>(f.pawn));  // the job itself stays
    // The job still names the target, but the reservation is already gone. The result tells
    // whether something was released, not whether there is a job.
    EXPECT_FALSE(jobs::release_job_target(f.w, f.pawn));
}

}  // namespace

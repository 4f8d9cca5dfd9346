// Walking on command and attacking, walked state by state; and the planner's table naming every
// step function of these kinds.

#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "jobs/kinds/attack.hpp"
#include "jobs/kinds/move_command.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "jobs/kinds/eat.hpp"
#include "jobs/kinds/flee.hpp"
#include "jobs/kinds/gather.hpp"
#include "jobs/kinds/haul.hpp"
#include "jobs/kinds/leisure.hpp"
#include "jobs/kinds/sleep.hpp"
#include "jobs/kinds/wander.hpp"
#include "log.hpp"
#include "step_fixture.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"

namespace {

using namespace jobs_test;
using namespace step_test;

// Compares function addresses, so two entries swapped by mistake are caught even where the steps
// behave much alike, as with harvest, chop and mine. A kind without a row here is not checked.
TEST(Planner, TheTableNamesEachKindsOwnStep) {
    struct Case {
        JobType kind;
        jobs::StepFunction step;
    };
    const Case cases[] = {
        {JobType::Wander, &jobs::kinds::wander},   {JobType::MoveCommand, &jobs::kinds::move_command},
        {JobType::Eat, &jobs::kinds::eat},         {JobType::Sleep, &jobs::kinds::sleep},
        {JobType::Leisure, &jobs::kinds::leisure}, {JobType::Harvest, &jobs::kinds::harvest},
        {JobType::Chop, &jobs::kinds::chop},       {JobType::Mine, &jobs::kinds::mine},
        {JobType::Haul, &jobs::kinds::haul},       {JobType::Attack, &jobs::kinds::attack},
        {JobType::Flee, &jobs::kinds::flee},
    };
    // The kind is cast to a number so that a failure message can show which row it came from.
    for (const Case& c : cases) EXPECT_EQ(jobs::step_function_of(c.kind), c.step) << static_cast<int>(c.kind);
}

// ---- MoveCommand ----

TEST(MoveCommand, WalksToTheCommandedTileOnceThenEnds) {
    // The destination comes with the job, so no search takes place. State 0 hands out the walk and
    // state 1 ends the job, whatever became of the walk.
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    // The commanded tile is walked to as given: another area, even a blocked tile.
    w.cartographer().insert_blocked("map_b", 7, -3);
    // Differs from the pawn's place in area and in both coordinates, with a negative y, so that
    // any adjustment of the tile would show.
    Job job{JobType::MoveCommand, 0, job_data::MoveCommand{7, -3, "map_b"}, {}};
    const auto walk = task_as<task::MoveTo>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(walk);
    EXPECT_EQ(*walk, (task::MoveTo{7, -3, "map_b"}));
    EXPECT_EQ(job.state, 1u);
    EXPECT_EQ(job.data, JobData{(job_data::MoveCommand{7, -3, "map_b"})});
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));

    // State 0 needs data of the MoveCommand variant. With another one the job ends at once and
    // stays in state 0.
    Job other{JobType::MoveCommand, 0, job_data::TargetEntity{pawn}, {}};
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, other)));
    EXPECT_EQ(other.state, 0u);
}

// ---- Attack ----

TEST(Attack, AnAdjacentEnemyIsStruckOnceWithTheAttackSkill) {
    // Covers the short way: next to the enemy already, the job goes from state 0 straight to state
    // 2 and skips the chase. From (5, 5) the enemy at (6, 6) touches at a corner, which counts as
    // adjacent.
    GameWorld w = stand_in_world(0.75);
    const EntityHandle pawn = pawn_at(w, 5, 5);
    const EntityHandle enemy = thing_at(w, 6, 6, "map_a", Pawn{});
    const EntityHandle skipped = thing_at(w, 1, 1, "map_a", Pawn{});
    // Sets the enemy the handler will name. The step asks for one and does not pick it from the
    // map itself.
    ThreatHandler::reset(enemy);
    Job job{JobType::Attack, 0, job_data::None{}, {skipped}};
    const auto strike = task_as<task::Melee>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(strike);
    EXPECT_EQ(*strike, (task::Melee{enemy, 9})) << "12 ticks at modifier 0.75";
    EXPECT_EQ(SkillHandler::asked, std::vector<std::string>{"Attack"});
    EXPECT_EQ(job.state, 2u);
    EXPECT_EQ(job.data, JobData{job_data::TargetEntity{enemy}});
    EXPECT_TRUE(ThreatHandler::target_was_empty);
    // The job's exclusions have to reach the handler, because that is where the enemy is chosen.
    EXPECT_EQ(ThreatHandler::exclude_seen, (std::unordered_set<EntityHandle>{skipped}));
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job))) << "one job strikes once";
}

// State 1 repeats until the pawn is adjacent. Each call looks up the enemy's place again and hands
// out a single MoveToward, so a moving enemy is followed without a new search.
TEST(Attack, AFarEnemyIsChasedOneStepAtATimeUntilAdjacent) {
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 2, 5);
    // A 2 x 2 enemy at (8, 4): the tile beside its footprint nearest to the pawn is (7, 5).
    const EntityHandle enemy = thing_at(w, 8, 4, "map_a", Pawn{}, Size{2, 2});
    ThreatHandler::reset(enemy);
    Job job{JobType::Attack, 0, job_data::None{}, {}};
    const auto step = task_as<task::MoveToward>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(step);
    EXPECT_EQ(*step, (task::MoveToward{7, 5, "map_a"}));
    EXPECT_EQ(job.state, 1u);
    EXPECT_EQ(job.data, JobData{job_data::TargetEntity{enemy}});
    EXPECT_TRUE(SkillHandler::asked.empty()) << "a chase takes no work";

    // The pawn took a step, the enemy moved away: the chase follows it, staying in state 1.
    WorldInternals::edit<Position>(w, pawn)->x = 3;
    WorldInternals::edit<Position>(w, enemy)->y = 10;
    // From (3, 5) the corner tile (7, 9) is nearest with 16 + 16 = 32, against 41 for (8, 9) and
    // for (7, 10). Tiles that touch the footprint at a corner count as beside it.
    const auto next = task_as<task::MoveToward>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, (task::MoveToward{7, 9, "map_a"}));  // beside the footprint (8..9, 10..11)
    EXPECT_EQ(job.state, 1u);
    EXPECT_EQ(ThreatHandler::calls, 1) << "only state 0 asks for the enemy";

    // Next to its footprint at last: the strike.
    WorldInternals::edit<Position>(w, pawn)->x = 7;
    WorldInternals::edit<Position>(w, pawn)->y = 11;
    const auto strike = task_as<task::Melee>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(strike);
    // The full 12 ticks, since this world keeps the default modifier.
    EXPECT_EQ(*strike, (task::Melee{enemy, 12}));
    EXPECT_EQ(job.state, 2u);
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));
}

// The enemy exists, so the job does not end, but it has no place. The step then uses the values 0,
// 0 and an empty area name and stays in state 1.
TEST(Attack, AnEnemyWithoutAPositionIsChasedTowardTheOriginOfNoArea) {
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 2, 5);
    const EntityHandle enemy = w.spawn_raw(Pawn{}).first;
    Job job{JobType::Attack, 1, job_data::TargetEntity{enemy}, {}};
    const auto step = task_as<task::MoveToward>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(step);
    EXPECT_EQ(*step, (task::MoveToward{0, 0, ""}));
    EXPECT_EQ(job.state, 1u);
}

// Each case must end the job in the state it began with and without a log line. What differs is
// whether the data names the enemy afterwards.
TEST(Attack, EndsWhenThereIsNoEnemyOrItIsGone) {
    struct Case {
        const char* name;
        std::uint32_t state;
        bool handler_names_enemy;
        bool enemy_gone;
        bool other_data;
        bool data_names_enemy_after;
    };
    // In the second row the data is written although the job ends: state 0 stores the enemy named
    // by the handler before it finds that the entity is gone. In the later rows that expect a
    // target, it is simply the one the job started with.
    const Case cases[] = {
        {"no enemy found", 0, false, false, false, false},
        {"the enemy named no longer exists", 0, true, true, false, true},
        {"the enemy died while the pawn closed in", 1, false, true, false, true},
        {"state 1 with data of another variant", 1, false, false, true, false},
        {"state 2", 2, false, false, false, true},
        {"far beyond", 77, false, false, false, true},
    };
    for (const Case& c : cases) {
        GameWorld w = stand_in_world();
        const EntityHandle pawn = pawn_at(w, 2, 5);
        // Stands right beside the pawn, so a living enemy would be struck at once if the step
        // looked for one by itself. In the first row it must be ignored because the handler names
        // nobody.
        const EntityHandle enemy = thing_at(w, 3, 5, "map_a", Pawn{});
        // The handle outlives the entity, and the cases below still use it in the answer of the
        // handler or in the job's data.
        if (c.enemy_gone) w.despawn_now(enemy);
        ThreatHandler::reset(c.handler_names_enemy ? std::optional<EntityHandle>(enemy) : std::nullopt);
        // State 0 starts without data. For later states the row decides between a foreign variant
        // and the enemy as target.
        const JobData data = c.state == 0 ? JobData{job_data::None{}}
                             : c.other_data ? JobData{job_data::MoveCommand{1, 1, "map_a"}}
                                            : JobData{job_data::TargetEntity{enemy}};
        Job job{JobType::Attack, c.state, data, {}};
        const logging::Capture log;
        EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job))) << c.name;
        EXPECT_EQ(job.state, c.state) << c.name;
        if (c.data_names_enemy_after) {
            EXPECT_EQ(job.data, JobData{job_data::TargetEntity{enemy}}) << c.name;
        } else {
            EXPECT_EQ(job.data, data) << c.name;
        }
        EXPECT_TRUE(log.lines().empty()) << c.name;
    }
}

}  // namespace

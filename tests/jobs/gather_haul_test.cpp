// The jobs that serve designations: harvesting, chopping and mining (one shape, one table), and
// hauling to a stockpile, walked state by state. Between steps the tests do what the finished task
// would have done: moving the pawn, and taking items off the map or putting them down through the one
// placement path.

#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "jobs/kinds/gather.hpp"
#include "jobs/kinds/haul.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "log.hpp"
#include "step_fixture.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/item_stack.hpp"
#include "jobs/clear_job.hpp"

namespace {

using namespace jobs_test;
using namespace step_test;
using Lines = std::vector<std::string>;

// ---- Harvest, Chop, Mine ----

struct GatherKind {
    // One row holds everything that differs between the three kinds, so each test below loops over
    // the rows and a rule stated once is checked for Harvest, Chop and Mine alike.
    JobType job;
    DesignationKind designation;
    // Used for more than failure messages: the expected log line starts with it and the skill
    // handler must be asked for exactly this string, so its spelling has to match what the step
    // uses.
    const char* name;
    // Gives the target the component its kind works on, with work_required as the ticks at
    // modifier 1. A plain function pointer can hold the lambdas of the table because they capture
    // nothing.
    void (*give_work)(GameWorld&, EntityHandle, std::uint32_t work_required);
    // Builds the task the step is expected to hand out, so that one comparison covers the task's
    // type, its target and its ticks.
    Task (*work_task)(EntityHandle target, std::uint32_t ticks);
    // The ticks at modifier 1 for a target that lacks the kind's component: 40 for Harvest and
    // Chop, 60 for Mine.
    std::uint32_t base_without_component;
};

// The rows are filled by position, so a new field has to go in at the same place in each row.
const GatherKind kGatherKinds[] = {
    {JobType::Harvest, DesignationKind::Harvest, "Harvest",
     [](GameWorld& w, EntityHandle e, std::uint32_t r) { WorldInternals::insert_bare(w, e, Harvestable{true, r}); },
     [](EntityHandle t, std::uint32_t n) { return Task{task::Harvest{t, n}}; }, 40},
    {JobType::Chop, DesignationKind::Chop, "Chop",
     [](GameWorld& w, EntityHandle e, std::uint32_t r) { WorldInternals::insert_bare(w, e, Choppable{r}); },
     [](EntityHandle t, std::uint32_t n) { return Task{task::Chop{t, n}}; }, 40},
    {JobType::Mine, DesignationKind::Mine, "Mine",
     [](GameWorld& w, EntityHandle e, std::uint32_t r) { WorldInternals::insert_bare(w, e, Mineable{r}); },
     [](EntityHandle t, std::uint32_t n) { return Task{task::Mine{t, n}}; }, 60},
};

// Takes one job through states 0, 1 and 2: a walk, the work, the end. Each kind runs twice, with
// and without the component that states the work, because the walk must be the same in both cases
// and just the ticks may differ.
TEST(Gathering, WalksBesideTheNearestDesignatedThingThenWorksOnItOnce) {
    for (const GatherKind& k : kGatherKinds) {
        for (const bool has_component : {true, false}) {
            const std::string name = std::string(k.name) + (has_component ? " with its component" : " without it");
            GameWorld w = stand_in_world(0.5);
            const EntityHandle pawn = pawn_at(w, 12, 2);
            // A 2 x 2 target at (6, 2): the tile beside its footprint nearest to the pawn is (8, 2).
            const EntityHandle target = thing_at(w, 6, 2, "map_a", Designated{k.designation, "ann"}, Size{2, 2});
            if (has_component) k.give_work(w, target, 30);
            // The second candidate is designated just as well but lies farther off: from (12, 2)
            // its squared distance is 11 * 11 + 1 = 122 against 36 for the target. It also shows
            // that the job ends after one target although another is left.
            const EntityHandle farther = thing_at(w, 1, 1, "map_a", Designated{k.designation, "ann"});
            // Created after the world is set up, so that the lines counted below come from the
            // steps alone.
            const logging::Capture log;

            // The fields are the kind, the state, the data and the set of excluded entities. State
            // 0 with no data is a job that has not chosen its target yet.
            Job job{k.job, 0, job_data::None{}, {}};
            const auto walk = task_as<task::MoveTo>(jobs::get_next_action(w, pawn, job));
            ASSERT_TRUE(walk) << name;
            EXPECT_EQ(*walk, (task::MoveTo{8, 2, "map_a"})) << name;
            EXPECT_EQ(job.state, 1u) << name;
            // The target has to be kept in the job, since state 1 does not search again but works
            // on whatever the data names.
            EXPECT_EQ(job.data, JobData{job_data::TargetEntity{target}}) << name;
            const std::string line = std::string("[jobs] ") + k.name + ": target at (6,2) moving to (8,2)";
            EXPECT_EQ(log.lines(), Lines{line}) << name;
            // The skill is asked when work is handed out, not for the walk.
            EXPECT_TRUE(SkillHandler::asked.empty()) << name;
            EXPECT_FALSE(w.store.has<Reserved>(target)) << name << ": the job system reserves it, not the step";

            // The pawn has not been moved and still stands at (12, 2): state 1 hands out the work
            // without testing whether the pawn has arrived.
            const auto work = task_of(jobs::get_next_action(w, pawn, job));
            ASSERT_TRUE(work) << name;
            // Modifier 0.5: 30 ticks of work_required take 15; without the component 40, 40 or 60 take half.
            const std::uint32_t ticks = has_component ? 15 : k.base_without_component / 2;
            EXPECT_EQ(*work, k.work_task(target, ticks)) << name;
            EXPECT_EQ(SkillHandler::asked, std::vector<std::string>{k.name}) << name;
            EXPECT_EQ(job.state, 2u) << name;

            EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job))) << name << ": one target, worked once";
            // The count is still one, so neither the work step nor the end writes to the log.
            EXPECT_EQ(log.lines().size(), 1u) << name;
            (void)farther;
        }
    }
}

// Enters at state 1 with a target that has neither a designation nor the component. The work step
// relies on the job's data alone, so the full default of 40, 40 or 60 ticks comes out.
TEST(Gathering, AtModifierOneATargetWithoutItsComponentTakesTheDefault) {
    for (const GatherKind& k : kGatherKinds) {
        GameWorld w = stand_in_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        const EntityHandle bare = thing_at(w, 3, 3, "map_a");
        Job job{k.job, 1, job_data::TargetEntity{bare}, {}};
        const auto work = task_of(jobs::get_next_action(w, pawn, job));
        ASSERT_TRUE(work) << k.name;
        EXPECT_EQ(*work, k.work_task(bare, k.base_without_component)) << k.name;
    }
}

// Checks the search of state 0 by which candidate ends up in the job's data. Nearness is the
// squared distance, and a candidate in a joined area pays 10000 on top of it.
TEST(Gathering, TheTargetChosenIsTheNearestOfTheRightKindOwnerAndAvailability) {
    // The pawn of "ann" stands at (2, 2) of map_a, joined to map_b. Each candidate is designated with
    // the job's kind for "ann" unless the case says otherwise.
    struct Candidate {
        const char* area;
        std::int32_t x, y;
        const char* owner_id = "ann";
        // Designates the candidate for hauling instead, which is none of the three kinds in the
        // table.
        bool other_kind = false;
        bool reserved = false;
        bool excluded = false;
    };
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        // An index into candidates, or nullopt when the job must end without a walk.
        std::optional<std::size_t> chosen;
        const char* pawn_owner = "ann";
    };
    // The scores for a pawn at (2, 2): (9, 9) gives 49 + 49 = 98 and (4, 3) gives 4 + 1 = 5. In
    // the area cases (101, 16) gives 9801 + 196 = 9997 and (102, 3) gives 10000 + 1 = 10001, while
    // (2, 2) in map_b is at distance 0 and scores the bare 10000. The two pairs therefore enclose
    // the surcharge from both sides, and the winner is put last in each, so that being met first
    // cannot explain the choice.
    const Case cases[] = {
        {"the nearer of two", {{"map_a", 9, 9}, {"map_a", 4, 3}}, 1},
        {"another owner's designation is never chosen", {{"map_a", 3, 2, "bob"}, {"map_a", 9, 9}}, 1},
        {"only another owner's", {{"map_a", 3, 2, "bob"}}, std::nullopt},
        {"another kind is never chosen", {{"map_a", 3, 2, "ann", true}}, std::nullopt},
        {"a reserved one is skipped even when nearest", {{"map_a", 3, 2, "ann", false, true}, {"map_a", 9, 9}}, 1},
        {"an excluded one is skipped", {{"map_a", 3, 2, "ann", false, false, true}, {"map_a", 9, 9}}, 1},
        {"a pawn without owner takes an unowned designation", {{"map_a", 3, 2, "ann"}, {"map_a", 9, 9, ""}}, 1, ""},
        {"a pawn without owner never takes an owned one", {{"map_a", 3, 2, "ann"}}, std::nullopt, ""},
        {"the joined area's 10000 loses to 9997 here", {{"map_b", 2, 2}, {"map_a", 101, 16}}, 1},
        {"the joined area's 10000 beats 10001 here", {{"map_a", 102, 3}, {"map_b", 2, 2}}, 1},
        {"an area that is not joined is not searched", {{"cave", 2, 2}}, std::nullopt},
    };
    for (const GatherKind& k : kGatherKinds) {
        for (const Case& c : cases) {
            const std::string name = std::string(k.name) + ": " + c.name;
            GameWorld w = stand_in_world();
            // Joins map_b alone. The area "cave" gets no portal, which is what keeps its candidate
            // out of the search.
            link(w, "map_a", "map_b");
            const EntityHandle pawn = pawn_at(w, 2, 2, c.pawn_owner);
            Job job{k.job, 0, job_data::None{}, {}};
            // Filled in the order of the candidates, so that the index in chosen picks the right
            // handle.
            std::vector<EntityHandle> made;
            for (const Candidate& cand : c.candidates) {
                const DesignationKind kind = cand.other_kind ? DesignationKind::Haul : k.designation;
                const EntityHandle e = thing_at(w, cand.x, cand.y, cand.area, Designated{kind, cand.owner_id});
                // The reservation belongs to another pawn, spawned here just to hold it. It has to
                // exist before the step runs.
                if (cand.reserved) jobs::reserve(w, e, pawn_at(w, 15, 15, "bob"));
                if (cand.excluded) job.exclude.insert(e);
                made.push_back(e);
            }
            const logging::Capture log;
            const NextAction next = jobs::get_next_action(w, pawn, job);
            // Finding nothing is not logged and leaves the job in state 0.
            if (!c.chosen) {
                EXPECT_TRUE(is_done(next)) << name;
                EXPECT_TRUE(log.lines().empty()) << name;
                EXPECT_EQ(job.state, 0u) << name;
                continue;
            }
            // A failed ASSERT leaves the whole test function, so the remaining cases are not run.
            // It is needed here because the result is dereferenced two checks further on.
            ASSERT_TRUE(task_as<task::MoveTo>(next)) << name;
            EXPECT_EQ(job.data, JobData{job_data::TargetEntity{made[*c.chosen]}}) << name;
            // The walk goes to the target's area, which for the map_b case is not the one the pawn
            // stands in.
            EXPECT_EQ(task_as<task::MoveTo>(next)->area, c.candidates[*c.chosen].area) << name;
        }
    }
}

// Each case takes away one thing a step needs. The job must then end with its state and data as
// they were and without a log line.
TEST(Gathering, EndsQuietlyWithoutSightPositionTargetOrItsData) {
    struct Case {
        const char* name;
        std::uint32_t state;
        bool blind;
        bool no_position;
        JobData data;
    };
    const Case cases[] = {
        {"a pawn without eyes never starts the walk", 0, true, false, job_data::None{}},
        {"a pawn without a Position", 0, false, true, job_data::None{}},
        {"state 1 with data of another variant", 1, false, false, job_data::None{}},
        {"state 2", 2, false, false, job_data::None{}},
    };
    for (const GatherKind& k : kGatherKinds) {
        for (const Case& c : cases) {
            GameWorld w = stand_in_world();
            const EntityHandle pawn = pawn_at(w, 2, 2);
            // A target is within easy reach in each case, so an empty search cannot be the reason
            // why the job ends.
            thing_at(w, 3, 3, "map_a", Designated{k.designation, "ann"});
            if (c.blind) WorldInternals::remove_bare<Eyes>(w, pawn);
            if (c.no_position) WorldInternals::remove_bare<Position>(w, pawn);
            Job job{k.job, c.state, c.data, {}};
            const logging::Capture log;
            EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job))) << k.name << ": " << c.name;
            EXPECT_EQ(job.state, c.state) << k.name << ": " << c.name;
            EXPECT_EQ(job.data, c.data) << k.name << ": " << c.name;
            EXPECT_TRUE(log.lines().empty()) << k.name << ": " << c.name;
        }
    }
}

// ---- Haul ----

// A pawn of "ann" at (12, 2) of map_a with an empty inventory, a designated stack of 5 logs (2 x 2)
// at (6, 2), and a stockpile of 3 tiles from (10, 10) whose first tile holds a stone.
struct HaulScene {
    // Members are initialised in the order they are declared, and the handles below are spawned
    // into this world, so it has to stay first.
    GameWorld w = stand_in_world(0.75);
    EntityHandle pawn = pawn_at(w, 12, 2);
    EntityHandle log_stack =
        thing_at(w, 6, 2, "map_a", Designated{DesignationKind::Haul, "ann"}, EntityType("Log"), ItemStack{5, 10},
                 Size{2, 2});
    // Covers the tiles (10, 10), (11, 10) and (12, 10).
    EntityHandle stockpile = zone_at(w, "map_a", 10, 10, 3, 1);
    // Has another EntityType than the logs, which is why its tile is refused and (11, 10) is the
    // first one that takes them.
    EntityHandle stone = thing_at(w, 10, 10, "map_a", EntityType("Stone"));

    // pick_up() and drop() dereference the pawn's Inventory, so it has to be there before either
    // is called.
    HaulScene() { WorldInternals::insert_bare(w, pawn, Inventory{{}, 10}); }

    // Stands for a finished walk. Position is replaced as a whole, so the area changes together
    // with the tile.
    void move_pawn(std::int32_t x, std::int32_t y, const std::string& area = "map_a") {
        *WorldInternals::edit<Position>(w, pawn) = Position{x, y, area};
    }
    // What a finished PickUp of the whole stack leaves.
    void pick_up() {
        // The inventory holds ids, not handles, so the stack stays the same entity while it is
        // carried and log_stack remains valid.
        world::item_stack::take_item_off_map(w, log_stack);
        WorldInternals::edit<Inventory>(w, pawn)->items.push_back(*w.id_of(log_stack));
    }
    // What a finished Drop leaves: the carried item on the pawn's tile.
    void drop() {
        // Needs a pawn with a Position and a preceding pick_up(): the last item is popped, which
        // must be the logs, and pop_back() on an empty list is undefined.
        const Position at = *w.store.get<Position>(pawn);
        WorldInternals::edit<Inventory>(w, pawn)->items.pop_back();
        world::item_stack::place_item_at(w, log_stack, at.area, at.x, at.y);
    }
};

// Takes one job through states 0 to 4. The pawn is really moved between the steps, because the
// drop step judges the tile the pawn stands on.
TEST(Haul, PicksUpTheWholeStackCarriesItToTheFirstStockpileTileThatTakesItAndDropsIt) {
    HaulScene s;
    const logging::Capture log;
    Job job{JobType::Haul, 0, job_data::None{}, {}};
    const auto walk = task_as<task::MoveTo>(jobs::get_next_action(s.w, s.pawn, job));
    ASSERT_TRUE(walk);
    // With its 2 x 2 Size the stack would cover x 6 and 7 and the nearest tile beside it would be
    // (8, 2). Counted as 1 x 1 it is (7, 2).
    EXPECT_EQ(*walk, (task::MoveTo{7, 2, "map_a"})) << "beside a 1 x 1 footprint whatever the item's Size";
    EXPECT_EQ(job.state, 1u);
    EXPECT_EQ(job.data, JobData{job_data::TargetEntity{s.log_stack}});
    EXPECT_EQ(log.lines(), Lines{"[jobs] Haul: found designated item at (6,2) -> move to (7,2)"});

    s.move_pawn(7, 2);
    const auto pick = task_as<task::PickUp>(jobs::get_next_action(s.w, s.pawn, job));
    ASSERT_TRUE(pick);
    // 6 * 0.75 is 4.5 and the task must take 5 ticks. The empty last field stands for the whole
    // stack, where Eat asks for one unit.
    EXPECT_EQ(*pick, (task::PickUp{s.log_stack, 5, std::nullopt})) << "6 ticks at 0.75, the whole stack";
    EXPECT_EQ(job.state, 2u);

    s.pick_up();
    const auto carry = task_as<task::MoveTo>(jobs::get_next_action(s.w, s.pawn, job));
    ASSERT_TRUE(carry);
    EXPECT_EQ(*carry, (task::MoveTo{11, 10, "map_a"})) << "the stone's tile does not take logs";
    EXPECT_EQ(job.state, 3u);

    s.move_pawn(11, 10);
    const auto drop = task_as<task::Drop>(jobs::get_next_action(s.w, s.pawn, job));
    ASSERT_TRUE(drop);
    EXPECT_EQ(*drop, (task::Drop{5}));
    EXPECT_EQ(job.state, 4u);

    s.drop();
    EXPECT_TRUE(is_done(jobs::get_next_action(s.w, s.pawn, job)));
    // One entry for the pick-up and one for the drop. The two walks ask for no skill.
    EXPECT_EQ(SkillHandler::asked, (std::vector<std::string>{"Haul", "Haul"}));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(*s.w.store.get<Position>(s.log_stack), (Position{11, 10, "map_a"}));
}

// The job carries its target but no tile, so on arrival state 3 tests the pawn's own tile and
// looks for another one when that no longer takes the item.
TEST(Haul, ADropTileTakenWhileWalkingIsReRoutedOrTheItemDroppedWhereThePawnStands) {
    // The pawn carries the logs and has arrived at (11, 10) in state 3; meanwhile things were put on
    // the stockpile's tiles. A second stockpile of one tile may lie in map_b, joined to map_a.
    struct Case {
        const char* name;
        // Leave (10, 10) out: the scene has already put a stone there.
        std::vector<TilePos> filled;  // tiles of map_a given a stone meanwhile
        bool stockpile_in_map_b;
        std::optional<task::MoveTo> reroute;
        Lines log;
    };
    // With (11, 10) filled, (12, 10) is the one tile left of the three. With both filled the
    // stockpile is full, and the item is dropped on the very tile that was refused unless map_b
    // offers (4, 4). Only a new walk is logged, not a drop on the spot.
    const Case cases[] = {
        {"the tile still takes it", {}, false, std::nullopt, {}},
        {"taken: the next free tile",
         {{11, 10}},
         false,
         task::MoveTo{12, 10, "map_a"},
         {"[jobs] Haul: planned drop tile (11,10) in 'map_a' no longer valid, re-routing to (12,10) in 'map_a'"}},
        {"taken, and the rest of the stockpile too: dropped here", {{11, 10}, {12, 10}}, false, std::nullopt, {}},
        {"taken: the stockpile of the joined area",
         {{11, 10}, {12, 10}},
         true,
         task::MoveTo{4, 4, "map_b"},
         {"[jobs] Haul: planned drop tile (11,10) in 'map_a' no longer valid, re-routing to (4,4) in 'map_b'"}},
    };
    for (const Case& c : cases) {
        HaulScene s;
        if (c.stockpile_in_map_b) {
            link(s.w, "map_a", "map_b");
            zone_at(s.w, "map_b", 4, 4, 1, 1);
        }
        // The logs have to be off the map and in the inventory first, as they would be when the
        // pawn arrives in state 3.
        s.pick_up();
        s.move_pawn(11, 10);
        for (const TilePos& t : c.filled) thing_at(s.w, t.first, t.second, "map_a", EntityType("Stone"));
        Job job{JobType::Haul, 3, job_data::TargetEntity{s.log_stack}, {}};
        const logging::Capture log;
        const NextAction next = jobs::get_next_action(s.w, s.pawn, job);
        EXPECT_EQ(log.lines(), c.log) << c.name;
        if (c.reroute) {
            const auto walk = task_as<task::MoveTo>(next);
            ASSERT_TRUE(walk) << c.name;
            EXPECT_EQ(*walk, *c.reroute) << c.name;
            // If the state moved on here, the pawn would drop the item at the new tile without
            // checking whether that had been filled too.
            EXPECT_EQ(job.state, 3u) << c.name << ": the new tile gets the same test on arrival";
            EXPECT_TRUE(SkillHandler::asked.empty()) << c.name;
            // Arrived at the new tile, which takes the logs.
            s.move_pawn(c.reroute->x, c.reroute->y, c.reroute->area);
            const auto drop = task_as<task::Drop>(jobs::get_next_action(s.w, s.pawn, job));
            ASSERT_TRUE(drop) << c.name;
            EXPECT_EQ(job.state, 4u) << c.name;
        } else {
            const auto drop = task_as<task::Drop>(next);
            ASSERT_TRUE(drop) << c.name;
            EXPECT_EQ(*drop, (task::Drop{5})) << c.name;
            EXPECT_EQ(job.state, 4u) << c.name;
        }
    }
}

// Without a stockpile there is no tile to carry the item to, so state 2 hands out the drop itself
// and state 3 hands out a second one.
TEST(Haul, WithNoStockpileInReachTheItemIsPickedUpAndDroppedOnThePawnsTile) {
    HaulScene s;
    s.w.despawn_now(s.stockpile);
    s.pick_up();
    s.move_pawn(7, 2);
    Job job{JobType::Haul, 2, job_data::TargetEntity{s.log_stack}, {}};
    const logging::Capture log;
    const auto first = task_as<task::Drop>(jobs::get_next_action(s.w, s.pawn, job));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (task::Drop{5}));
    EXPECT_EQ(job.state, 3u);

    // The drop put the logs on the pawn's tile, which now holds them: state 3 finds no tile to walk
    // to and drops whatever the pawn still carries.
    s.drop();
    EXPECT_EQ(*s.w.store.get<Position>(s.log_stack), (Position{7, 2, "map_a"}));
    // The inventory is empty by now, yet a Drop is still expected: the step does not make it
    // depend on what is carried.
    const auto second = task_as<task::Drop>(jobs::get_next_action(s.w, s.pawn, job));
    ASSERT_TRUE(second);
    EXPECT_EQ(job.state, 4u);
    EXPECT_TRUE(is_done(jobs::get_next_action(s.w, s.pawn, job)));
    EXPECT_EQ(SkillHandler::asked, (std::vector<std::string>{"Haul", "Haul"})) << "the skill is asked for each drop";
    EXPECT_TRUE(log.lines().empty());
}

// Without a Position there is no place to search from and no tile to test, so both states fall
// back to dropping. drop() is not called in between, since it reads the Position that was removed.
TEST(Haul, APawnWithoutAPositionDropsAtOnceInBothDropSteps) {
    HaulScene s;
    s.pick_up();
    WorldInternals::remove_bare<Position>(s.w, s.pawn);
    Job job{JobType::Haul, 2, job_data::TargetEntity{s.log_stack}, {}};
    ASSERT_TRUE(task_as<task::Drop>(jobs::get_next_action(s.w, s.pawn, job)));
    EXPECT_EQ(job.state, 3u);
    ASSERT_TRUE(task_as<task::Drop>(jobs::get_next_action(s.w, s.pawn, job)));
    EXPECT_EQ(job.state, 4u);
}

TEST(Haul, EndsQuietlyWithoutSightTargetOrItsData) {
    struct Case {
        const char* name;
        std::uint32_t state;
        bool blind;
        bool designated;
        JobData data;
    };
    // States past the last one end the job just as state 4 does, however large the number, and the
    // state is left as it is.
    const Case cases[] = {
        {"a pawn without eyes", 0, true, true, job_data::None{}},
        {"nothing designated for hauling", 0, false, false, job_data::None{}},
        {"state 1 with data of another variant", 1, false, true, job_data::None{}},
        {"state 4", 4, false, true, job_data::None{}},
        {"far beyond", 1000, false, true, job_data::None{}},
    };
    for (const Case& c : cases) {
        HaulScene s;
        if (c.blind) WorldInternals::remove_bare<Eyes>(s.w, s.pawn);
        if (!c.designated) s.w.remove<Designated>(s.log_stack);
        Job job{JobType::Haul, c.state, c.data, {}};
        const logging::Capture log;
        EXPECT_TRUE(is_done(jobs::get_next_action(s.w, s.pawn, job))) << c.name;
        EXPECT_EQ(job.state, c.state) << c.name;
        EXPECT_TRUE(log.lines().empty()) << c.name;
    }
}

}  // namespace

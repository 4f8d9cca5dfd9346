// The jobs a pawn takes for its needs: eating, sleeping and leisure, each walked state by state.

#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "jobs/kinds/eat.hpp"
#include "jobs/kinds/leisure.hpp"
#include "jobs/kinds/sleep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "log.hpp"
#include "step_fixture.hpp"
#include "world/event_payloads.hpp"
#include "world/item_stack.hpp"
#include "jobs/clear_job.hpp"

namespace {

using namespace jobs_test;
using namespace step_test;
using Lines = std::vector<std::string>;

// Compares false with everything, itself included, so a plain range test on hunger or nutrition
// has to be written with this value in mind.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Eat ----

TEST(Eat, WalksOntoTheFoodPicksUpOneUnitAndEatsWhatCoversTheHunger) {
    // Takes one job through states 0 to 3: walk, pick up one unit, eat, end. The item found on the
    // map and the item eaten are two different entities, and the job's target has to change from
    // one to the other.
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    WorldInternals::insert_bare(w, pawn, Inventory{{}, 10});
    WorldInternals::insert_bare(w, pawn, Hunger{80.0, 100.0});
    const EntityHandle far_apple = thing_at(w, 9, 2, "map_a", Edible{25.0}, ItemStack{3, 10}, EntityType("Apple"));
    const EntityHandle near_excluded = thing_at(w, 3, 2, "map_a", Edible{25.0}, EntityType("Apple"));
    const logging::Capture log;

    // The excluded apple at (3, 2) is the nearer one, so the walk to (9, 2) can only come from the
    // exclusion.
    Job job{JobType::Eat, 0, job_data::None{}, {near_excluded}};
    const auto walk = task_as<task::MoveTo>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(walk);
    EXPECT_EQ(*walk, (task::MoveTo{9, 2, "map_a"})) << "food is walked onto, not approached";
    EXPECT_EQ(job.state, 1u);
    EXPECT_EQ(job.data, JobData{job_data::TargetEntity{far_apple}});
    EXPECT_EQ(log.lines(), Lines{"[jobs] Eat: found food at (9,2)"});

    // The pawn was not moved, so state 1 does not test whether it has arrived. The pick-up takes 0
    // ticks and exactly one unit, leaving the rest of the stack for others.
    const auto pick = task_as<task::PickUp>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(pick);
    EXPECT_EQ(*pick, (task::PickUp{far_apple, 0, 1}));
    EXPECT_EQ(job.state, 2u);

    // What picking up one apple of the stack leaves: a carried stack of that one apple, the meal.
    const EntityHandle carried = w.spawn_raw(Edible{25.0}, ItemStack{1, 10}, EntityType("Apple")).first;
    WorldInternals::edit<Inventory>(w, pawn)->items.push_back(*w.id_of(carried));
    // Hunger 80 is 30 above fifty and would call for ceil(30 / 25) = 2 units, but the carried
    // stack holds one, so one is eaten.
    const auto eat = task_as<task::Consume>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(eat);
    EXPECT_EQ(*eat, (task::Consume{carried, 1}));
    EXPECT_EQ(job.data, JobData{job_data::TargetEntity{carried}}) << "the meal becomes the job's target";
    EXPECT_EQ(job.state, 3u);

    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));
    EXPECT_EQ(log.lines().size(), 1u);
}

// Food that is missing, reserved, excluded or unseen gives the same outcome. Unlike the jobs that
// serve designations, this one logs that it found nothing.
TEST(Eat, NoFoodIsLoggedAndEndsTheJob) {
    struct Case {
        const char* name;
        bool reserved;
        bool excluded;
        bool blind;
    };
    const Case cases[] = {
        {"no food at all", false, false, false},
        {"the only food is reserved", true, false, false},
        {"the only food is excluded", false, true, false},
        {"a pawn without eyes", false, false, true},
    };
    for (const Case& c : cases) {
        GameWorld w = stand_in_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        if (c.blind) WorldInternals::remove_bare<Eyes>(w, pawn);
        // Stays empty in the first case alone. The other three spawn the apple, which is what
        // makes the two dereferences below valid.
        std::optional<EntityHandle> apple;
        if (c.reserved || c.excluded || c.blind) apple = thing_at(w, 3, 3, "map_a", Edible{10.0});
        if (c.reserved) jobs::reserve(w, *apple, pawn_at(w, 5, 5, "bob"));
        Job job{JobType::Eat, 0, job_data::None{}, {}};
        if (c.excluded) job.exclude.insert(*apple);
        const logging::Capture log;
        EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job))) << c.name;
        EXPECT_EQ(log.lines(), Lines{"[jobs] Eat: no food found"}) << c.name;
        EXPECT_EQ(job.state, 0u) << c.name;
        EXPECT_EQ(job.data, JobData{job_data::None{}}) << c.name;
    }
}

// The amount is the hunger above 50 divided by the nutrition and rounded up, then held between one
// unit and the size of the stack. Without Hunger there is nothing to compute, and the whole stack
// is eaten.
TEST(Eat, UnitsEatenCoverTheHungerAboveFifty) {
    struct Case {
        const char* name;
        std::optional<double> hunger;  // none: the pawn has no Hunger
        std::optional<double> nutrition;  // none: the meal has no Edible
        std::optional<std::uint32_t> stack;  // none: the meal has no ItemStack
        std::uint32_t expected;
    };
    // Two rows traced: hunger 80 with nutrition 10 wants 30 / 10 = 3, and hunger 100 wants 50 / 10
    // = 5 but the stack has 3. With nutrition 1e-300 the quotient is about 3e301, which must be
    // capped before it becomes an integer, because converting a double that does not fit is
    // undefined in C++. Nutrition that is zero, negative, not a number or missing cannot be
    // divided by in a useful way and gives one unit.
    const Case cases[] = {
        {"hunger 80, nutrition 25, stack 3: ceil(30 / 25)", 80.0, 25.0, 3, 2},
        {"hunger 80, nutrition 40, stack 3", 80.0, 40.0, 3, 1},
        {"hunger 80, nutrition 10, stack 3: three wanted", 80.0, 10.0, 3, 3},
        {"hunger 100, nutrition 10, stack 3: five wanted, three there", 100.0, 10.0, 3, 3},
        {"hunger 45: no excess", 45.0, 25.0, 3, 1},
        {"hunger exactly 50", 50.0, 25.0, 3, 1},
        {"nutrition 0", 80.0, 0.0, 3, 1},
        {"negative nutrition", 80.0, -5.0, 3, 1},
        {"nutrition not a number", 80.0, kNaN, 3, 1},
        {"hunger not a number", kNaN, 25.0, 3, 1},
        {"a meal without Edible", 80.0, std::nullopt, 3, 1},
        {"a meal without ItemStack is one unit", 80.0, 10.0, std::nullopt, 1},
        {"tiny nutrition wants more than 32 bits hold: the whole stack", 80.0, 1e-300, 7, 7},
        {"no Hunger: the whole stack", std::nullopt, 25.0, 3, 3},
        {"no Hunger, no ItemStack", std::nullopt, 25.0, std::nullopt, 1},
        {"no Hunger, an empty stack: still one unit", std::nullopt, 25.0, 0, 1},
    };
    for (const Case& c : cases) {
        GameWorld w = stand_in_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        if (c.hunger) WorldInternals::insert_bare(w, pawn, Hunger{*c.hunger, 100.0});
        // The pawn gets no Inventory in this test, so the job's target is itself the meal and
        // keeps the numbers of the row.
        const EntityHandle meal = thing_at(w, 2, 2, "map_a", EntityType("Berry"));
        if (c.nutrition) WorldInternals::insert_bare(w, meal, Edible{*c.nutrition});
        if (c.stack) WorldInternals::insert_bare(w, meal, ItemStack{*c.stack, 10});
        Job job{JobType::Eat, 2, job_data::TargetEntity{meal}, {}};
        const auto eat = task_as<task::Consume>(jobs::get_next_action(w, pawn, job));
        ASSERT_TRUE(eat) << c.name;
        EXPECT_EQ(*eat, (task::Consume{meal, c.expected})) << c.name;
        EXPECT_EQ(job.state, 3u) << c.name;
    }
}

// State 2 prefers the last item in the inventory, since that is where a pick-up puts its unit. If
// this is no food, the step falls back to the target the job already has.
TEST(Eat, TheMealIsTheLastCarriedItemOnlyWhenItIsFood) {
    struct Case {
        const char* name;
        bool inventory;
        // Names what is put at the end of the inventory, behind the food that is already in it.
        const char* last;  // "food", "rock", "stale" (an id of nothing), or nullptr for an empty inventory
        bool meal_is_carried;
    };
    const Case cases[] = {
        {"carried food other than the food found", true, "food", true},
        {"the last carried item is no food", true, "rock", false},
        {"the last id names nothing", true, "stale", false},
        {"an empty inventory", true, nullptr, false},
        {"no inventory", false, nullptr, false},
    };
    for (const Case& c : cases) {
        GameWorld w = stand_in_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        // The two foods have stacks of different sizes, 4 here and 2 for the carried one, so the
        // units eaten also tell which of them became the meal.
        const EntityHandle found = thing_at(w, 2, 2, "map_a", Edible{5.0}, ItemStack{4, 10});
        const EntityHandle carried_food = w.spawn_raw(Edible{50.0}, ItemStack{2, 10}).first;
        const EntityHandle rock = w.spawn_raw(EntityType("Rock")).first;
        if (c.inventory) {
            // A std::string must not be built from a null pointer, so the case of the empty
            // inventory is turned into an empty string first.
            const std::string last = c.last ? c.last : "";
            // The carried food is the first entry in each case. With the rock or the stale id
            // behind it the step must not go back and find it, which shows that just the last
            // entry is looked at.
            Inventory inv{{*w.id_of(carried_food)}, 10};
            if (last == "rock") inv.items.push_back(*w.id_of(rock));
            if (last == "stale") inv.items.push_back("no-such-id");
            if (last.empty()) inv.items.clear();
            WorldInternals::insert_bare(w, pawn, std::move(inv));
        }
        Job job{JobType::Eat, 2, job_data::TargetEntity{found}, {}};
        const auto eat = task_as<task::Consume>(jobs::get_next_action(w, pawn, job));
        ASSERT_TRUE(eat) << c.name;
        const EntityHandle meal = c.meal_is_carried ? carried_food : found;
        // No Hunger: the whole stack of whichever is the meal.
        EXPECT_EQ(*eat, (task::Consume{meal, c.meal_is_carried ? 2u : 4u})) << c.name;
        EXPECT_EQ(job.data, JobData{job_data::TargetEntity{meal}}) << c.name;
    }
}

// The cases can share one world because a step that ends the job changes nothing the next case
// depends on.
TEST(Eat, StepsWithoutTheirTargetOrBeyondTheLastEnd) {
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    struct Case {
        std::uint32_t state;
        JobData data;
    };
    // States 1 and 2 need a target and end without one. States 3 and 9 end in any case; the last
    // row gives a target to show that it makes no difference.
    const Case cases[] = {
        {1, job_data::None{}}, {2, job_data::None{}}, {1, job_data::MoveCommand{1, 1, "map_a"}}, {3, job_data::None{}},
        {9, job_data::TargetEntity{pawn}},
    };
    for (const Case& c : cases) {
        Job job{JobType::Eat, c.state, c.data, {}};
        const logging::Capture log;
        EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job))) << c.state;
        EXPECT_EQ(job.state, c.state);
        EXPECT_TRUE(log.lines().empty());
    }
}

// ---- Sleep ----

TEST(Sleep, WalksOntoTheNearestOwnBedThenSleepsThereFiveHundredTicks) {
    // Takes one job through states 0 to 2: the walk, the sleep, the end. The bed must carry the
    // pawn's owner id to be considered.
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle bed = thing_at(w, 8, 5, "map_a", Sleepable{1.0}, Owner{"ann"}, Size{1, 2});
    const logging::Capture log;
    Job job{JobType::Sleep, 0, job_data::None{}, {}};
    const auto walk = task_as<task::MoveTo>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(walk);
    // The expected tile is the bed's own Position, although its 1 x 2 Size covers a second tile.
    EXPECT_EQ(*walk, (task::MoveTo{8, 5, "map_a"})) << "a bed is walked onto, not approached";
    EXPECT_EQ(job.state, 1u);
    EXPECT_EQ(job.data, JobData{job_data::TargetEntity{bed}});
    EXPECT_EQ(log.lines(), Lines{"[jobs] Sleep: found bed at (8,5)"});

    const auto sleep = task_as<task::SleepAt>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(sleep);
    EXPECT_EQ(*sleep, (task::SleepAt{bed, 500}));
    EXPECT_EQ(job.state, 2u);
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));
    EXPECT_FALSE(w.store.has<Reserved>(bed)) << "the job system reserves the bed, not the step";
}

// Six different reasons lead to the same fallback. There is nothing to walk to, so the job goes
// from state 0 straight to state 2 with the pawn itself as target.
TEST(Sleep, WithoutABedOwnerOrPositionThePawnSleepsOnTheGroundAsItsOwnTarget) {
    struct Case {
        const char* name;
        bool owner;
        bool position;
        // An empty string gives the bed an Owner with an empty id, while pawn_at() gives a pawn
        // without owner no Owner at all. The two must not be taken for a match.
        const char* bed_owner;  // nullptr: no bed
        bool bed_reserved;
        bool bed_excluded;
    };
    const Case cases[] = {
        {"no bed anywhere", true, true, nullptr, false, false},
        {"the only bed is another owner's", true, true, "bob", false, false},
        {"the only bed is reserved", true, true, "ann", true, false},
        {"the only bed is excluded", true, true, "ann", false, true},
        {"a pawn without an owner, beside an unowned bed", false, true, "", false, false},
        {"a pawn without a Position", true, false, "ann", false, false},
    };
    for (const Case& c : cases) {
        GameWorld w = stand_in_world();
        const EntityHandle pawn = pawn_at(w, 2, 2, c.owner ? "ann" : "");
        if (!c.position) WorldInternals::remove_bare<Position>(w, pawn);
        Job job{JobType::Sleep, 0, job_data::None{}, {}};
        if (c.bed_owner) {
            const EntityHandle bed = thing_at(w, 3, 3, "map_a", Sleepable{1.0}, Owner{c.bed_owner});
            // The reserving pawn has the same owner as the sleeper. Sharing an owner does not open
            // a reserved bed to other pawns.
            if (c.bed_reserved) jobs::reserve(w, bed, pawn_at(w, 9, 9));
            if (c.bed_excluded) job.exclude.insert(bed);
        }
        const logging::Capture log;
        const auto sleep = task_as<task::SleepAt>(jobs::get_next_action(w, pawn, job));
        ASSERT_TRUE(sleep) << c.name;
        // The time is the same 500 ticks as in a bed.
        EXPECT_EQ(*sleep, (task::SleepAt{pawn, 500})) << c.name;
        EXPECT_EQ(job.state, 2u) << c.name;
        EXPECT_EQ(job.data, JobData{job_data::TargetEntity{pawn}}) << c.name;
        EXPECT_EQ(log.lines(), Lines{"[jobs] Sleep: no bed found, sleeping on ground"}) << c.name;
        EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job))) << c.name;
    }
}

// The score is the squared distance, plus 10000 when the bed lies in another area. A bed must be
// strictly better than the one held so far to replace it, which is why the first of equals stays.
TEST(Sleep, TheBedChoiceScoresOtherAreasTenThousandMoreAndKeepsTheFirstOfEquals) {
    // The pawn stands at (2, 2) of map_a. Beds may lie in any area, joined or not, and at any
    // coordinates; the first bed spawned is the first the store meets.
    struct Bed {
        const char* area;
        std::int32_t x, y;
    };
    struct Case {
        const char* name;
        std::vector<Bed> beds;
        std::size_t chosen;
    };
    // The sums from (2, 2): (2, 5) and (5, 2) both give 9, and (98, 30) gives 96 * 96 + 28 * 28 =
    // 9216 + 784 = 10000, exactly the surcharge. (101, 16) gives 9997 and (102, 3) gives 10001,
    // one case on either side of it. The last bed scores 2304 + 2304 + 10000 = 14608 and is still
    // taken, so no score is too high. No portal leads to "cave", unlike the search for designated
    // things, which leaves such areas out.
    const Case cases[] = {
        {"the nearer of two in the pawn's area", {{"map_a", 9, 9}, {"map_a", 4, 3}}, 1},
        {"equal scores: the first met", {{"map_a", 2, 5}, {"map_a", 5, 2}}, 0},
        {"equal scores, the other order", {{"map_a", 5, 2}, {"map_a", 2, 5}}, 0},
        {"at the pawn's own coordinates in another area (10000) against 10001 here",
         {{"map_a", 102, 3}, {"cave", 2, 2}},
         1},
        {"10000 in another area against 10000 here: the first met", {{"cave", 2, 2}, {"map_a", 98, 30}}, 0},
        {"10000 here against 10000 in another area: the first met", {{"map_a", 98, 30}, {"cave", 2, 2}}, 0},
        {"9997 here beats the other area's 10000", {{"cave", 2, 2}, {"map_a", 101, 16}}, 1},
        {"another area, far, is still a bed", {{"cave", 50, 50}}, 0},
    };
    for (const Case& c : cases) {
        GameWorld w = stand_in_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        std::vector<EntityHandle> beds;
        // The beds are spawned in the order of the row, because the cases with equal scores depend
        // on which one is met first.
        for (const Bed& b : c.beds) beds.push_back(thing_at(w, b.x, b.y, b.area, Sleepable{1.0}, Owner{"ann"}));
        Job job{JobType::Sleep, 0, job_data::None{}, {}};
        const auto walk = task_as<task::MoveTo>(jobs::get_next_action(w, pawn, job));
        ASSERT_TRUE(walk) << c.name;
        const Bed& expected = c.beds[c.chosen];
        EXPECT_EQ(*walk, (task::MoveTo{expected.x, expected.y, expected.area})) << c.name;
        EXPECT_EQ(job.data, JobData{job_data::TargetEntity{beds[c.chosen]}}) << c.name;
    }
}

// ---- Leisure ----

TEST(Leisure, ReservesTheItemBeforeWalkingBesideItThenRelaxesTwoHundredTicks) {
    // Takes one job through states 0 to 2. Leisure differs from the other jobs here in that its
    // own first step reserves the target, so the reservation is checked along with the walk.
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 12, 2);
    // A 2 x 2 item at (6, 2): the tile beside its footprint nearest to the pawn is (8, 2).
    const EntityHandle item = thing_at(w, 6, 2, "map_a", LeisureItem{50.0}, Size{2, 2});
    // Right beside the pawn and with the higher value, so it would win by either measure if the
    // exclusion were ignored.
    const EntityHandle excluded = thing_at(w, 12, 3, "map_a", LeisureItem{90.0});
    const logging::Capture log;
    Job job{JobType::Leisure, 0, job_data::None{}, {excluded}};
    const auto walk = task_as<task::MoveTo>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(walk);
    EXPECT_EQ(*walk, (task::MoveTo{8, 2, "map_a"}));
    ASSERT_TRUE(w.store.has<Reserved>(item)) << "reserved by the step itself, before the walk";
    // The reservation names its holder by id, not by handle.
    EXPECT_EQ(w.store.get<Reserved>(item)->by, *w.id_of(pawn));
    EXPECT_FALSE(w.store.has<Reserved>(excluded));
    EXPECT_EQ(job.state, 1u);
    EXPECT_EQ(job.data, JobData{job_data::TargetEntity{item}});
    // The log names the tile walked to first and the item's own Position second.
    EXPECT_EQ(log.lines(), Lines{"[jobs] Leisure: heading to spot (8,2) for target (6,2)"});

    const auto relax = task_as<task::Relax>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(relax);
    EXPECT_EQ(*relax, (task::Relax{item, 200}));
    EXPECT_EQ(job.state, 2u);
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));
}

// When the search for a tile beside the item comes back empty, the walk goes to the item's own
// tile instead of ending the job. The item is reserved in this case as well.
TEST(Leisure, AnItemWithNoFreeTileBesideItIsWalkedOnto) {
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle item = thing_at(w, 10, 10, "map_a", LeisureItem{50.0});
    block_around(w, "map_a", 10, 10, 1);
    Job job{JobType::Leisure, 0, job_data::None{}, {}};
    const auto walk = task_as<task::MoveTo>(jobs::get_next_action(w, pawn, job));
    ASSERT_TRUE(walk);
    EXPECT_EQ(*walk, (task::MoveTo{10, 10, "map_a"}));
    EXPECT_TRUE(w.store.has<Reserved>(item));
}

// The one item is held by another pawn, so nothing is left to choose. The job says so in the log,
// ends, and keeps no target.
TEST(Leisure, NothingToUseIsLoggedAndEndsTheJob) {
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 2, 2);
    const EntityHandle taken = thing_at(w, 3, 3, "map_a", LeisureItem{50.0});
    jobs::reserve(w, taken, pawn_at(w, 9, 9));
    const logging::Capture log;
    Job job{JobType::Leisure, 0, job_data::None{}, {}};
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));
    EXPECT_EQ(log.lines(), Lines{"[jobs] Leisure: no leisure item found"});
    EXPECT_EQ(job.data, JobData{job_data::None{}});

    // A job that reaches state 1 without a target has nothing to relax at and ends too.
    Job later{JobType::Leisure, 1, job_data::None{}, {}};
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, later)));
}

}  // namespace

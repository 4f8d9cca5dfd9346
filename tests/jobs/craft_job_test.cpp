/*
 * Drives the craft job one decision at a time and checks the task it hands out and the state it
 * moves to. State 0 looks for an input still lacking: if there is one, states 1 to 4 pick it up,
 * carry it over, deliver it and decide again, otherwise the job goes to the workshop and works
 * through states 10 and 11. Nothing here carries out the tasks, so the tests credit deliveries to
 * the workshop by hand between calls. The second half checks the whitelist of tiles that inputs
 * may come from, which is either a walk of limited radius around the workshop or, at radius 0, the
 * stockpiles of the workshop's and the pawn's owners.
 */
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "jobs/kinds/craft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "jobs/planner.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "tile_sets.hpp"
#include "work_probe.hpp"
#include "jobs/clear_job.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"

namespace {

using namespace jobs_test;

TileSet tiles_of(const std::string& area, std::vector<TilePos> tiles) {
    TileSet out;
    for (const auto& [x, y] : tiles) out.insert(TileKey{area, x, y});
    return out;
}

// Narrows a whitelist to one area, so that the two sides of a portal can be compared separately.
TileSet in_area(const TileSet& tiles, const std::string& area) {
    TileSet out;
    for (const TileKey& t : tiles) {
        if (t.area == area) out.insert(t);
    }
    return out;
}

class CraftJob : public ::testing::Test {
protected:
    // The world has to be declared before the pawn and the workshop, because their initialisers
    // spawn into it and members are initialised in order of declaration.
    GameWorld w = probed_world();
    // The pawn of player "ann" stands at (2, 2); the workshop of faction "camp" covers (10, 10) and
    // (11, 10), so it is worked from (9, 9).
    EntityHandle pawn = pawn_at(w, 2, 2, "ann");
    EntityHandle workshop = thing_at(w, 10, 10, "map_a", EntityType{"Bench"}, Size{2, 1}, Workshop{"bench", 1, 0},
                                     WorkshopState{{"plank"}, 0.0, 0.0, {}}, Owner{"camp"});

    void recipe(const std::string& id, std::vector<ItemCount> inputs, double work_required = 20.0) {
        // Appends without looking for an earlier recipe of the same id. A test that wants to
        // redefine one has to clear the list first.
        w.registry().recipes.push_back(RecipeDef{id, id, std::move(inputs), {}, work_required, {"bench"}});
    }
    EntityHandle stockpile(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           const std::string& owner, const std::string& area = "map_a",
                           ZoneType type = ZoneType::Stockpile) {
        const EntityHandle z = zone_at(w, area, x, y, width, height, type);
        WorldInternals::insert_bare(w, z, Owner{owner});
        return z;
    }
    EntityHandle item(std::int32_t x, std::int32_t y, const char* type, std::optional<std::uint32_t> count,
                      const std::string& area = "map_a") {
        const EntityHandle e = thing_at(w, x, y, area, EntityType{type});
        // Without a count the item gets no ItemStack at all, which the job treats as a single
        // piece.
        if (count) WorldInternals::insert_bare(w, e, ItemStack{*count, 20});
        return e;
    }
    void delivered(const char* type, std::uint32_t n) {
        // Sets the credit to n and does not add to it, so pass the total delivered so far.
        WorldInternals::edit<WorkshopState>(w, workshop)->craft_inputs_delivered[EntityType{type}] = n;
    }
    Job job(const std::string& recipe_id = "plank", std::uint32_t state = 0) {
        return Job{JobType::Craft, state, job_data::CraftJob{workshop, recipe_id}, {}};
    }
    // Changes the state of the job passed in, so calling it again on the same job asks for the
    // following step.
    NextAction next(Job& j) { return jobs::get_next_action(w, pawn, j); }
};

const Task kWalkToWorkshop = task::MoveTo{9, 9, "map_a"};
// Blocked results name the workshop, not the input that could not be found.
next_action::Blocked missing_at(EntityHandle workshop) { return {"Missing crafting inputs", workshop}; }

// The shortest path through the job: 0 to 10 with the walk, 10 to 11 with the work, and then done.
// Only the work asks for a skill; the walk does not.
TEST_F(CraftJob, ARecipeWithoutInputsWalksToTheWorkshopAndWorks) {
    recipe("plank", {}, 12.7);
    Job j = job();
    EXPECT_EQ(task_of(next(j)), kWalkToWorkshop);
    EXPECT_EQ(j.state, 10u);
    EXPECT_EQ(task_of(next(j)), Task(task::CraftWork{workshop, 12}));
    EXPECT_EQ(j.state, 11u);
    EXPECT_TRUE(std::holds_alternative<next_action::Done>(next(j)));
    EXPECT_EQ(g_probe.skills_asked, (std::vector<std::string>{"Craft"}));
}

TEST_F(CraftJob, OneTripPerInputUntilEveryInputIsIn) {
    recipe("plank", {{"Wood", 5, {}}, {"Stone", 2, {}}});
    stockpile(0, 5, 6, 6, "ann");
    const EntityHandle wood = item(3, 6, "Wood", 10);
    // It has no stack, so a trip brings 1 although the recipe wants 2.
    const EntityHandle stone = item(4, 8, "Stone", std::nullopt);
    delivered("Wood", 2);
    Job j = job();

    EXPECT_EQ(task_of(next(j)), Task(task::MoveTo{2, 5, "map_a"}));
    EXPECT_EQ(j.state, 1u);
    // Only the 3 still lacking are taken off the stack of 10.
    EXPECT_EQ(task_of(next(j)), Task(task::PickUp{wood, 6, 3u}));
    EXPECT_EQ(j.state, 2u);
    EXPECT_EQ(task_of(next(j)), kWalkToWorkshop);
    EXPECT_EQ(j.state, 3u);
    EXPECT_EQ(task_of(next(j)), Task(task::Deliver{workshop, 8}));
    EXPECT_EQ(j.state, 4u);

    // Stands in for the delivery. With 5 of 5 wood credited, the decision in state 4 turns to the
    // stone and starts the cycle again at state 1.
    delivered("Wood", 5);
    EXPECT_EQ(task_of(next(j)), Task(task::MoveTo{3, 7, "map_a"}));
    EXPECT_EQ(j.state, 1u);
    EXPECT_EQ(task_of(next(j)), Task(task::PickUp{stone, 6, 1u}));
    EXPECT_EQ(task_of(next(j)), kWalkToWorkshop);
    EXPECT_EQ(task_of(next(j)), Task(task::Deliver{workshop, 8}));

    // Credits both stones although only one was picked up: the job trusts the workshop's count and
    // keeps no tally of what the pawn has carried.
    delivered("Stone", 2);
    EXPECT_EQ(task_of(next(j)), kWalkToWorkshop);
    EXPECT_EQ(j.state, 10u);
    EXPECT_EQ(task_of(next(j)), Task(task::CraftWork{workshop, 20}));
    // Two pick-ups and two deliveries ask for Haul once each, and the work asks for Craft. The
    // five walks ask for nothing.
    EXPECT_EQ(g_probe.skills_asked, (std::vector<std::string>{"Haul", "Haul", "Haul", "Haul", "Craft"}));
}

// The work is cut to a whole number first, then scaled by the modifier, and comes to at least one
// tick. So 12.9 with modifier 1.5 gives 12 * 1.5 = 18, where scaling first would give 19.35. A
// recipe the registry does not know falls back to 50 ticks.
TEST_F(CraftJob, WorkTicksComeFromTheRecipesWorkCutToAWholeNumber) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<double> work_required;  // none: the registry does not know the recipe
        double modifier;
        std::uint32_t ticks;
    };
    const Case cases[] = {
        {"fractional work is cut", 12.7, 1.0, 12},
        {"no work still takes a tick", 0.0, 1.0, 1},
        {"negative work counts as none", -5.0, 1.0, 1},
        {"work that is no number", kNaN, 1.0, 1},
        {"a skilled crafter", 40.0, 0.5, 20},
        {"cut before the modifier", 12.9, 1.5, 18},
        {"an unknown recipe", std::nullopt, 1.0, 50},
    };
    for (const Case& c : cases) {
        // The recipes of the earlier cases share the id "plank" and would otherwise still be in
        // the registry, which would also spoil the case of the unknown recipe.
        w.registry().recipes.clear();
        if (c.work_required) recipe("plank", {}, *c.work_required);
        g_probe.modifier = c.modifier;
        Job j = job("plank", 10);
        EXPECT_EQ(task_of(next(j)), Task(task::CraftWork{workshop, c.ticks})) << c.name;
        EXPECT_EQ(j.state, 11u);
    }
    // Working never touches the queue.
    EXPECT_EQ(w.store.get<WorkshopState>(workshop)->queue, (std::vector<std::string>{"plank"}));
}

TEST_F(CraftJob, NoReachableInputBlocksAtDecideAndAtPickUp) {
    recipe("plank", {{"Wood", 5, {}}});
    stockpile(0, 5, 6, 6, "ann");
    item(15, 15, "Wood", 10);  // not on a whitelisted tile
    item(3, 6, "Stone", 10);   // whitelisted, but not an input
    // States 0 and 4 both decide what to fetch, and state 1 searches again before picking up, so
    // an input that vanished during the walk blocks the job as well.
    for (std::uint32_t state : {0u, 1u, 4u}) {
        Job j = job("plank", state);
        const NextAction n = next(j);
        ASSERT_TRUE(std::holds_alternative<next_action::Blocked>(n)) << state;
        EXPECT_EQ(std::get<next_action::Blocked>(n), missing_at(workshop));
    }
    // A pawn that stands nowhere finds nothing either.
    item(3, 6, "Wood", 10);
    // The wood just added lies on a whitelisted tile, so the lack of a position is what blocks the
    // job now.
    WorldInternals::remove_bare<Position>(w, pawn);
    Job j = job();
    EXPECT_EQ(std::get<next_action::Blocked>(next(j)), missing_at(workshop));
}

// The recipe's order decides between inputs, and distance only between items of the same input.
// Seen from (2, 2) the stone scores 1, the near wood 2 and the far wood 49, yet the near wood is
// taken because wood is listed before stone.
TEST_F(CraftJob, TheFirstMissingInputThatHasAnItemIsFetched) {
    recipe("plank", {{"Iron", 1, {}}, {"Wood", 1, {}}, {"Stone", 1, {}}});
    stockpile(0, 0, 20, 20, "ann");
    const EntityHandle wood = item(3, 3, "Wood", 4);
    const EntityHandle stone = item(2, 3, "Stone", 4);
    item(9, 2, "Wood", 4);
    // No iron anywhere: the nearest wood comes next, though the stone lies nearer still.
    Job j = job("plank", 1);
    EXPECT_EQ(task_of(next(j)), Task(task::PickUp{wood, 6, 1u}));
    // Once the wood is in, the stone.
    delivered("Wood", 1);
    // The call above moved the job on to state 2, so it is set back to the pick-up step.
    j.state = 1;
    EXPECT_EQ(std::get<task::PickUp>(task_of(next(j))).target, stone);
}

// The items ruled out are all nearer than the right one: the pawn itself scores 0, the excluded
// item 1 and the reserved item 2, against 72 for the item at (8, 8). Its stack holds 4 of the 5
// wanted, so all 4 are taken.
TEST_F(CraftJob, ExcludedReservedAndOwnItemsAreNeverChosen) {
    recipe("plank", {{"Wood", 5, {}}});
    stockpile(0, 0, 20, 20, "ann");
    const EntityHandle excluded = item(2, 3, "Wood", 4);
    const EntityHandle reserved = item(3, 3, "Wood", 4);
    const EntityHandle chosen = item(8, 8, "Wood", 4);
    WorldInternals::insert_bare(w, pawn, EntityType{"Wood"});  // the pawn itself is never its own input
    jobs::reserve(w, reserved, workshop);
    Job j = job("plank", 1);
    j.exclude.insert(excluded);
    EXPECT_EQ(task_of(next(j)), Task(task::PickUp{chosen, 6, 4u}));
}

TEST_F(CraftJob, AnItemInAnotherAreaScoresTenThousandMore) {
    recipe("plank", {{"Wood", 1, {}}});
    w.cartographer().create_map("big", 120, 20);
    w.cartographer().create_map("other", 20, 20);
    WorldInternals::edit<Position>(w, pawn)->area = "big";  // the area index does not matter for the pawn
    WorldInternals::edit<Position>(w, pawn)->x = 0;
    WorldInternals::edit<Position>(w, pawn)->y = 0;
    // Both stockpiles lie outside the workshop's own area and count all the same, since the
    // whitelist at radius 0 is not tied to one area.
    stockpile(0, 0, 120, 1, "ann", "big");
    stockpile(0, 0, 20, 20, "ann", "other");
    // The score is the squared distance, 99 * 99 = 9801, which still beats the 10001 of the item
    // one tile away in the other area.
    const EntityHandle far_here = item(99, 0, "Wood", 1, "big");  // 9801
    item(1, 0, "Wood", 1, "other");                               // 1 + 10000
    Job j = job("plank", 1);
    EXPECT_EQ(std::get<task::PickUp>(task_of(next(j))).target, far_here);
}

TEST_F(CraftJob, EqualScoresKeepTheFirstCandidateOfTheAreaIndex) {
    recipe("plank", {{"Wood", 1, {}}});
    stockpile(0, 0, 20, 20, "ann");
    // Both items are three tiles from the pawn in a straight line and score 9, so only the order
    // of the candidates can decide.
    const EntityHandle a = item(2, 5, "Wood", 1);
    const EntityHandle b = item(5, 2, "Wood", 1);
    EntityHandle first{};
    // Asks the index which of the two comes first and does not assume that it follows the order of
    // spawning.
    for (const EntityHandle e : WorldInternals::entities_by_area(w).at("map_a")) {
        if (e == a || e == b) {
            first = e;
            break;
        }
    }
    Job j = job("plank", 1);
    EXPECT_EQ(std::get<task::PickUp>(task_of(next(j))).target, first);
}

TEST_F(CraftJob, AnInputListedTwiceIsMetByTheCountOfItsFirstEntry) {
    // Deliveries are credited up to the first entry's count, so that count is what completes it.
    recipe("plank", {{"Wood", 2, {}}, {"Wood", 5, {}}});
    stockpile(0, 0, 20, 20, "ann");
    const EntityHandle wood = item(3, 3, "Wood", 10);
    delivered("Wood", 1);
    Job j = job("plank", 1);
    // The first entry wants 2 and has 1, so 1 is fetched. Measured against the second entry it
    // would have been 4.
    EXPECT_EQ(task_of(next(j)), Task(task::PickUp{wood, 6, 1u}));
    delivered("Wood", 2);
    // With 2 credited both entries count as met. Holding the second to its own 5 would send the
    // pawn for 3 more that could never be credited.
    j = job();
    EXPECT_EQ(task_of(next(j)), kWalkToWorkshop);
    EXPECT_EQ(j.state, 10u);
}

// An unknown recipe ends the job and takes its entry off the queue; left at the front, it would be
// picked again for each new job and hold up the recipes behind it. The line break in the id checks
// that it is escaped in the log, so that one message stays one line.
TEST_F(CraftJob, AnUnknownRecipeIsTakenOffTheQueueSoTheRestOfTheQueueRuns) {
    recipe("plank", {});
    auto& state = *WorldInternals::edit<WorkshopState>(w, workshop);
    state.queue = {"old\nrecipe", "plank"};
    // The queue's length is stored a second time on the Workshop. The two have to agree, so
    // removing an entry must update both and mark the workshop changed.
    WorldInternals::edit<Workshop>(w, workshop)->queue_count = 2;
    WorldInternals::changed(w).clear();
    logging::Capture log;

    Job j = job("old\nrecipe");
    EXPECT_TRUE(std::holds_alternative<next_action::Done>(next(j)));
    EXPECT_EQ(state.queue, (std::vector<std::string>{"plank"}));
    EXPECT_EQ(w.store.get<Workshop>(workshop)->queue_count, 1u);
    EXPECT_TRUE(WorldInternals::changed(w).contains(workshop));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[craft] Unknown recipe 'old\\nrecipe' removed from the queue"}));

    // The next job at the workshop takes the real recipe.
    j = job(state.queue.front());
    EXPECT_EQ(task_of(next(j)), kWalkToWorkshop);

    // An unknown id that is not queued (any more) changes nothing.
    log.clear();
    WorldInternals::changed(w).clear();
    // The two states that look up the recipe to decide what to do next.
    for (std::uint32_t at : {0u, 4u}) {
        j = job("gone", at);
        EXPECT_TRUE(std::holds_alternative<next_action::Done>(next(j)));
    }
    EXPECT_EQ(state.queue, (std::vector<std::string>{"plank"}));
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(CraftJob, AnUnknownRecipeReachedAfterADeliveryIsTakenOffToo) {
    // The same id is queued twice and only one entry may go. The fixture's queue_count of 1 is
    // left as it is, so the 1 expected at the end shows that the count is taken from the queue's
    // new length; counting down would give 0.
    WorldInternals::edit<WorkshopState>(w, workshop)->queue = {"gone", "gone"};
    Job j = job("gone", 4);
    EXPECT_TRUE(std::holds_alternative<next_action::Done>(next(j)));
    EXPECT_EQ(w.store.get<WorkshopState>(workshop)->queue, (std::vector<std::string>{"gone"}));
    EXPECT_EQ(w.store.get<Workshop>(workshop)->queue_count, 1u);
}

TEST_F(CraftJob, StatesDataAndPlacesItCannotUseEndTheJob) {
    recipe("plank", {});
    // State 11 is where the job stands once the work is done, and the others belong to no step.
    // Each of them ends the job without altering it.
    for (std::uint32_t state : {5u, 9u, 11u, 12u, 4000000000u}) {
        Job j = job("plank", state);
        const Job before = j;
        EXPECT_TRUE(std::holds_alternative<next_action::Done>(next(j))) << state;
        EXPECT_EQ(j, before);
    }
    // Two of these do name the workshop, but a craft job accepts only its own kind of data, since
    // the others carry no recipe.
    for (JobData data : {JobData{job_data::None{}}, JobData{job_data::TargetEntity{workshop}},
                         JobData{job_data::Construction{workshop, {}}}}) {
        for (std::uint32_t state : {0u, 1u, 2u, 3u, 10u}) {
            Job j{JobType::Craft, state, data, {}};
            EXPECT_TRUE(std::holds_alternative<next_action::Done>(next(j))) << state;
        }
    }
    // Without a position there is no tile to walk to, whether the job is deciding or already
    // carrying an input.
    WorldInternals::remove_bare<Position>(w, workshop);
    for (std::uint32_t state : {0u, 2u}) {
        Job j = job("plank", state);
        EXPECT_TRUE(std::holds_alternative<next_action::Done>(next(j))) << state;
    }
}

TEST_F(CraftJob, DeliveredCountReadsTheWorkshopsCredit) {
    delivered("Wood", 3);
    EXPECT_EQ(jobs::craft::delivered_count(w, workshop, "Wood"), 3u);
    EXPECT_EQ(jobs::craft::delivered_count(w, workshop, "Stone"), 0u);
    EXPECT_EQ(jobs::craft::delivered_count(w, pawn, "Wood"), 0u);  // no WorkshopState
}

// ---- The pickup whitelist ----

TEST_F(CraftJob, ARadiusWalksAroundWallsWithDiagonalsCountingOneStep) {
    // A wall east of the workshop at (5, 5): what lies behind it is three steps away.
    WorldInternals::edit<Position>(w, workshop)->x = 5;
    WorldInternals::edit<Position>(w, workshop)->y = 5;
    // Without a Size the workshop covers just its own tile, so the walk starts from (5, 5) alone.
    WorldInternals::remove_bare<Size>(w, workshop);
    WorldInternals::edit<Workshop>(w, workshop)->pickup_radius = 2;
    for (std::int32_t y : {4, 5, 6}) w.cartographer().insert_blocked("map_a", 6, y);
    w.cartographer().insert_blocked("map_a", 5, 5);  // the workshop's own tile blocks, and counts

    // The tiles (6, 3) and (6, 7) are two steps away, for example (5, 4) and then (6, 3), since a
    // diagonal step past the end of the wall is allowed. Going on to (7, 4) takes a third step and
    // is out of range.
    const TileSet expected = joined(tile_square("map_a", 3, 3, 5, 7), tiles_of("map_a", {{6, 3}, {6, 7}}));
    EXPECT_EQ(jobs::craft::craft_pickup_whitelist(w, workshop, pawn), expected);

    // An item behind the wall is out of reach; one round its end is not.
    recipe("plank", {{"Wood", 1, {}}});
    item(7, 4, "Wood", 1);
    Job j = job();
    EXPECT_EQ(std::get<next_action::Blocked>(next(j)), missing_at(workshop));
    const EntityHandle reachable = item(6, 3, "Wood", 1);
    j = job("plank", 1);
    EXPECT_EQ(std::get<task::PickUp>(task_of(next(j))).target, reachable);
}

TEST_F(CraftJob, ARadiusCoversTheWholeFootprint) {
    WorldInternals::edit<Workshop>(w, workshop)->pickup_radius = 1;
    WorldInternals::edit<Size>(w, workshop)->width = 3;
    WorldInternals::edit<Size>(w, workshop)->height = 2;
    // The footprint is x 10 to 12 and y 10 to 11, and one step in every direction widens it to (9,
    // 9) to (13, 12). Measured from the corner tile alone, the square would end at (11, 11).
    EXPECT_EQ(jobs::craft::craft_pickup_whitelist(w, workshop, pawn), tile_square("map_a", 9, 9, 13, 12));
}

// Reaching (6, 5) takes one step and crossing to (10, 10) takes none. Radius 1 is then used up on
// the far end itself, while radius 2 has one step left and covers the 3 x 3 tiles around it.
TEST_F(CraftJob, APortalStepCostsNothing) {
    // The workshop at (5, 5) stands next to a portal tile (6, 5) leading to (10, 10) of map_b.
    struct Case {
        const char* name;
        std::uint32_t radius;
        bool far_end_blocks;
        bool stored_reversed;
        TileSet map_b;
    };
    const TileSet around = tile_square("map_b", 9, 9, 11, 11);
    TileSet around_without_end = around;
    around_without_end.erase(TileKey{"map_b", 10, 10});
    const Case cases[] = {
        {"radius 1 leaves nothing to walk on from the far end", 1, false, false, tiles_of("map_b", {{10, 10}})},
        {"radius 2 walks one step on from the far end", 2, false, false, around},
        {"links work both ways", 2, false, true, around},
        {"a blocking far end is walked through but not taken", 2, true, false, around_without_end},
    };
    for (const Case& c : cases) {
        // Each case has its own world, because portals and blocked tiles from one case would
        // change the walk of the next.
        GameWorld world = probed_world();
        const EntityHandle p = pawn_at(world, 2, 2);
        const EntityHandle ws = thing_at(world, 5, 5, "map_a", Workshop{"bench", 0, c.radius}, WorkshopState{});
        world.cartographer().create_map("map_b", 20, 20);
        if (c.stored_reversed) {
            world.cartographer().add_portal("map_b", TilePos{10, 10}, "map_a", TilePos{6, 5});
        } else {
            world.cartographer().add_portal("map_a", TilePos{6, 5}, "map_b", TilePos{10, 10});
        }
        if (c.far_end_blocks) world.cartographer().insert_blocked("map_b", 10, 10);
        const TileSet whitelist = jobs::craft::craft_pickup_whitelist(world, ws, p);
        EXPECT_EQ(in_area(whitelist, "map_b"), c.map_b) << c.name;
        // The portal only adds tiles. On the near side the full square around the workshop is
        // still covered.
        EXPECT_EQ(in_area(whitelist, "map_a"), tile_square("map_a", 5 - int(c.radius), 5 - int(c.radius),
                                                        5 + int(c.radius), 5 + int(c.radius)))
            << c.name;
    }
}

TEST_F(CraftJob, AnInputBeyondAPortalIsFetchedFromTheOtherArea) {
    recipe("plank", {{"Wood", 1, {}}});
    WorldInternals::edit<Position>(w, workshop)->x = 5;
    WorldInternals::edit<Position>(w, workshop)->y = 5;
    WorldInternals::remove_bare<Size>(w, workshop);
    WorldInternals::edit<Workshop>(w, workshop)->pickup_radius = 2;
    w.cartographer().create_map("map_b", 20, 20);
    w.cartographer().add_portal("map_a", TilePos{6, 5}, "map_b", TilePos{10, 10});
    item(12, 12, "Wood", 1, "map_b");  // two steps beyond the far end: out of reach
    // One step to the portal, none across and one diagonal step on to (11, 11) make exactly the
    // radius of 2.
    const EntityHandle wood = item(11, 11, "Wood", 1, "map_b");
    Job j = job();
    EXPECT_EQ(task_of(next(j)), Task(task::MoveTo{10, 10, "map_b"}));
    EXPECT_EQ(std::get<task::PickUp>(task_of(next(j))).target, wood);
}

// At radius 0 the stockpiles of the workshop's owner "camp" and of the pawn's owner "ann" count.
// Left out are bob's stockpile, ann's zone of another type, and the stockpile that has no owner.
TEST_F(CraftJob, RadiusZeroDrawsFromTheStockpilesOfBothOwners) {
    stockpile(0, 0, 2, 2, "camp");
    stockpile(15, 0, 2, 2, "ann");
    stockpile(0, 15, 2, 2, "bob");
    stockpile(15, 15, 2, 2, "ann", "map_a", ZoneType::Haul);
    zone_at(w, "map_a", 8, 8, 1, 1);  // nobody's stockpile
    const TileSet expected = joined(tile_square("map_a", 0, 0, 1, 1), tile_square("map_a", 15, 0, 16, 1));
    EXPECT_EQ(jobs::craft::craft_pickup_whitelist(w, workshop, pawn), expected);

    // The same without a Workshop at all.
    WorldInternals::remove_bare<Workshop>(w, workshop);
    EXPECT_EQ(jobs::craft::craft_pickup_whitelist(w, workshop, pawn), expected);

    // Items on bob's stockpile or off every stockpile are not fetched, however near.
    recipe("plank", {{"Wood", 1, {}}});
    item(0, 15, "Wood", 1);
    item(3, 3, "Wood", 1);
    const EntityHandle on_ann = item(15, 1, "Wood", 1);
    const EntityHandle on_camp = item(1, 1, "Wood", 1);
    Job j = job("plank", 1);
    EXPECT_EQ(std::get<task::PickUp>(task_of(next(j))).target, on_camp);
    // With the nearest item taken, the choice falls on ann's at a score of 170, although the wood
    // at (3, 3) scores only 2: a tile off the whitelist is not considered at any distance.
    jobs::reserve(w, on_camp, workshop);
    j.state = 1;
    EXPECT_EQ(std::get<task::PickUp>(task_of(next(j))).target, on_ann);
}

TEST_F(CraftJob, WithoutOwnersTheEmptyOwnersStockpilesCount) {
    // An absent Owner is read as the empty id, so with both removed the stockpile owned by ""
    // matches and the one of "camp" no longer does.
    WorldInternals::remove_bare<Owner>(w, workshop);
    WorldInternals::remove_bare<Owner>(w, pawn);
    stockpile(0, 0, 2, 1, "");
    stockpile(5, 5, 1, 1, "camp");
    EXPECT_EQ(jobs::craft::craft_pickup_whitelist(w, workshop, pawn), tile_square("map_a", 0, 0, 1, 0));
}

// The walk starts from the workshop's tiles, and without a position there are none, so the
// whitelist is empty whatever the radius.
TEST_F(CraftJob, ARadiusWorkshopThatStandsNowhereDrawsFromNothing) {
    WorldInternals::edit<Workshop>(w, workshop)->pickup_radius = 3;
    WorldInternals::remove_bare<Position>(w, workshop);
    EXPECT_TRUE(jobs::craft::craft_pickup_whitelist(w, workshop, pawn).empty());
}

}  // namespace

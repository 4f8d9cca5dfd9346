/*
 * Drives the construct and plant jobs through the planner one answer at a time and checks the task
 * answered and the state the job moves to. The same tests run for both kinds, since both follow
 * one numbered path: 0 finds material and walks to it, 1 picks it up, 2 walks to the site, 3
 * delivers, 4 takes stock and either fetches again or walks to work, 10 works, 11 ends. Answered
 * tasks are not carried out, so the tests edit the world themselves where a task would have
 * changed it.
 */
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "jobs/kinds/construct.hpp"
#include "jobs/kinds/plant.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "jobs/planner.hpp"
#include "jobs/tasks/deliver.hpp"
#include "work_probe.hpp"
#include "jobs/clear_job.hpp"
#include "world/event_payloads.hpp"

namespace {

using namespace jobs_test;
using Needs = std::vector<ItemCountPair>;

// The two kinds that share the site steps, and what tells them apart.
struct ConstructKind {
    static constexpr JobType kind = JobType::Construct;
    using Data = job_data::Construction;
    using Progress = UnderConstruction;
    using Definition = Buildable;
    using Work = task::Build;
    static constexpr const char* skill = "Construction";
};
struct PlantKind {
    static constexpr JobType kind = JobType::Plant;
    using Data = job_data::Planting;
    using Progress = BeingPlanted;
    using Definition = Plantable;
    using Work = task::Plant;
    static constexpr const char* skill = "Growing";
};

// Each typed test is compiled once per kind. Because the base class depends on K, test bodies must
// reach members through this->, and member templates of the store through .template.
template <class K>
class SiteJob : public ::testing::Test {
protected:
    // Declared before pawn because members are initialised in declaration order and pawn_at needs
    // a built world.
    GameWorld w = probed_world();
    // The pawn stands at (2, 2); the site covers (10, 10) to (11, 11), so it is worked from (9, 9).
    EntityHandle pawn = pawn_at(w, 2, 2);

    // Builds a site with the kind's progress component, which holds the needs still open and the
    // work done. Passing nullopt for work_required leaves the definition component off; a test
    // that wants no progress removes that component afterwards.
    EntityHandle site(const Needs& needed, std::optional<double> work_required = 30.0, double work_done = 0.0) {
        const EntityHandle s =
            thing_at(w, 10, 10, "map_a", EntityType{"Site"}, Size{2, 2}, typename K::Progress{work_done, needed});
        if (work_required) {
            typename K::Definition def;
            def.work_required = *work_required;
            WorldInternals::insert_bare(w, s, def);
        }
        return s;
    }
    // The job holds its own copy of the needs, apart from the site's progress. A test can
    // therefore make the two differ and see which one the planner goes by; state lets a test start
    // in the middle of the path.
    Job job(EntityHandle s, const Needs& needs, std::uint32_t state = 0) {
        return Job{K::kind, state, typename K::Data{s, needs}, {}};
    }
    // std::get throws when the job holds another kind's data, so a wrong data type fails the test
    // instead of reading garbage.
    const Needs& needs_of(const Job& j) { return std::get<typename K::Data>(j.data).needs; }
    // A null count leaves the ItemStack off, which is a different case from a stack of 0: the
    // planner counts the first as one item and the second as none.
    EntityHandle item(std::int32_t x, std::int32_t y, const char* type, std::optional<std::uint32_t> count) {
        const EntityHandle e = thing_at(w, x, y, "map_a", EntityType{type});
        if (count) WorldInternals::insert_bare(w, e, ItemStack{*count, 20});
        return e;
    }
    // An item in the pawn's inventory, which it gets when it has none.
    EntityHandle carry(const char* type, std::optional<std::uint32_t> count) {
        // The item is spawned with its type alone and no place on the map, so a search of the map
        // cannot find what the pawn carries.
        const EntityHandle e = w.spawn_raw(EntityType{type}).first;
        if (count) WorldInternals::insert_bare(w, e, ItemStack{*count, 20});
        if (!w.store.has<Inventory>(pawn)) WorldInternals::insert_bare(w, pawn, Inventory{{}, 10});
        // The inventory lists ids, not handles, and the newest item goes last. Tests that put one
        // item "under" another rely on this order.
        WorldInternals::edit<Inventory>(w, pawn)->items.push_back(*w.id_of(e));
        return e;
    }
    // Advances the job by one answer. The planner changes job.state, and at stock-taking the
    // needs, in the object passed in, so consecutive calls on one job follow its path.
    NextAction next(Job& j) { return jobs::get_next_action(w, pawn, j); }
};

using Kinds = ::testing::Types<ConstructKind, PlantKind>;
TYPED_TEST_SUITE(SiteJob, Kinds);

// Holds for a pawn at (2, 2). As no walk is carried out, the pawn stays there and each walk to the
// site gives this same tile, even when the job asks for it twice in a row.
const Task kWalkToSite = task::MoveTo{9, 9, "map_a"};

// Follows one job from first fetch to end with two materials, so the loop from state 4 back to
// fetching is covered. The ten tasks answered lead to five skill questions: walks are answered
// without asking for a skill, while pick-ups, deliveries and the work ask once each.
TYPED_TEST(SiteJob, FetchesEachLoadTakesStockFromTheSiteThenWorksOnce) {
    using K = TypeParam;
    const EntityHandle site = this->site({{EntityType{"Wood"}, 2}, {EntityType{"Stone"}, 1}}, 30.0, 4.0);
    const EntityHandle wood = this->item(4, 4, "Wood", 10);
    const EntityHandle stone = this->item(8, 2, "Stone", std::nullopt);
    Job job = this->job(site, {{EntityType{"Wood"}, 2}, {EntityType{"Stone"}, 1}});

    // State 0 walks next to the wood (a 1 x 1 footprint, the side nearest the pawn).
    EXPECT_EQ(task_of(this->next(job)), Task(task::MoveTo{3, 3, "map_a"}));
    EXPECT_EQ(job.state, 1u);
    // State 1 picks up only what is still needed.
    EXPECT_EQ(task_of(this->next(job)), Task(task::PickUp{wood, 6, 2u}));
    EXPECT_EQ(job.state, 2u);
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    EXPECT_EQ(job.state, 3u);
    EXPECT_EQ(task_of(this->next(job)), Task(task::Deliver{site, 8}));
    EXPECT_EQ(job.state, 4u);

    // The delivery met the wood row; rows at 0 are dropped and the stone is fetched next, at once.
    WorldInternals::edit<typename K::Progress>(this->w, site)->needed = {{EntityType{"Wood"}, 0}, {EntityType{"Stone"}, 1}};
    // State 4 is not a stop of its own: the same call takes stock and answers the next walk,
    // leaving the job in state 1 just as a call from state 0 does.
    EXPECT_EQ(task_of(this->next(job)), Task(task::MoveTo{7, 2, "map_a"}));
    EXPECT_EQ(this->needs_of(job), (Needs{{EntityType{"Stone"}, 1}}));
    EXPECT_EQ(job.state, 1u);
    EXPECT_EQ(task_of(this->next(job)), Task(task::PickUp{stone, 6, 1u}));
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    EXPECT_EQ(task_of(this->next(job)), Task(task::Deliver{site, 8}));

    // Nothing left: walk to work, work the 26 ticks left, and the job is done.
    WorldInternals::edit<typename K::Progress>(this->w, site)->needed.clear();
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    EXPECT_TRUE(this->needs_of(job).empty());
    EXPECT_EQ(job.state, 10u);
    EXPECT_EQ(task_of(this->next(job)), Task(typename K::Work{site, 26}));
    EXPECT_EQ(job.state, 11u);
    EXPECT_TRUE(std::holds_alternative<next_action::Done>(this->next(job)));

    // Fetching is hauling; the work takes the kind's own skill.
    EXPECT_EQ(g_probe.skills_asked, (std::vector<std::string>{"Haul", "Haul", "Haul", "Haul", K::skill}));
}

// Stock-taking copies the open needs from the site's progress. With no progress there is nothing
// to copy, and the job must keep its own list: reading that as "nothing needed" would send the
// pawn to work without the 2 wood.
TYPED_TEST(SiteJob, TakingStockKeepsTheNeedsOfASiteWithoutProgress) {
    using K = TypeParam;
    const EntityHandle site = this->site({}, 30.0);
    WorldInternals::remove_bare<typename K::Progress>(this->w, site);
    this->item(4, 4, "Wood", 10);
    Job job = this->job(site, {{EntityType{"Wood"}, 2}}, 4);
    EXPECT_EQ(task_of(this->next(job)), Task(task::MoveTo{3, 3, "map_a"}));
    EXPECT_EQ(this->needs_of(job), (Needs{{EntityType{"Wood"}, 2}}));
}

// Wood lies within reach here, so the zero sight queries show that the search is skipped, not that
// it ran and found nothing.
TYPED_TEST(SiteJob, EmptyNeedsGoStraightToWork) {
    const EntityHandle site = this->site({});
    this->item(4, 4, "Wood", 10);
    Job job = this->job(site, {});
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    EXPECT_EQ(job.state, 10u);
    EXPECT_EQ(g_probe.sight_queries, 0);
}

// State 0 jumps straight to state 2, past the pick-up, and state 2 then answers the walk again.
// The second walk is expected behaviour, so a change that merges the two breaks this test.
TYPED_TEST(SiteJob, CarryingTheMaterialSkipsTheSearchAndWalksTwiceToTheSite) {
    const EntityHandle site = this->site({{EntityType{"Wood"}, 2}});
    this->item(4, 4, "Wood", 10);
    this->carry("Wood", 3);
    Job job = this->job(site, {{EntityType{"Wood"}, 2}});
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    EXPECT_EQ(job.state, 2u);
    EXPECT_EQ(g_probe.sight_queries, 0);
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    EXPECT_EQ(job.state, 3u);
    EXPECT_EQ(task_of(this->next(job)), Task(task::Deliver{site, 8}));
}

TYPED_TEST(SiteJob, ItemsThatDoNotCountAsCarriedMaterial) {
    struct Case {
        const char* name;
        const char* type;
        std::optional<std::uint32_t> count;
        bool carries;
    };
    const Case cases[] = {
        {"a stack of the type", "Wood", 3, true},
        {"one item of the type without a stack", "Wood", std::nullopt, true},
        {"an empty stack of the type", "Wood", 0, false},
        {"another type", "Stone", 3, false},
    };
    // A new world per case keeps the inventory of one case from deciding the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = probed_world();
        const EntityHandle pawn = pawn_at(w, 2, 2);
        const EntityHandle e = w.spawn_raw(EntityType{c.type}).first;
        if (c.count) WorldInternals::insert_bare(w, e, ItemStack{*c.count, 20});
        // The unknown id comes first on purpose: the check has to pass over an id that names no
        // entity and go on to the real item, not stop or fail there.
        WorldInternals::insert_bare(w, pawn, Inventory{{"no-such-id", *w.id_of(e)}, 10});
        EXPECT_EQ(jobs::plant::pawn_carries_material_for(w, pawn, "Wood"), c.carries);
    }
    GameWorld w = probed_world();
    EXPECT_FALSE(jobs::plant::pawn_carries_material_for(w, pawn_at(w, 2, 2), "Wood"));  // no Inventory
}

TYPED_TEST(SiteJob, CarryingTheMaterialMeansTheDeliveryHandsItOver) {
    // Whenever the job walks to the site because the pawn carries the needed type, the delivery
    // there hands some of it over; otherwise the job would go round and round without progress.
    using K = TypeParam;
    struct Carried {
        const char* type;
        std::optional<std::uint32_t> count;
    };
    struct Case {
        const char* name;
        std::vector<Carried> items;
    };
    const Case cases[] = {
        {"the needed type", {{"Wood", 2}}},
        {"the needed type under something else", {{"Wood", 2}, {"Stone", 1}}},
        {"an empty stack under the needed type", {{"Wood", 0}, {"Wood", std::nullopt}}},
        {"the needed type under an empty stack of it", {{"Wood", 3}, {"Wood", 0}}},
        {"only an empty stack", {{"Wood", 0}}},
        {"only something else", {{"Stone", 4}}},
        {"nothing", {}},
    };
    // The world is shared by the cases, so the inventory is removed at the start of each and the
    // site despawned at the end. In the "nothing" case carry is not called, which leaves the pawn
    // with no Inventory at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld& w = this->w;
        const EntityHandle site = this->site({{EntityType{"Wood"}, 2}});
        WorldInternals::remove_bare<Inventory>(w, this->pawn);
        for (const Carried& item : c.items) this->carry(item.type, item.count);
        const bool carries = jobs::plant::pawn_carries_material_for(w, this->pawn, "Wood");
        jobs::tasks::deliver::complete(w, this->pawn, task::Deliver{site, 8});
        // Any change to the needs counts as delivered, even a partial one: a single item without a
        // stack cannot meet a need of 2 but still moves the job on.
        const bool delivered = w.store.template get<typename K::Progress>(site)->needed != Needs{{EntityType{"Wood"}, 2}};
        EXPECT_EQ(carries, delivered);
        w.despawn_now(site);
    }
}

// Unlike the tests that edit the needs by hand, this one runs the real delivery between two
// planner calls. The wood must be found below the stone; the one item left at the end is the
// stone.
TYPED_TEST(SiteJob, ALoadCarriedUnderAnotherItemIsDeliveredAndTheJobMovesOn) {
    const EntityHandle site = this->site({{EntityType{"Wood"}, 2}});
    this->carry("Wood", 2);
    this->carry("Stone", 1);  // the last carried item, which the site does not need
    Job job = this->job(site, {{EntityType{"Wood"}, 2}});
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    const auto deliver = std::get<task::Deliver>(task_of(this->next(job)));
    jobs::tasks::deliver::complete(this->w, this->pawn, deliver);
    // The wood is in: the job goes to work instead of walking back to the site for ever.
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    EXPECT_EQ(job.state, 10u);
    EXPECT_EQ(this->w.store.template get<Inventory>(this->pawn)->items.size(), 1u);
}

// A blocked job keeps its state, so asking again later repeats the same search instead of skipping
// a step.
TYPED_TEST(SiteJob, AMissingMaterialBlocksAtStateZeroAndAtPickUp) {
    const EntityHandle site = this->site({{EntityType{"Wood"}, 2}});
    this->item(4, 4, "Stone", 10);
    const next_action::Blocked missing{"Missing Wood", site};
    for (std::uint32_t state : {0u, 1u}) {
        Job job = this->job(site, {{EntityType{"Wood"}, 2}}, state);
        const NextAction next = this->next(job);
        ASSERT_TRUE(std::holds_alternative<next_action::Blocked>(next)) << state;
        EXPECT_EQ(std::get<next_action::Blocked>(next), missing);
        EXPECT_EQ(job.state, state);
    }
}

// State 1 searches again and does not rely on the item state 0 walked to. The replacement is a
// stack of 1, so the pick-up takes 1 although 2 are needed, and it is answered at once with no new
// walk.
TYPED_TEST(SiteJob, ItemTakenWhileWalkingIsReplacedByTheNearestOrTheCarriedLoad) {
    const EntityHandle site = this->site({{EntityType{"Wood"}, 2}});
    const EntityHandle near = this->item(4, 4, "Wood", 10);
    const EntityHandle far = this->item(9, 2, "Wood", 1);
    Job job = this->job(site, {{EntityType{"Wood"}, 2}});
    this->next(job);
    jobs::reserve(this->w, near, this->pawn);  // someone else got there first
    EXPECT_EQ(task_of(this->next(job)), Task(task::PickUp{far, 6, 1u}));

    // Nothing left on the map, but the pawn has a load: it is taken to the site.
    jobs::reserve(this->w, far, this->pawn);
    this->carry("Wood", 2);
    // The previous call moved the job on to state 2, so it is set back to pick-up to see what
    // happens when that search finds nothing.
    job.state = 1;
    EXPECT_EQ(task_of(this->next(job)), kWalkToSite);
    EXPECT_EQ(job.state, 2u);
}

// Searching needs both Eyes and a Position, which are removed one at a time. Delivering a carried
// load needs neither a search nor the pawn's own place: with no position to measure from, the tile
// beside the site is chosen from the site's (10, 10), giving (10, 9) instead of (9, 9).
TYPED_TEST(SiteJob, APawnThatCannotSearchIsBlockedUnlessItCarriesTheMaterial) {
    const EntityHandle site = this->site({{EntityType{"Wood"}, 2}});
    this->item(4, 4, "Wood", 10);
    const next_action::Blocked missing{"Missing Wood", site};

    WorldInternals::remove_bare<Eyes>(this->w, this->pawn);
    Job job = this->job(site, {{EntityType{"Wood"}, 2}});
    EXPECT_EQ(std::get<next_action::Blocked>(this->next(job)), missing);

    WorldInternals::insert_bare(this->w, this->pawn, Eyes{10});
    WorldInternals::remove_bare<Position>(this->w, this->pawn);
    for (std::uint32_t state : {0u, 1u}) {
        job.state = state;
        EXPECT_EQ(std::get<next_action::Blocked>(this->next(job)), missing) << state;
    }
    this->carry("Wood", 1);
    job.state = 0;
    EXPECT_EQ(task_of(this->next(job)), Task(task::MoveTo{10, 9, "map_a"}));  // nearest the site's own tile
}

TYPED_TEST(SiteJob, PickUpTakesTheSmallerOfTheStackAndWhatIsNeeded) {
    struct Case {
        std::optional<std::uint32_t> stack;
        std::uint32_t needed;
        std::uint32_t max_take;
    };
    // No stack counts as one item, so a need of 3 takes 1. An empty stack is still answered with a
    // pick-up, of 0 items.
    const Case cases[] = {{10, 3, 3}, {2, 3, 2}, {3, 3, 3}, {std::nullopt, 3, 1}, {0, 3, 0}};
    for (const Case& c : cases) {
        GameWorld& w = this->w;
        const EntityHandle site = this->site({{EntityType{"Wood"}, c.needed}});
        const EntityHandle wood = this->item(4, 4, "Wood", c.stack);
        Job job = this->job(site, {{EntityType{"Wood"}, c.needed}}, 1);
        EXPECT_EQ(task_of(this->next(job)), Task(task::PickUp{wood, 6, c.max_take})) << c.needed;
        // Both are removed because the next case uses the same tiles, and leftover wood there
        // would compete in its search.
        w.despawn_now(wood);
        w.despawn_now(site);
    }
}

// Ticks are the work required less the work done, times the skill modifier, kept between 1 and
// UINT32_MAX: (30 - 4) * 0.5 gives 13, and 100 - 120 gives 1, not a negative number wrapped to a
// huge one. When the definition or the progress is absent, the work left cannot be computed and 60
// is used.
TYPED_TEST(SiteJob, WorkTicksComeFromTheWorkLeft) {
    struct Case {
        const char* name;
        std::optional<double> work_required;
        double work_done;
        bool progress;
        double modifier;
        std::uint32_t ticks;
    };
    const Case cases[] = {
        {"the work left", 30.0, 4.0, true, 1.0, 26},
        {"a fraction left is cut to its whole part", 100.0, 58.5, true, 1.0, 41},
        {"less than one tick left", 100.0, 99.5, true, 1.0, 1},
        {"past the end", 100.0, 120.0, true, 1.0, 1},
        {"no definition", std::nullopt, 0.0, true, 1.0, 60},
        {"no progress", 30.0, 0.0, false, 1.0, 60},
        {"skilled", 30.0, 4.0, true, 0.5, 13},
        {"far too much work saturates", 1e12, 0.0, true, 1.0, UINT32_MAX},
    };
    for (const Case& c : cases) {
        using K = TypeParam;
        g_probe.modifier = c.modifier;
        const EntityHandle site = this->site({}, c.work_required, c.work_done);
        if (!c.progress) WorldInternals::remove_bare<typename K::Progress>(this->w, site);
        Job job = this->job(site, {}, 10);
        EXPECT_EQ(task_of(this->next(job)), Task(typename K::Work{site, c.ticks})) << c.name;
        EXPECT_EQ(job.state, 11u);
        this->w.despawn_now(site);
    }
}

// Covers the gap between 4 and 10, the state after work, and values far out of range, as a loaded
// job may hold any number. Ending must leave the job as it was, which the comparison with the copy
// checks.
TYPED_TEST(SiteJob, StatesAndDataItDoesNotUseEndTheJob) {
    const EntityHandle site = this->site({{EntityType{"Wood"}, 2}});
    for (std::uint32_t state : {5u, 6u, 9u, 11u, 12u, 4000000000u}) {
        Job job = this->job(site, {{EntityType{"Wood"}, 2}}, state);
        const Job before = job;
        EXPECT_TRUE(std::holds_alternative<next_action::Done>(this->next(job))) << state;
        EXPECT_EQ(job, before);
    }
    // The other kind's data, or none.
    using Other = std::conditional_t<std::is_same_v<typename TypeParam::Data, job_data::Construction>,
                                     job_data::Planting, job_data::Construction>;
    for (JobData data : {JobData{Other{site, {}}}, JobData{job_data::None{}}, JobData{job_data::TargetEntity{site}}}) {
        Job job{TypeParam::kind, 0, data, {}};
        EXPECT_TRUE(std::holds_alternative<next_action::Done>(this->next(job)));
    }
    // A job read from a save can stand at pick-up with nothing left to fetch.
    Job job = this->job(site, {}, 1);
    EXPECT_TRUE(std::holds_alternative<next_action::Done>(this->next(job)));
}

// Without a Position on the site there is no tile to walk to, so the job ends instead of being
// blocked. At state 0 a carried load normally wins over a search, but here that walk fails and the
// map is searched. The pick-up still asks for the full 2, since the 1 already carried is not
// deducted, and the job then ends at state 2.
TYPED_TEST(SiteJob, ASiteThatStandsNowhereEndsTheJobWhereItWouldBeWalkedTo) {
    const EntityHandle site = this->site({});
    WorldInternals::remove_bare<Position>(this->w, site);
    for (std::uint32_t state : {2u, 4u}) {
        Job job = this->job(site, {}, state);
        EXPECT_TRUE(std::holds_alternative<next_action::Done>(this->next(job))) << state;
    }
    Job empty = this->job(site, {}, 0);
    EXPECT_TRUE(std::holds_alternative<next_action::Done>(this->next(empty)));
    // Carrying the material, the walk to the site is not possible: the search runs instead.
    const EntityHandle wood = this->item(4, 4, "Wood", 10);
    this->carry("Wood", 1);
    Job job = this->job(site, {{EntityType{"Wood"}, 2}});
    EXPECT_EQ(task_of(this->next(job)), Task(task::MoveTo{3, 3, "map_a"}));
    EXPECT_EQ(task_of(this->next(job)), Task(task::PickUp{wood, 6, 2u}));
    EXPECT_TRUE(std::holds_alternative<next_action::Done>(this->next(job)));
    // Called directly to show that a failed start reports false and leaves the state alone;
    // callers depend on both to try something else.
    EXPECT_FALSE(jobs::plant::start_move_toward_blueprint_for_deliver(this->w, this->pawn, site, job));
    EXPECT_EQ(job.state, 2u);
}

// The two items that must be passed over lie nearer to the pawn than the third, so a search that
// ignored either rule would answer with a different item.
TYPED_TEST(SiteJob, ExcludedAndReservedItemsAreNeverFetched) {
    const EntityHandle site = this->site({{EntityType{"Wood"}, 2}});
    const EntityHandle excluded = this->item(3, 3, "Wood", 10);
    const EntityHandle reserved = this->item(4, 4, "Wood", 10);
    const EntityHandle fetched = this->item(6, 6, "Wood", 10);
    jobs::reserve(this->w, reserved, this->site({}));
    Job job = this->job(site, {{EntityType{"Wood"}, 2}}, 1);
    job.exclude.insert(excluded);
    EXPECT_EQ(task_of(this->next(job)), Task(task::PickUp{fetched, 6, 2u}));
}

}  // namespace

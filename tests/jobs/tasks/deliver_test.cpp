/*
 * Checks what completing a Deliver task does to the carried items and to the target. The inventory
 * is searched from the back for an item with an open need, and the kind of target decides where
 * its units go: into the rows of a blueprint or planting site, into the delivered inputs of the
 * workshop named by the pawn's craft job, or nowhere for other targets. Where change marks are
 * checked, they are cleared after the setup, so that they come from the delivery alone.
 */
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "jobs/tasks/deliver.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/buildings.hpp"
#include "jobs/tasks/tasks.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "tasks_fixture.hpp"

namespace {

using namespace tasks_test;
using jobs::tasks::deliverable_item;
using jobs::tasks::deliver::TargetKind;

// Keeps the order and the duplicates of the literals, because a delivery is spread over the rows
// in order and one type may have several rows.
std::vector<ItemCountPair> rows(std::initializer_list<std::pair<const char*, std::uint32_t>> list) {
    std::vector<ItemCountPair> out;
    for (const auto& [type, count] : list) out.emplace_back(EntityType(type), count);
    return out;
}

struct Carried {
    const char* type;
    std::uint32_t count;
};

// The pawn on (2, 2) carries the items in order; the handles come back in the same order.
std::vector<EntityHandle> load(GameWorld& w, EntityHandle pawn, const std::vector<Carried>& items) {
    std::vector<EntityHandle> out;
    for (const Carried& c : items) out.push_back(carry(w, pawn, c.type, c.count).first);
    return out;
}

// Reads 0 for an item that no longer exists and 1 for a live one without an ItemStack, so one
// vector can compare used up, partly used and untouched items. A live stack of 0 would read 0 too,
// which is why the site cases also check that the entity is alive.
std::vector<std::uint32_t> counts(const GameWorld& w, const std::vector<EntityHandle>& items) {
    std::vector<std::uint32_t> out;
    for (EntityHandle e : items) out.push_back(w.store.alive(e) ? count_of(w, e).value_or(1) : 0);
    return out;
}

// Goes in through complete_task, so the choice of the completion by task type is exercised along
// with the delivery.
void deliver(GameWorld& w, EntityHandle pawn, EntityHandle target) {
    jobs::tasks::complete_task(w, pawn, task::Deliver{target, 8});
}

// ---- Which carried item is handed over ----

TEST(DeliverableItem, TheLastCarriedItemWithAnOpenNeed) {
    struct Case {
        const char* name;
        std::vector<ItemCountPair> needs;
        std::optional<std::size_t> chosen;  // index into carried [Wood 2, Stone 1, Wood 4]
    };
    // The carried order decides, not the order of the needs: with Stone 1 listed before Wood 1,
    // the search from the back meets the Wood 4 stack first and returns index 2.
    const Case cases[] = {
        {"Wood: the last Wood", rows({{"Wood", 3}}), 2},
        {"Stone: the Stone before the last item", rows({{"Stone", 1}}), 1},
        {"either: the last of both", rows({{"Stone", 1}, {"Wood", 1}}), 2},
        {"a row of 0 is no need", rows({{"Wood", 0}, {"Stone", 2}}), 1},
        {"nothing carried is needed", rows({{"Berry", 1}}), std::nullopt},
        {"no needs", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 2, 2);
        const std::vector<EntityHandle> items = load(w, pawn, {{"Wood", 2}, {"Stone", 1}, {"Wood", 4}});
        const auto got = deliverable_item(w, pawn, c.needs);
        if (c.chosen) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->entity, items[*c.chosen]);
            // The id has to belong to the same entity as the handle, since the inventory lists its
            // items by id.
            EXPECT_EQ(got->id, *w.id_of(items[*c.chosen]));
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
}

// The four Wood stacks are ruled out from the back: the last is despawned while its id stays in
// the inventory, the third loses its EntityType and the second holds 0 units. That leaves the
// first stack, although it is the farthest from the end.
TEST(DeliverableItem, PassesOverStaleIdsEmptyStacksAndUntypedItems) {
    GameWorld w = task_world();
    EntityHandle pawn = pawn_at(w, 2, 2);
    const std::vector<EntityHandle> items = load(w, pawn, {{"Wood", 2}, {"Wood", 0}, {"Wood", 1}, {"Wood", 5}});
    WorldInternals::remove_bare<EntityType>(w, items[2]);
    w.despawn_now(items[3]);
    EXPECT_EQ(deliverable_item(w, pawn, rows({{"Wood", 1}}))->entity, items[0]);

    // Without an Inventory component the search comes back empty instead of failing.
    WorldInternals::remove_bare<Inventory>(w, pawn);
    EXPECT_FALSE(deliverable_item(w, pawn, rows({{"Wood", 1}})).has_value());
}

// ---- Blueprints and planting sites ----

struct SiteCase {
    const char* name;
    std::vector<ItemCountPair> needed;
    std::vector<Carried> carried;
    // The rows still open, in their original order; a row that reaches 0 is removed rather than
    // kept.
    std::vector<ItemCountPair> needed_after;
    std::vector<std::uint32_t> carried_after;  // 0: used up
    std::optional<std::string> line;           // without its ending "to blueprint (...)" / "to planting site (...)"
};

// Shared by blueprints and planting sites, which must behave alike. In the first case 5 Wood fill
// the first row (2) and the remaining 3 lower the last row from 4 to 1; the Stone row between them
// is skipped, which leaves Stone 1 and Wood 1. In the last case the Wood 4 stack is chosen, gives
// 3 and keeps 1, while the earlier Wood 2 is not touched.
const std::vector<SiteCase>& site_cases() {
    static const std::vector<SiteCase> cases = {
        {"5 Wood against [Wood 2, Stone 1, Wood 4]", rows({{"Wood", 2}, {"Stone", 1}, {"Wood", 4}}), {{"Wood", 5}},
         rows({{"Stone", 1}, {"Wood", 1}}), {0}, "Wood x5"},
        {"3 Wood where 1 is needed", rows({{"Wood", 1}}), {{"Wood", 3}}, {}, {2}, "Wood x1"},
        {"nothing of its type needed", rows({{"Stone", 1}}), {{"Wood", 3}}, rows({{"Stone", 1}}), {3},
         std::nullopt},
        {"rows left at 0 go, whatever their type", rows({{"Stone", 0}, {"Wood", 2}, {"Clay", 1}}), {{"Wood", 2}},
         rows({{"Clay", 1}}), {0}, "Wood x2"},
        {"the needed item, not the last one", rows({{"Stone", 2}}), {{"Stone", 1}, {"Wood", 4}},
         rows({{"Stone", 1}}), {0, 4}, "Stone x1"},
        {"carried [Wood 2, Stone 1, Wood 4] against [Wood 3]", rows({{"Wood", 3}}),
         {{"Wood", 2}, {"Stone", 1}, {"Wood", 4}}, {}, {2, 1, 1}, "Wood x3"},
    };
    return cases;
}

// Works for a component that can be built from a progress value and a list of rows and that
// exposes the list as needed. The target words are the only other difference between the two kinds
// of site.
template <class Site>
void run_site_cases(const char* target_words) {
    for (const SiteCase& c : site_cases()) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 2, 2);
        EntityHandle site = w.spawn_raw(Position{3, 3, "map_a"}, Site{0.0, c.needed}).first;
        const std::vector<EntityHandle> items = load(w, pawn, c.carried);
        WorldInternals::changed(w).clear();
        // Capturing starts after the setup, so the lines compared below were written by the
        // delivery.
        logging::Capture log;

        deliver(w, pawn, site);

        EXPECT_EQ(w.store.get<Site>(site)->needed, c.needed_after);
        EXPECT_EQ(counts(w, items), c.carried_after);
        if (c.line) {
            // The log counts the rows left after the delivery, not before it: the first case
            // starts with three rows and reports 2 still needed.
            EXPECT_EQ(log.lines(), std::vector<std::string>{"[jobs] Deliver: " + *c.line + " to " + target_words +
                                                            " (" + std::to_string(c.needed_after.size()) +
                                                            " row(s) still needed)"});
            // Both sides changed: the pawn lost units and the site lost needs. A partly used stack
            // gets its own mark, checked further down.
            EXPECT_TRUE(WorldInternals::changed(w).contains(pawn) && WorldInternals::changed(w).contains(site));
        } else {
            EXPECT_TRUE(log.lines().empty());
            EXPECT_TRUE(WorldInternals::changed(w).empty());
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            const bool listed = w.store.alive(items[i]);
            EXPECT_EQ(c.carried_after[i] != 0, listed) << i;
            if (c.carried_after[i] != 0 && c.carried_after[i] != c.carried[i].count) {
                EXPECT_TRUE(WorldInternals::changed(w).contains(items[i])) << i;
            }
        }
        // A used up item must leave the inventory as well as the world; otherwise its id would
        // stay behind and this size would be too large.
        EXPECT_EQ(items_of(w, pawn).size(),
                  std::size_t(std::count_if(c.carried_after.begin(), c.carried_after.end(),
                                            [](std::uint32_t n) { return n != 0; })));
        // Used up items are removed at once, so nothing may be left in the queue of pending
        // despawns.
        EXPECT_TRUE(WorldInternals::pending_despawns(w).empty());
    }
}

TEST(DeliverCompletion, BlueprintRows) { run_site_cases<UnderConstruction>("blueprint"); }
TEST(DeliverCompletion, PlantingSiteRows) { run_site_cases<BeingPlanted>("planting site"); }

TEST(DeliverCompletion, NothingWithoutAnInventoryOrItems) {
    GameWorld w = task_world();
    EntityHandle pawn = pawn_at(w, 2, 2);
    EntityHandle site = w.spawn_raw(Position{3, 3, "map_a"}, UnderConstruction{0.0, rows({{"Wood", 1}})}).first;
    WorldInternals::changed(w).clear();
    deliver(w, pawn, site);
    // The first delivery ran with an empty Inventory, the second runs with none. The marks are not
    // cleared in between, so one check covers both.
    WorldInternals::remove_bare<Inventory>(w, pawn);
    deliver(w, pawn, site);
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    EXPECT_EQ(w.store.get<UnderConstruction>(site)->needed, rows({{"Wood", 1}}));
}

// ---- The workshop of a craft job ----

struct CraftFixture {
    GameWorld w;
    EntityHandle pawn, workshop;

    // An empty state leaves the workshop without WorkshopState. The recipe named by the job can
    // differ from the registered ones, to test a job whose recipe cannot be found.
    explicit CraftFixture(std::vector<ItemCount> inputs, std::optional<WorkshopState> state,
                          const char* job_recipe = "plank") : w(make(std::move(inputs))) {
        pawn = pawn_at(w, 2, 2);
        workshop = w.spawn_raw(Position{3, 3, "map_a"}, Workshop{"saw", 1, 0}).first;
        if (state) WorldInternals::insert_bare(w, workshop, *state);
        // This job is what turns the workshop into a craft target: the same workshop is treated as
        // any other target when the pawn's job points elsewhere.
        WorldInternals::insert_bare(w, pawn, Job{JobType::Craft, 3, job_data::CraftJob{workshop, job_recipe}, {}});
    }
    // Static because it runs in the initializer of w, before the other members are set. The stool
    // recipe comes first and asks for Berry, so code that took the first recipe instead of looking
    // it up by id would accept the Berry items carried in the cases below.
    static GameWorld make(std::vector<ItemCount> inputs) {
        Registry r;
        RecipeDef other;
        other.id = "stool";
        other.inputs = {ItemCount{"Berry", 9, {}}};
        RecipeDef plank;
        plank.id = "plank";
        plank.inputs = std::move(inputs);
        r.recipes = {other, plank};
        return task_world(std::move(r));
    }
};

WorkshopState delivered(std::initializer_list<std::pair<const char*, std::uint32_t>> list) {
    WorkshopState s;
    s.queue = {"plank"};
    for (const auto& [type, n] : list) s.craft_inputs_delivered[EntityType(type)] = n;
    return s;
}

// The units taken are the smaller of the stack and what the input still lacks. With 3 Wood asked,
// 1 delivered and 4 carried, 2 are taken: the stack keeps 2 and the delivered count becomes 3. If
// a type appears twice among the inputs, the first one sets the limit, so inputs of 2 and 5 Wood
// take 2 and not 7.
TEST(DeliverCompletion, CraftInputsAreCreditedUpToTheRecipe) {
    using Map = std::map<EntityType, std::uint32_t>;
    struct Case {
        const char* name;
        std::vector<ItemCount> inputs;
        std::optional<WorkshopState> state;
        std::vector<Carried> carried;
        std::vector<std::uint32_t> carried_after;
        std::optional<Map> delivered_after;  // none: the workshop has no WorkshopState
        bool changed;
    };
    const Case cases[] = {
        {"4 Wood, 3 asked, 1 there: takes 2", {{"Wood", 3, {}}}, delivered({{"Wood", 1}}), {{"Wood", 4}}, {2},
         Map{{EntityType("Wood"), 3}}, true},
        {"the entry is created", {{"Wood", 3, {}}, {"Stone", 1, {}}}, delivered({}), {{"Stone", 2}}, {1},
         Map{{EntityType("Stone"), 1}}, true},
        {"all there already: nothing", {{"Wood", 3, {}}}, delivered({{"Wood", 3}}), {{"Wood", 4}}, {4},
         Map{{EntityType("Wood"), 3}}, false},
        {"more there than asked: nothing", {{"Wood", 3, {}}}, delivered({{"Wood", 5}}), {{"Wood", 4}}, {4},
         Map{{EntityType("Wood"), 5}}, false},
        {"the first input of a type counts", {{"Wood", 2, {}}, {"Wood", 5, {}}}, delivered({}), {{"Wood", 4}}, {2},
         Map{{EntityType("Wood"), 2}}, true},
        {"without WorkshopState the whole input is taken, credited nowhere", {{"Wood", 3, {}}}, std::nullopt,
         {{"Wood", 4}}, {1}, std::nullopt, true},
        {"the needed input, not the last item", {{"Wood", 3, {}}}, delivered({}), {{"Wood", 2}, {"Berry", 5}},
         {0, 5}, Map{{EntityType("Wood"), 2}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftFixture f(c.inputs, c.state);
        const std::vector<EntityHandle> items = load(f.w, f.pawn, c.carried);
        WorldInternals::changed(f.w).clear();
        logging::Capture log;

        deliver(f.w, f.pawn, f.workshop);

        EXPECT_EQ(counts(f.w, items), c.carried_after);
        if (c.delivered_after) {
            EXPECT_EQ(f.w.store.get<WorkshopState>(f.workshop)->craft_inputs_delivered, *c.delivered_after);
        }
        EXPECT_EQ(WorldInternals::changed(f.w).contains(f.pawn), c.changed);
        // Without a WorkshopState nothing is written to the workshop, so the pawn alone is marked
        // although units were used.
        EXPECT_EQ(WorldInternals::changed(f.w).contains(f.workshop), c.changed && c.state.has_value());
        EXPECT_TRUE(log.lines().empty());
    }
}

// A craft delivery the recipe has no input for keeps the item: handing over one unit of it would
// destroy it without crediting anything.
TEST(DeliverCompletion, ACraftDeliveryWithoutAMatchingInputChangesNothing) {
    struct Case {
        const char* name;
        std::vector<ItemCount> inputs;
        const char* job_recipe;
        bool untyped;
    };
    const Case cases[] = {
        {"the recipe asks nothing of the item's type", {{"Wood", 3, {}}}, "plank", false},
        {"the item has no type", {{"Wood", 3, {}}}, "plank", true},
        {"the job names a recipe that does not exist", {{"Wood", 3, {}}}, "nothing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The workshop gets an empty WorkshopState rather than none, so that a wrongly credited
        // unit would show up in its map.
        CraftFixture f(c.inputs, delivered({}), c.job_recipe);
        const auto [item, id] = carry(f.w, f.pawn, "Berry", 2);
        if (c.untyped) WorldInternals::remove_bare<EntityType>(f.w, item);
        WorldInternals::changed(f.w).clear();

        deliver(f.w, f.pawn, f.workshop);

        EXPECT_EQ(count_of(f.w, item), 2u);
        EXPECT_EQ(items_of(f.w, f.pawn), std::vector<std::string>{id});
        EXPECT_TRUE(f.w.store.get<WorkshopState>(f.workshop)->craft_inputs_delivered.empty());
        EXPECT_TRUE(WorldInternals::changed(f.w).empty());
    }
}

// ---- Any other target ----

TEST(DeliverCompletion, AnyOtherTargetTakesOneUnitOfTheLastItemCreditedNowhere) {
    struct Case {
        const char* name;
        std::uint32_t count;
        bool untyped;
        std::uint32_t after;  // 0: used up
    };
    const Case cases[] = {
        {"a stack of 3", 3, false, 2},
        {"a single item", 1, false, 0},
        {"an item without type", 2, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The workshop of another craft job counts as no craft target; a vanished blueprint neither.
        CraftFixture f({{"Wood", 3, {}}}, delivered({}));
        // Has a WorkshopState but is not the workshop named in the pawn's job, so that state alone
        // must not make it a craft target.
        EntityHandle other_workshop = f.w.spawn_raw(Position{9, 9, "map_a"}, delivered({})).first;
        EntityHandle gone = f.w.spawn_raw(Position{8, 8, "map_a"}, UnderConstruction{0.0, rows({{"Wood", 5}})}).first;
        f.w.despawn_now(gone);
        for (EntityHandle target : {other_workshop, gone}) {
            // Carried before the Wood and expected to keep its 1 unit, which shows that the unit
            // comes from the last item.
            const auto [first, first_id] = carry(f.w, f.pawn, "Stone", 1);
            const auto [item, id] = carry(f.w, f.pawn, "Wood", c.count);
            if (c.untyped) WorldInternals::remove_bare<EntityType>(f.w, item);
            WorldInternals::changed(f.w).clear();

            deliver(f.w, f.pawn, target);

            EXPECT_EQ(counts(f.w, {first, item}), (std::vector<std::uint32_t>{1, c.after}));
            // While the Wood has units left its id stays last in the list; once it is used up, the
            // Stone's id takes that place.
            EXPECT_EQ(items_of(f.w, f.pawn).back(), c.after ? id : first_id);
            EXPECT_TRUE(WorldInternals::changed(f.w).contains(f.pawn));
            EXPECT_EQ(WorldInternals::changed(f.w).contains(item), c.after != 0);
            EXPECT_TRUE(f.w.store.get<WorkshopState>(other_workshop)->craft_inputs_delivered.empty());
            EXPECT_TRUE(f.w.store.get<WorkshopState>(f.workshop)->craft_inputs_delivered.empty());
            // Both targets share one world, so the inventory is emptied before the next target
            // gets its own two items.
            WorldInternals::edit<Inventory>(f.w, f.pawn)->items.clear();
        }
    }
}

// A craft need is the input minus what was delivered: Wood 3 - 1 gives 2, and Stone 2 with 4
// delivered gives 0 but keeps its row. The second Wood input of 9 adds no row, in line with the
// first input of a type setting the limit.
TEST(DeliveryTarget, KindAndOpenNeeds) {
    CraftFixture f({{"Wood", 3, {}}, {"Stone", 2, {}}, {"Wood", 9, {}}}, delivered({{"Wood", 1}, {"Stone", 4}}));
    const auto workshop = jobs::tasks::deliver::delivery_target(f.w, f.pawn, f.workshop);
    EXPECT_EQ(workshop.kind, TargetKind::CraftWorkshop);
    EXPECT_EQ(workshop.needs, rows({{"Wood", 2}, {"Stone", 0}}));

    // With both components present the blueprint wins, and its needs are reported without the Seed
    // row. Taking the components away one by one then uncovers the planting site and finally the
    // plain target.
    EntityHandle both = f.w.spawn_raw(Position{5, 5, "map_a"}, UnderConstruction{0.0, rows({{"Wood", 1}})},
                                      BeingPlanted{0.0, rows({{"Seed", 1}})})
                            .first;
    const auto blueprint = jobs::tasks::deliver::delivery_target(f.w, f.pawn, both);
    EXPECT_EQ(blueprint.kind, TargetKind::Blueprint);
    EXPECT_EQ(blueprint.needs, rows({{"Wood", 1}}));
    WorldInternals::remove_bare<UnderConstruction>(f.w, both);
    EXPECT_EQ(jobs::tasks::deliver::delivery_target(f.w, f.pawn, both).kind, TargetKind::PlantingSite);
    WorldInternals::remove_bare<BeingPlanted>(f.w, both);
    EXPECT_EQ(jobs::tasks::deliver::delivery_target(f.w, f.pawn, both).kind, TargetKind::Other);
    EXPECT_TRUE(jobs::tasks::deliver::delivery_target(f.w, f.pawn, both).needs.empty());
}

// The counts are unsigned, so a bare 3 - 7 would wrap to 4294967292 and ask for a huge delivery;
// the result has to stop at 0. A missing WorkshopState counts as nothing delivered, which is why
// the craft delivery without one takes the whole input.
TEST(CraftInputRemaining, InputMinusDeliveredNeverBelowZero) {
    struct Case {
        const char* name;
        std::optional<WorkshopState> state;
        std::uint32_t input;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"nothing delivered", delivered({}), 3, 3},
        {"some delivered", delivered({{"Wood", 1}}), 3, 2},
        {"all delivered", delivered({{"Wood", 3}}), 3, 0},
        {"more delivered", delivered({{"Wood", 7}}), 3, 0},
        {"another type delivered", delivered({{"Stone", 3}}), 3, 3},
        {"no WorkshopState", std::nullopt, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world();
        EntityHandle workshop = w.spawn_raw(Position{1, 1, "map_a"}).first;
        if (c.state) WorldInternals::insert_bare(w, workshop, *c.state);
        EXPECT_EQ(jobs::tasks::deliver::craft_input_remaining(w, workshop, c.input, "Wood"), c.expected);
    }
}

}  // namespace

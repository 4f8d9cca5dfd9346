/*
 * Checks that completing a task on an entity already destroyed in the same tick has no effect on
 * that entity. destroy_entity leaves the target in the store with its components, so a completion
 * that only asked whether the entity exists would go ahead. The first test runs six task kinds
 * against one such target and compares the world before and after; the second covers a delivery,
 * which still costs the pawn a unit.
 */
#include "common/world_internals.hpp"
#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "jobs/tasks/tasks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log.hpp"
#include "registry/registry.hpp"
#include "tasks_fixture.hpp"
#include "world/event_payloads.hpp"

namespace {

using namespace tasks_test;

// Shared by all cases of the table and reset at the top of each one.
int g_hits = 0;
void count_hit(GameWorld&, EntityHandle, Payload p) {
    if (p.get<DamageData>()) ++g_hits;
}

// A task that ends on an entity destroyed earlier in the same tick (it waits for the broadcast to
// remove it) acts as if the entity had vanished: no second set of yields, no second removal, no item
// taken into an inventory that is about to lose it, no hit on the dead.
TEST(CompleteTask, ATargetDestroyedThisTickIsLeftAlone) {
    // The tree has yields for all three kinds of work, so any of them that went ahead would leave
    // logs and change the entity count.
    EntityDef tree = thing_def("Tree");
    tree.chop_yields = {{"Log", 2, {}}};
    tree.mine_yields = {{"Log", 2, {}}};
    tree.harvest_yields = {{"Log", 2, {}}};
    RecipeDef plank;
    plank.id = "plank";
    plank.outputs = {{"Log", 1, {}}};

    struct Case {
        const char* name;
        // A function, because the target's handle exists only once the case has built its world.
        Task (*task)(EntityHandle target);
    };
    const Case cases[] = {
        {"chop", [](EntityHandle t) -> Task { return task::Chop{t, 30}; }},
        {"mine", [](EntityHandle t) -> Task { return task::Mine{t, 30}; }},
        {"harvest", [](EntityHandle t) -> Task { return task::Harvest{t, 30}; }},
        {"pick-up", [](EntityHandle t) -> Task { return task::PickUp{t, 6, std::nullopt}; }},
        {"craft", [](EntityHandle t) -> Task { return task::CraftWork{t, 30}; }},
        {"melee", [](EntityHandle t) -> Task { return task::Melee{t, 12}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_hits = 0;
        Events ev;
        ev.add_handler(Event::Damage, "Test", &count_hit);
        Registry r = registry_of({tree, thing_def("Log", 10)});
        r.recipes = {plank};
        GameWorld w = task_world(std::move(r), std::move(ev));
        EntityHandle pawn = pawn_at(w, 1, 1);
        // One target carries the components for all the tasks, so that each case has something it
        // could wrongly change.
        EntityHandle target = w.spawn_raw(Position{7, 7, "map_a"}, EntityType("Tree"), ItemStack{1, 1},
                                          Harvestable{true, 30}, Designated{DesignationKind::Chop, "ann"},
                                          WorkshopState{{"plank"}, 0.0, 0.0, {}})
                                  .first;
        // The job fits the target and a known recipe, which leaves the destroyed workshop as the
        // only reason for the craft to stop.
        WorldInternals::insert_bare(w, pawn, Job{JobType::Craft, 3, job_data::CraftJob{target, "plank"}, {}});
        w.destroy_entity(target);
        // Counted after destroy_entity: the target is still registered and part of this number.
        const std::size_t entities = WorldInternals::entity_to_id(w).size();
        WorldInternals::changed(w).clear();
        logging::Capture log;

        jobs::tasks::complete_task(w, pawn, c.task(target));

        EXPECT_EQ(WorldInternals::entity_to_id(w).size(), entities);
        // The one entry comes from the setup; a second would mean that the task destroyed the
        // target again.
        EXPECT_EQ(WorldInternals::pending_despawns(w).size(), 1u);
        EXPECT_TRUE(w.store.has<Position>(target) && w.store.has<Designated>(target) && w.store.has<Harvestable>(target));
        EXPECT_EQ(w.store.get<WorkshopState>(target)->queue, std::vector<std::string>{"plank"});
        EXPECT_TRUE(items_of(w, pawn).empty());
        EXPECT_EQ(g_hits, 0);
        EXPECT_TRUE(WorldInternals::changed(w).empty());
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(CompleteTask, ABlueprintCancelledThisTickIsNoDeliveryTarget) {
    GameWorld w = task_world();
    EntityHandle pawn = pawn_at(w, 1, 1);
    EntityHandle site =
        w.spawn_raw(Position{3, 3, "map_a"}, UnderConstruction{0.0, {{EntityType("Wood"), 5}}}).first;
    const auto [wood, id] = carry(w, pawn, "Wood", 4);
    w.destroy_entity(site);
    // The pawn goes from 4 Wood to 3, while the site goes on needing 5.
    jobs::tasks::complete_task(w, pawn, task::Deliver{site, 8});
    // As for any target without needs: one unit handed over, credited nowhere.
    EXPECT_EQ(count_of(w, wood), 3u);
    EXPECT_EQ(w.store.get<UnderConstruction>(site)->needed, (std::vector<ItemCountPair>{{EntityType("Wood"), 5}}));
}

}  // namespace

/*
 * Checks how plants grow and how their components follow. A growth pass adds 0.5 to the progress,
 * holds it at the maximum, derives the stage and sprite from it, and then brings Harvestable and
 * Choppable into line with ripeness and the entity's definition. The chop part is also run by
 * itself, and the stage formula is tested as a pure function. Tests that look at the changed set
 * clear it after setup where spawning could have left marks in it.
 */
#include "common/world_internals.hpp"
#include "systems/growth.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "common/tree_world.hpp"
#include "components/buildings.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "registry/registry.hpp"
#include "world/core/game_world.hpp"

namespace {

TEST(SyncChoppableForGrowables, ReadyPlantsGainChoppableOthersLoseIt) {
    GameWorld w = tree_world();
    // The changed set is compared whole at the end without being cleared first, so this setup has
    // to leave no marks: it spawns straight into the store and adds Choppable bare.
    auto plant = [&](const char* type, double current, std::uint32_t stage, std::optional<Choppable> chop) {
        EntityHandle e = w.store.spawn(EntityType(type), Growable{current, 10.0, stage, 4});
        if (chop) WorldInternals::insert_bare(w, e, *chop);
        return e;
    };
    const EntityHandle grown = plant("Tree", 10.0, 3, std::nullopt);
    const EntityHandle young = plant("Tree", 4.0, 1, Choppable{30});
    const EntityHandle kept = plant("Tree", 10.0, 3, Choppable{99});
    const EntityHandle still_young = plant("Tree", 4.0, 1, std::nullopt);
    // Readiness depends on the type, not on progress alone: this Sapling is ready at 5.0 of 10,
    // while the Flower below is not ready even at 10.0.
    const EntityHandle cut_back = plant("Sapling", 5.0, 2, std::nullopt);
    const EntityHandle flower = plant("Flower", 10.0, 2, Choppable{5});
    const EntityHandle wild = w.store.spawn(EntityType("Oak"), Choppable{40});  // no Growable: not looked at

    systems::growth::sync_choppable_for_growables(w);

    auto chop = [&](EntityHandle e) -> std::optional<std::uint32_t> {
        if (const Choppable* c = w.store.get<Choppable>(e)) return c->work_required;
        return std::nullopt;
    };
    EXPECT_EQ(chop(grown), 30u);
    EXPECT_EQ(chop(young), std::nullopt);
    // A ready plant that already has a Choppable keeps its own 99; it is not reset to the 30 that
    // a new one gets.
    EXPECT_EQ(chop(kept), 99u);
    EXPECT_EQ(chop(still_young), std::nullopt);
    EXPECT_EQ(chop(cut_back), 30u);
    EXPECT_EQ(chop(flower), std::nullopt);
    EXPECT_EQ(chop(wild), 40u);
    // Just the four plants that gained or lost the component are marked; those already in the
    // right state are not.
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{grown, young, cut_back, flower}));
}

// ---- The growth step ----

// A crop of 4 stages that ripens at 10 and is then harvested with 25 work; a shrub that only grows.
GameWorld crop_world() {
    Registry r;
    EntityDef crop;
    crop.id = "Crop";
    crop.growable = GrowableDef{10.0, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}, std::nullopt};
    crop.harvestable = HarvestableDef{25};
    EntityDef shrub;
    shrub.id = "Shrub";
    shrub.growable = GrowableDef{10.0, {}, std::nullopt};
    // Keyed by the id, the same string that crop_at puts into EntityType.
    for (const EntityDef& d : {crop, shrub}) r.entities.emplace(d.id, d);
    return GameWorld(std::move(r), Events{}, ChaCha12::from_seed_u64(3));
}

// Each sprite's x equals its stage number, so a test can read the stage shown from sprite_x.
// Render starts at sprite 0 whatever stage is passed, so an update from any later stage is
// visible.
EntityHandle crop_at(GameWorld& w, double current, std::uint32_t stage, const char* type = "Crop") {
    return w
        .spawn_raw(Position{1, 1, "map_a"}, EntityType(type), Growable{current, 10.0, stage, 4},
                   GrowthSprites{{{0, 5}, {1, 5}, {2, 5}, {3, 5}}}, Render{0, 5, 1, 1, 3})
        .first;
}

TEST(GrowthStep, ProgressStopsAtMaxAndARipeCropBecomesHarvestableInTheSamePass) {
    GameWorld w = crop_world();
    const EntityHandle crop = crop_at(w, 9.8, 3);
    WorldInternals::changed(w).clear();
    systems::growth::growth_system(w);
    // 9.8 + 0.5 would be 10.3; it is held at the maximum itself, so exact comparison works.
    EXPECT_EQ(w.store.get<Growable>(crop)->current, 10.0);
    EXPECT_EQ(w.store.get<Growable>(crop)->stage, 3u);
    EXPECT_TRUE(WorldInternals::changed(w).contains(crop));
    ASSERT_TRUE(w.store.has<Harvestable>(crop));
    EXPECT_EQ(*w.store.get<Harvestable>(crop), (Harvestable{true, 25}));
}

TEST(GrowthStep, StagesFollowProgressAndShowTheirSprites) {
    GameWorld w = crop_world();
    const EntityHandle crop = crop_at(w, 4.5, 1);
    WorldInternals::changed(w).clear();
    systems::growth::growth_system(w);  // 5.0: floor(0.5 x 4) = 2
    EXPECT_EQ(w.store.get<Growable>(crop)->stage, 2u);
    EXPECT_EQ(w.store.get<Render>(crop)->sprite_x, 2u);
    EXPECT_TRUE(WorldInternals::changed(w).contains(crop));

    WorldInternals::changed(w).clear();
    systems::growth::growth_system(w);  // 5.5: still stage 2, not ripe, nothing to tell
    EXPECT_EQ(w.store.get<Growable>(crop)->stage, 2u);
    EXPECT_FALSE(WorldInternals::changed(w).contains(crop));
    // Nine passes from 5.5 add 4.5 and land on 10.0 with the last one. Multiples of 0.5 are exact
    // in a double, so no rounding creeps in.
    for (int i = 0; i < 9; ++i) systems::growth::growth_system(w);
    // Ripe at 10.0: the last stage, never one beyond it.
    EXPECT_EQ(w.store.get<Growable>(crop)->current, 10.0);
    EXPECT_EQ(w.store.get<Growable>(crop)->stage, 3u);
    EXPECT_EQ(w.store.get<Render>(crop)->sprite_x, 3u);
}

TEST(GrowthStep, AStageWithoutASpriteKeepsTheSpriteShown) {
    GameWorld w = crop_world();
    const EntityHandle crop = crop_at(w, 4.5, 1);
    // Leaves sprites for stages 0 and 1 only. The pass moves the crop to stage 2, which must not
    // be looked up past the end, so Render keeps its 0.
    WorldInternals::edit<GrowthSprites>(w, crop)->stages.resize(2);
    systems::growth::growth_system(w);
    EXPECT_EQ(w.store.get<Growable>(crop)->stage, 2u);
    EXPECT_EQ(w.store.get<Render>(crop)->sprite_x, 0u);
}

TEST(GrowthStep, HarvestableFollowsRipenessAndTheDefinition) {
    GameWorld w = crop_world();
    // Ripe already: its Harvestable stays as it is.
    const EntityHandle ripe = crop_at(w, 10.0, 3);
    // 99 differs from the definition's 25, so an overwrite would show.
    w.insert(ripe, Harvestable{true, 99});
    // Set back by a harvest: no longer ripe.
    const EntityHandle harvested = crop_at(w, 2.0, 0);
    // One pass takes it from 2.0 to 2.5, still far below 10, so the component has to go.
    w.insert(harvested, Harvestable{true, 25});
    // Grows, but its definition cannot be harvested; and one without any definition.
    const EntityHandle shrub = crop_at(w, 10.0, 3, "Shrub");
    w.insert(shrub, Harvestable{true, 25});
    // No definition has the id "Gone", so the step has to cope with a failed lookup.
    const EntityHandle stray = crop_at(w, 10.0, 3, "Gone");
    w.insert(stray, Harvestable{true, 25});
    systems::growth::growth_system(w);
    EXPECT_EQ(*w.store.get<Harvestable>(ripe), (Harvestable{true, 99}));
    EXPECT_FALSE(w.store.has<Harvestable>(harvested));
    EXPECT_FALSE(w.store.has<Harvestable>(shrub));
    EXPECT_FALSE(w.store.has<Harvestable>(stray));
}

TEST(GrowthStep, ChopReadinessFollowsInTheSamePass) {
    GameWorld w = tree_world();
    const EntityHandle tree =
        w.spawn_raw(Position{1, 1, "map_a"}, EntityType("Tree"), Growable{9.5, 10.0, 3, 4}).first;
    // Progress goes from 9.5 to 10.0 before the chop readiness is worked out; in the other order
    // the tree would become choppable one pass late.
    systems::growth::growth_system(w);
    ASSERT_TRUE(w.store.has<Choppable>(tree));
    EXPECT_EQ(w.store.get<Choppable>(tree)->work_required, 30u);
}

TEST(GrowthStage, WholePartOfTheShareHeldWithinTheStages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double current, max;
        std::uint32_t stages, stage;
    };
    // 5 of 10 with 4 stages gives floor(0.5 x 4) = 2, and 10 of 10 gives 4, held to the last
    // stage, 3. Negative and NaN progress give 0, a maximum of 0 gives the last stage, and with no
    // stages the answer is 0. The limits matter before the conversion to an integer, since
    // converting NaN or an out-of-range double is undefined.
    const Case cases[] = {{5.0, 10.0, 4, 2}, {10.0, 10.0, 4, 3}, {12.0, 10.0, 4, 3}, {-1.0, 10.0, 4, 0},
                          {nan, 10.0, 4, 0}, {1.0, 0.0, 4, 3},   {5.0, 10.0, 0, 0},  {9.99, 10.0, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(systems::growth::growth_stage(c.current, c.max, c.stages), c.stage) << c.current << "/" << c.max;
    }
}

}  // namespace

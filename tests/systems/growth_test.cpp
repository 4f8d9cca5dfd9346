#include "systems/growth.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "chacha12.hpp"
#include "components.hpp"
#include "registry.hpp"
#include "world/game_world.hpp"

namespace {

using systems::growth::ChopReadiness;

// A tree that grows to 10 in 4 stages and is chopped with 30 work; "Sapling" stands at its
// post-harvest stage 2 from then on; "Flower" grows but cannot be chopped.
GameWorld growth_world() {
    Registry r;
    EntityDef tree;
    tree.id = "Tree";
    tree.growable = GrowableDef{10.0, {}, std::nullopt};
    tree.choppable = ChoppableDef{30};
    EntityDef sapling = tree;
    sapling.id = "Sapling";
    sapling.growable->post_harvest_stage = 2;
    EntityDef flower;
    flower.id = "Flower";
    flower.growable = GrowableDef{10.0, {}, 2};
    for (const EntityDef& d : {tree, sapling, flower}) r.entities.emplace(d.id, d);
    return GameWorld(std::move(r), Events{}, ChaCha12::from_seed_u64(3));
}

TEST(GrowableChopWork, MatureOrAtThePostHarvestStage) {
    struct Case {
        const char* name;
        std::optional<const char*> type;
        double current;
        std::uint32_t stage;
        ChopReadiness expected;
    };
    const Case cases[] = {
        {"no EntityType", std::nullopt, 10.0, 3, {false, 0}},
        {"no definition of the type", "Bush", 10.0, 3, {false, 0}},
        {"a definition that cannot be chopped", "Flower", 10.0, 2, {false, 0}},
        {"mature", "Tree", 10.0, 3, {true, 30}},
        {"past maturity", "Tree", 12.0, 3, {true, 30}},
        {"growing, no post-harvest stage", "Tree", 9.5, 3, {false, 30}},
        {"growing, at the post-harvest stage", "Sapling", 5.0, 2, {true, 30}},
        {"growing, past the post-harvest stage", "Sapling", 8.0, 3, {false, 30}},
        {"growing, before the post-harvest stage", "Sapling", 1.0, 0, {false, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = growth_world();
        EntityHandle e = w.world.spawn(Position{0, 0, "a"});
        if (c.type) w.world.insert(e, EntityType(*c.type));
        const Growable g{c.current, 10.0, c.stage, 4};
        EXPECT_EQ(systems::growth::growable_chop_work(w, e, g), c.expected);
    }
}

TEST(SyncChoppableForGrowables, ReadyPlantsGainChoppableOthersLoseIt) {
    GameWorld w = growth_world();
    auto plant = [&](const char* type, double current, std::uint32_t stage, std::optional<Choppable> chop) {
        EntityHandle e = w.world.spawn(EntityType(type), Growable{current, 10.0, stage, 4});
        if (chop) w.world.insert(e, *chop);
        return e;
    };
    const EntityHandle grown = plant("Tree", 10.0, 3, std::nullopt);
    const EntityHandle young = plant("Tree", 4.0, 1, Choppable{30});
    const EntityHandle kept = plant("Tree", 10.0, 3, Choppable{99});
    const EntityHandle still_young = plant("Tree", 4.0, 1, std::nullopt);
    const EntityHandle cut_back = plant("Sapling", 5.0, 2, std::nullopt);
    const EntityHandle flower = plant("Flower", 10.0, 2, Choppable{5});
    const EntityHandle wild = w.world.spawn(EntityType("Oak"), Choppable{40});  // no Growable: not looked at

    systems::growth::sync_choppable_for_growables(w);

    auto chop = [&](EntityHandle e) -> std::optional<std::uint32_t> {
        if (const Choppable* c = w.get<Choppable>(e)) return c->work_required;
        return std::nullopt;
    };
    EXPECT_EQ(chop(grown), 30u);
    EXPECT_EQ(chop(young), std::nullopt);
    EXPECT_EQ(chop(kept), 99u);
    EXPECT_EQ(chop(still_young), std::nullopt);
    EXPECT_EQ(chop(cut_back), 30u);
    EXPECT_EQ(chop(flower), std::nullopt);
    EXPECT_EQ(chop(wild), 40u);
    EXPECT_EQ(w.dirty_entities, (EntitySet{grown, young, cut_back, flower}));
}

}  // namespace

#pragma once
// A world whose registry knows trees, for the tests of chop readiness.

#include <optional>
#include <utility>

#include "chacha12.hpp"
#include "registry/registry.hpp"
#include "world/core/game_world.hpp"

// A tree that grows to 10 in 4 stages and is chopped with 30 work; "Sapling" stands at its
// post-harvest stage 2 from then on; "Flower" grows but cannot be chopped.
inline GameWorld tree_world() {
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

#pragma once
// Small worlds for the tests: one with an empty registry, a fixed generator and a caller-filled
// handler table; and, for spawning, a registry built in memory from definition records, a seeded
// generator (the components an entity carries: world/components_of.hpp).

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chacha12.hpp"
#include "common/spawn_at.hpp"
#include "world/core/event_table.hpp"
#include "registry/registry.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"

inline GameWorld make_test_world(Events events = Events{}, std::uint64_t seed = 1) {
    return GameWorld(Registry{}, std::move(events), ChaCha12::from_seed_u64(seed));
}

namespace spawn_test {

inline EntityDef thing_def(std::string id, std::string display_name = "") {
    EntityDef def;
    def.display_name = display_name.empty() ? id : std::move(display_name);
    def.id = std::move(id);
    def.sprite = SpriteRef{3, 4};
    def.render = RenderDef{1, 2, 6};
    return def;
}

inline EntityDef pawn_def(std::string id, bool hostile = false) {
    EntityDef def = thing_def(std::move(id));
    def.is_pawn = true;
    def.hostile = hostile;
    def.sprite = SpriteRef{11, 2};
    def.render = RenderDef{1, 1, 5};
    return def;
}

inline Registry registry_of(const std::vector<EntityDef>& defs, const std::vector<std::string>& goal_ids = {}) {
    Registry registry;
    for (const auto& d : defs) registry.entities[d.id] = d;
    for (const auto& g : goal_ids) {
        GoalDef goal;
        goal.id = g;
        registry.faction_goals[g] = goal;
    }
    return registry;
}

inline GameWorld make_world(const std::vector<EntityDef>& defs, std::uint64_t seed = 1,
                            const std::vector<std::string>& goal_ids = {}, Events events = Events{}) {
    return GameWorld(registry_of(defs, goal_ids), std::move(events), ChaCha12::from_seed_u64(seed));
}

inline std::set<std::string> names(std::initializer_list<const char*> list) {
    return std::set<std::string>(list.begin(), list.end());
}

using test_spawn::at;

}  // namespace spawn_test

#pragma once
// Worlds for the tick-step tests: definitions built in memory, the blocking handlers registered (so
// that footprints block as they do in the game), and a map "map_a" of 20 x 20.

#include <string>
#include <utility>
#include <vector>

#include "events/blocking.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"
#include "world/world_fixture.hpp"

namespace steps_test {

inline GameWorld world_with(const std::vector<EntityDef>& defs, Events events = Events{}) {
    events::blocking::register_handlers(events);
    GameWorld w = spawn_test::make_world(defs, 1, {}, std::move(events));
    w.cartographer().create_map("map_a", 20, 20);
    return w;
}

// A planting site (or blueprint) of the definition for the player's faction.
inline EntityHandle site_of(GameWorld& w, const std::string& def_id, std::int32_t x, std::int32_t y,
                            world::spawn::SiteKind kind = world::spawn::SiteKind::Planting) {
    const EntityHandle faction = world::faction::find_or_create_faction(w, "ann", "ann");
    return world::spawn::spawn_site(w, *w.registry().get(def_id), "map_a", x, y, faction, kind);
}

}  // namespace steps_test

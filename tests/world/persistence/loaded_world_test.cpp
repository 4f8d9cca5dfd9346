// A world loaded from a save goes on as the saved one would: it counts its placed things again, its
// pipeline runs on from the saved tick, and it blocks and costs every tile as the running world did.

#include "common/world_internals.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "systems/blueprints.hpp"
#include "systems/state.hpp"
#include "systems/systems.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"
#include "world/placed.hpp"
#include "world/spawn.hpp"
#include "world/core/tile_key.hpp"
#include "world/area_walks.hpp"

namespace {

using played::bundled_world;
using played::PlayedWorld;

// The world's count of placed things is no saved field: a load finds it again from what it loads,
// zones, blueprints, planting sites and the plants grown from them, and forgets what the world
// held before.
TEST(RoundTrip, TheLoadedWorldCountsItsPlacedThingsAgain) {
    logging::Capture capture;
    PlayedWorld played;
    GameWorld& original = played.world;
    std::vector<EntityHandle> sites = original.store.query<BeingPlanted>();
    ASSERT_GE(sites.size(), 2u);
    ASSERT_TRUE(systems::finalize_planting(original, sites.front()));  // grown into its plant
    std::size_t counted = 0;
    original.store.each_entity([&](EntityHandle e) {
        if (original.store.has<Zone>(e) || original.store.has<UnderConstruction>(e) || original.store.has<Plantable>(e)) ++counted;
    });
    ASSERT_GT(original.store.count<Zone>(), 0u);
    ASSERT_GT(original.store.count<UnderConstruction>(), 0u);
    EXPECT_EQ(world::placed::placed_things(original), counted);

    GameWorld loaded = bundled_world(99);
    loaded.cartographer().create_map("map_old", 4, 4);
    for (int i = 0; i < 50; ++i) loaded.spawn_raw(Position{1, 1, "map_old"}, Zone{ZoneType::Haul, 1, 1, false});
    ASSERT_TRUE(world::persistence::load_from_json(loaded, world::persistence::save_to_json(original)).ok());
    EXPECT_EQ(world::placed::placed_things(loaded), counted);
}

TEST(RoundTrip, TheLoadedWorldGoesOn) {
    logging::Capture capture;
    PlayedWorld played;
    GameWorld loaded = bundled_world(5);
    ASSERT_TRUE(world::persistence::load_from_json(loaded, world::persistence::save_to_json(played.world)).ok());
    // The pipeline runs on from the saved tick over the loaded world.
    ConnectionManager cm;
    systems::State pipeline;
    const std::uint64_t saved_tick = loaded.current_tick;
    for (std::uint64_t tick = saved_tick + 1; tick <= saved_tick + 40; ++tick) {
        loaded.current_tick = tick;
        systems::run_systems(loaded, cm, pipeline, tick);
    }
    EXPECT_TRUE(WorldInternals::changed(loaded).empty());
    // The colonists live on (their work may have turned things into others), and every entity the
    // world still knows by id is alive under it.
    EXPECT_EQ(loaded.store.count<Pawn>(), played.world.store.count<Pawn>());
    for (const auto& [id, handle] : WorldInternals::id_to_entity(loaded)) EXPECT_TRUE(loaded.store.alive(handle)) << id;
}

}  // namespace

// Overlapping cost entities, the dearer one made first: the running world and the reloaded one agree on
// every tile, so a colonist walks the same way after a restart.
TEST(RoundTrip, OverlappingMovementCostsComeBackAsTheyWere) {
    GameWorld original = bundled_world(5);
    original.cartographer().create_map("A", 8, 8);
    original.spawn_raw(Position{2, 2, "A"}, Size{2, 1}, MovementCost{5});
    original.spawn_raw(Position{3, 2, "A"}, Size{2, 1}, MovementCost{3});
    GameWorld loaded = bundled_world(6);
    auto result = world::persistence::load_from_json(loaded, world::persistence::save_to_json(original));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(loaded.cartographer().movement_cost_entries(), original.cartographer().movement_cost_entries());
    EXPECT_EQ(original.cartographer().movement_cost_entries(),
              (std::vector<std::pair<std::string, std::uint32_t>>{{"A|2|2", 5}, {"A|3|2", 5}, {"A|4|2", 3}}));
}

// Overlapping blocking and costed entities, doors and portals inside buildings, a portal covered after it
// was built, part of the cover taken away again: the reloaded world blocks and costs every tile of every
// map as the running one did.
TEST(RoundTrip, ALoadedWorldWalksAsTheSavedOne) {
    logging::Capture capture;
    PlayedWorld played;
    GameWorld& w = played.world;
    std::optional<Position> portal;
    for (EntityHandle e : w.store.query<PortalLink, Owner, Position>()) {
        if (w.store.get<Owner>(e)->id == "ann") portal = *w.store.get<Position>(e);
    }
    ASSERT_TRUE(portal);
    // The portal, already inside its platform, covered later by a wall and a costed floor.
    world::spawn::spawn(w, "Wall", test_spawn::at(portal->area, portal->x, portal->y));
    w.spawn_raw(Position{portal->x - 1, portal->y, portal->area}, Size{3, 1}, MovementCost{9});
    // Two walls over one tile and two costed floors over another, one of each taken away.
    const EntityHandle first_wall = w.spawn_raw(Position{5, 30, "map_ann"}, Size{3, 1}, Blocking{}).first;
    w.spawn_raw(Position{6, 30, "map_ann"}, Blocking{});
    const EntityHandle dear_floor = w.spawn_raw(Position{5, 32, "map_ann"}, Size{3, 1}, MovementCost{7}).first;
    w.spawn_raw(Position{6, 32, "map_ann"}, MovementCost{2});
    w.destroy_entity(first_wall);
    w.destroy_entity(dear_floor);
    played.run_ticks(3);

    EXPECT_TRUE(w.cartographer().is_blocked_tile("map_ann", 6, 30)) << "the second wall still stands";
    EXPECT_EQ(w.cartographer().movement_cost("map_ann", 6, 32), 2u) << "the cheaper floor is left";
    std::size_t covered_teleporters = 0;
    w.store.each<Teleporter, Position>([&](EntityHandle, const Teleporter&, const Position& p) {
        EXPECT_FALSE(w.cartographer().is_blocked_tile(p.area, p.x, p.y)) << tile_key(p.area, p.x, p.y);
        EXPECT_FALSE(w.cartographer().movement_cost(p.area, p.x, p.y)) << tile_key(p.area, p.x, p.y);
        std::size_t cover = 0;
        world::area_walks::each_in_area<Blocking>(w, p.area, [&](EntityHandle, const Position& q, const Blocking&) {
            if (q.x == p.x && q.y == p.y) ++cover;
        });
        if (cover > 0) ++covered_teleporters;
    });
    EXPECT_GT(covered_teleporters, 0u) << "some teleporter has a blocking entity on its own tile";

    GameWorld loaded = bundled_world(7);
    auto result = world::persistence::load_from_json(loaded, world::persistence::save_to_json(w));
    ASSERT_TRUE(result.ok()) << result.error();
    std::vector<std::string> differing;
    for (const auto& [area, map] : w.cartographer().maps()) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(map.height); ++y) {
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(map.width); ++x) {
                if (loaded.cartographer().is_blocking(area, x, y) != w.cartographer().is_blocking(area, x, y) ||
                    loaded.cartographer().movement_cost(area, x, y) != w.cartographer().movement_cost(area, x, y)) {
                    differing.push_back(tile_key(area, x, y));
                }
            }
        }
    }
    EXPECT_EQ(differing, std::vector<std::string>{});
    EXPECT_EQ(loaded.cartographer().blocked_keys(), w.cartographer().blocked_keys());
    EXPECT_EQ(loaded.cartographer().movement_cost_entries(), w.cartographer().movement_cost_entries());
}

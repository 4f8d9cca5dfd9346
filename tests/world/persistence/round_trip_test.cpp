// A world made by play, saved and loaded into a fresh world: every entity comes back under its id with
// every component, and every table the world derives from them, and what clients are shown, is the
// same as before.

#include "common/world_internals.hpp"
#include "systems/state.hpp"
#include "commands/save.hpp"
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "common/played_world.hpp"
#include "connection_manager.hpp"
#include "components/all.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "systems/blueprints.hpp"
#include "systems/systems.hpp"
#include "world/faction.hpp"
#include "world/game_world.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"
#include "world/persistence/saved_job.hpp"
#include "world/persistence/snapshot.hpp"
#include "world/placed.hpp"
#include "world/serialize.hpp"
#include "world/spawn.hpp"

namespace {

using played::bundled_world;
using played::PlayedWorld;

// The entity's components, with the handles inside them named by id, compared one by one.
void expect_same_components(const GameWorld& a, EntityHandle ea, const GameWorld& b, EntityHandle eb,
                            const std::string& id) {
    const auto ids_a = [&](EntityHandle h) { return a.id_of(h); };
    const auto ids_b = [&](EntityHandle h) { return b.id_of(h); };
    boost::mp11::mp_for_each<boost::mp11::mp_transform<std::type_identity, AllComponents>>([&](auto type) {
        using C = typename decltype(type)::type;
        const C* ca = a.get<C>(ea);
        const C* cb = b.get<C>(eb);
        ASSERT_EQ(ca != nullptr, cb != nullptr) << component_name<C>() << " of " << id;
        if (ca == nullptr) return;
        if constexpr (persistence::names_entities<C>) {
            EXPECT_TRUE(persistence::to_saved(*ca, ids_a) == persistence::to_saved(*cb, ids_b))
                << component_name<C>() << " of " << id;
        } else {
            EXPECT_TRUE(*ca == *cb) << component_name<C>() << " of " << id;
        }
    });
}

std::map<std::string, std::set<std::string>> area_index_by_id(const GameWorld& w) {
    std::map<std::string, std::set<std::string>> out;
    for (const auto& [area, handles] : WorldInternals::entities_by_area(w)) {
        for (EntityHandle h : handles) out[area].insert(*w.id_of(h));
    }
    return out;
}

std::map<std::string, EntityHandle> ids(const GameWorld& w) {
    const auto names = WorldInternals::id_to_entity(w);
    std::map<std::string, EntityHandle> out(names.begin(), names.end());
    for (const auto& [handle, id] : WorldInternals::entity_to_id(w)) EXPECT_EQ(names.at(id), handle) << id;
    return out;
}

TEST(RoundTrip, AWorldMadeByPlayComesBackWhole) {
    logging::Capture capture;
    PlayedWorld played;
    const GameWorld& original = played.world;
    // What the world was made of.
    EXPECT_GE(original.cartographer.maps().size(), 4u);  // two islands, a camp and an interior
    EXPECT_GE(original.cartographer.portals.size(), 2u);  // the house's doors and the linked portals
    EXPECT_GT(original.count<Zone>(), 4u);
    EXPECT_GT(original.count<UnderConstruction>(), 0u);
    EXPECT_GT(original.count<FactionMember>(), 0u);
    EXPECT_GT(original.count<Faction>(), 2u);
    EXPECT_GT(original.count<Job>(), 0u);
    EXPECT_GT(original.count<ActiveTask>(), 0u);
    EXPECT_GT(original.count<PortalLink>(), 1u);
    EXPECT_TRUE(WorldInternals::pending_despawns(original).empty());
    bool carried = false;
    original.each<Inventory>([&](EntityHandle, const Inventory& inv) { carried = carried || !inv.items.empty(); });
    EXPECT_TRUE(carried);

    const std::string text = persistence::save_to_json(original);
    // Written straight from the world, the document is the one its snapshot gives.
    EXPECT_EQ(text, persistence::write_document(persistence::snapshot_of(original)));
    GameWorld loaded = bundled_world(99);
    // Something of another world to be replaced.
    loaded.cartographer.create_map("map_old", 4, 4);
    loaded.spawn_raw(Position{1, 1, "map_old"}, Blocking{});
    capture.clear();
    auto result = persistence::load_from_json(loaded, text);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{}) << "every reference resolves";

    EXPECT_EQ(loaded.current_tick, original.current_tick);
    EXPECT_TRUE(loaded.cartographer.maps() == original.cartographer.maps());
    EXPECT_TRUE(loaded.cartographer.portals == original.cartographer.portals);
    EXPECT_EQ(loaded.cartographer.blocked_keys(), original.cartographer.blocked_keys());
    EXPECT_EQ(loaded.cartographer.movement_cost_entries(), original.cartographer.movement_cost_entries());
    EXPECT_TRUE(WorldInternals::tile_occupancy(loaded) == WorldInternals::tile_occupancy(original));
    EXPECT_EQ(area_index_by_id(loaded), area_index_by_id(original));

    // The same ids, each naming an entity with the same components.
    const auto before = ids(original);
    const auto after = ids(loaded);
    ASSERT_EQ(loaded.size(), original.size());
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, handle] : before) {
        auto it = after.find(id);
        ASSERT_NE(it, after.end()) << id;
        expect_same_components(original, handle, loaded, it->second, id);
        EXPECT_TRUE(serialize::serialize_entity(loaded, it->second) == serialize::serialize_entity(original, handle))
            << id;
    }
    // Clients are shown the same areas, entity for entity in the same order, and the first broadcast
    // sends every entity.
    for (const auto& [area, map] : original.cartographer.maps()) {
        EXPECT_TRUE(serialize::serialize_entities_in_area(loaded, area) ==
                    serialize::serialize_entities_in_area(original, area))
            << area;
    }
    EXPECT_EQ(WorldInternals::changed(loaded).size(), loaded.size());
    EXPECT_TRUE(WorldInternals::pending_despawns(loaded).empty());

    // Saved again, the loaded world gives the same document.
    EXPECT_EQ(persistence::save_to_json(loaded), text);
}

TEST(RoundTrip, ThePlayerNamedWithTheEmptyTextKeepsItsFaction) {
    logging::Capture capture;
    GameWorld running = bundled_world(5);
    ConnectionManager cm;
    commands::SaveService saves{Err{persistence::SaveFailure{.cause = persistence::SaveFailure::Cause::NoExecutable, .detail = "no save folder here"}}};
    systems::State pipeline;
    auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    cm.register_connection(1, std::move(tx));
    const auto send = [&](ClientMessage::Value message) {
        commands::process_message(1, ClientMessage{std::move(message)}, running, cm, saves);
    };
    send(ClientMessage::Connect{""});
    send(ClientMessage::InitializeNewPlayer{"", {{"Ada", "One", 10, 2}, {"Bo", "Two", 11, 3}}});
    send(ClientMessage::CreateZone{"", 3, 3, 2, 2, ZoneType::Stockpile, false});
    send(ClientMessage::DebugSpawnFaction{"npc:camp", 2});
    const std::optional<EntityHandle> faction = faction::find_faction(running, "");
    ASSERT_TRUE(faction.has_value());
    ASSERT_NE(running.cartographer.get_map("map_"), nullptr);
    std::size_t members = 0;
    running.each<FactionMember>([&](EntityHandle, const FactionMember& m) { members += m.faction == *faction; });
    ASSERT_EQ(members, 3u);  // two colonists and the zone

    GameWorld loaded = bundled_world(6);
    capture.clear();
    ASSERT_TRUE(persistence::load_from_json(loaded, persistence::save_to_json(running)).ok());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{}) << "every membership resolves";

    // Every entity of the running world in the loaded one, under its id, with the same components (a
    // membership compared by the id of the faction it names).
    const auto before = ids(running);
    const auto after = ids(loaded);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, handle] : before) {
        auto it = after.find(id);
        ASSERT_NE(it, after.end()) << id;
        expect_same_components(running, handle, loaded, it->second, id);
    }
    // Each faction is found by its owner in the loaded world as in the running one.
    running.each<Faction>([&](EntityHandle e, const Faction& f) {
        const std::optional<EntityHandle> found = faction::find_faction(loaded, f.id);
        ASSERT_TRUE(found.has_value()) << f.id;
        EXPECT_EQ(*loaded.id_of(*found), *running.id_of(e)) << f.id;
    });
    std::size_t kept = 0;
    loaded.each<FactionMember>([&](EntityHandle, const FactionMember& m) {
        kept += m.faction == *faction::find_faction(loaded, "");
    });
    EXPECT_EQ(kept, 3u);
    EXPECT_EQ(commands::collect_my_colonists(loaded, "").size(), 2u);
}

// The world's count of placed things is no saved field: a load finds it again from what it loads,
// zones, blueprints, planting sites and the plants grown from them, and forgets what the world
// held before.
TEST(RoundTrip, TheLoadedWorldCountsItsPlacedThingsAgain) {
    logging::Capture capture;
    PlayedWorld played;
    GameWorld& original = played.world;
    std::vector<EntityHandle> sites = original.query<BeingPlanted>();
    ASSERT_GE(sites.size(), 2u);
    ASSERT_TRUE(systems::finalize_planting(original, sites.front()));  // grown into its plant
    std::size_t counted = 0;
    original.store.each_entity([&](EntityHandle e) {
        if (original.has<Zone>(e) || original.has<UnderConstruction>(e) || original.has<Plantable>(e)) ++counted;
    });
    ASSERT_GT(original.count<Zone>(), 0u);
    ASSERT_GT(original.count<UnderConstruction>(), 0u);
    EXPECT_EQ(placed::placed_things(original), counted);

    GameWorld loaded = bundled_world(99);
    loaded.cartographer.create_map("map_old", 4, 4);
    for (int i = 0; i < 50; ++i) loaded.spawn_raw(Position{1, 1, "map_old"}, Zone{ZoneType::Haul, 1, 1, false});
    ASSERT_TRUE(persistence::load_from_json(loaded, persistence::save_to_json(original)).ok());
    EXPECT_EQ(placed::placed_things(loaded), counted);
}

TEST(RoundTrip, TheLoadedWorldGoesOn) {
    logging::Capture capture;
    PlayedWorld played;
    GameWorld loaded = bundled_world(5);
    ASSERT_TRUE(persistence::load_from_json(loaded, persistence::save_to_json(played.world)).ok());
    // The pipeline runs on from the saved tick over the loaded world.
    ConnectionManager cm;
    commands::SaveService saves{Err{persistence::SaveFailure{.cause = persistence::SaveFailure::Cause::NoExecutable, .detail = "no save folder here"}}};
    systems::State pipeline;
    const std::uint64_t saved_tick = loaded.current_tick;
    for (std::uint64_t tick = saved_tick + 1; tick <= saved_tick + 40; ++tick) {
        loaded.current_tick = tick;
        systems::run_systems(loaded, cm, pipeline, tick);
    }
    EXPECT_TRUE(WorldInternals::changed(loaded).empty());
    // The colonists live on (their work may have turned things into others), and every entity the
    // world still knows by id is alive under it.
    EXPECT_EQ(loaded.count<Pawn>(), played.world.count<Pawn>());
    for (const auto& [id, handle] : WorldInternals::id_to_entity(loaded)) EXPECT_TRUE(loaded.alive(handle)) << id;
}

}  // namespace

// Overlapping cost entities, the dearer one made first: the running world and the reloaded one agree on
// every tile, so a colonist walks the same way after a restart.
TEST(RoundTrip, OverlappingMovementCostsComeBackAsTheyWere) {
    GameWorld original = bundled_world(5);
    original.cartographer.create_map("A", 8, 8);
    original.spawn_raw(Position{2, 2, "A"}, Size{2, 1}, MovementCost{5});
    original.spawn_raw(Position{3, 2, "A"}, Size{2, 1}, MovementCost{3});
    GameWorld loaded = bundled_world(6);
    auto result = persistence::load_from_json(loaded, persistence::save_to_json(original));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(loaded.cartographer.movement_cost_entries(), original.cartographer.movement_cost_entries());
    EXPECT_EQ(original.cartographer.movement_cost_entries(),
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
    for (EntityHandle e : w.query<PortalLink, Owner, Position>()) {
        if (w.get<Owner>(e)->id == "ann") portal = *w.get<Position>(e);
    }
    ASSERT_TRUE(portal);
    // The portal, already inside its platform, covered later by a wall and a costed floor.
    spawn::spawn(w, "Wall", test_spawn::at(portal->area, portal->x, portal->y));
    w.spawn_raw(Position{portal->x - 1, portal->y, portal->area}, Size{3, 1}, MovementCost{9});
    // Two walls over one tile and two costed floors over another, one of each taken away.
    const EntityHandle first_wall = w.spawn_raw(Position{5, 30, "map_ann"}, Size{3, 1}, Blocking{}).first;
    w.spawn_raw(Position{6, 30, "map_ann"}, Blocking{});
    const EntityHandle dear_floor = w.spawn_raw(Position{5, 32, "map_ann"}, Size{3, 1}, MovementCost{7}).first;
    w.spawn_raw(Position{6, 32, "map_ann"}, MovementCost{2});
    w.destroy_entity(first_wall);
    w.destroy_entity(dear_floor);
    played.run_ticks(3);

    EXPECT_TRUE(w.cartographer.is_blocked_tile("map_ann", 6, 30)) << "the second wall still stands";
    EXPECT_EQ(w.cartographer.movement_cost("map_ann", 6, 32), 2u) << "the cheaper floor is left";
    std::size_t covered_teleporters = 0;
    w.each<Teleporter, Position>([&](EntityHandle, const Teleporter&, const Position& p) {
        EXPECT_FALSE(w.cartographer.is_blocked_tile(p.area, p.x, p.y)) << tile_key(p.area, p.x, p.y);
        EXPECT_FALSE(w.cartographer.movement_cost(p.area, p.x, p.y)) << tile_key(p.area, p.x, p.y);
        std::size_t cover = 0;
        w.each_in_area<Blocking>(p.area, [&](EntityHandle, const Position& q, const Blocking&) {
            if (q.x == p.x && q.y == p.y) ++cover;
        });
        if (cover > 0) ++covered_teleporters;
    });
    EXPECT_GT(covered_teleporters, 0u) << "some teleporter has a blocking entity on its own tile";

    GameWorld loaded = bundled_world(7);
    auto result = persistence::load_from_json(loaded, persistence::save_to_json(w));
    ASSERT_TRUE(result.ok()) << result.error();
    std::vector<std::string> differing;
    for (const auto& [area, map] : w.cartographer.maps()) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(map.height); ++y) {
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(map.width); ++x) {
                if (loaded.cartographer.is_blocking(area, x, y) != w.cartographer.is_blocking(area, x, y) ||
                    loaded.cartographer.movement_cost(area, x, y) != w.cartographer.movement_cost(area, x, y)) {
                    differing.push_back(tile_key(area, x, y));
                }
            }
        }
    }
    EXPECT_EQ(differing, std::vector<std::string>{});
    EXPECT_EQ(loaded.cartographer.blocked_keys(), w.cartographer.blocked_keys());
    EXPECT_EQ(loaded.cartographer.movement_cost_entries(), w.cartographer.movement_cost_entries());
}

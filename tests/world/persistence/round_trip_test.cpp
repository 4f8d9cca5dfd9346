// A world made by play, saved and loaded into a fresh world: every entity comes back under its id with
// every component, and every table the world derives from them, and what clients are shown, is the
// same as before.

#include "base/metrics.hpp"
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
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
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"
#include "world/persistence/saved_job.hpp"
#include "world/persistence/snapshot.hpp"
#include "world/serialize.hpp"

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
        const C* ca = a.store.get<C>(ea);
        const C* cb = b.store.get<C>(eb);
        ASSERT_EQ(ca != nullptr, cb != nullptr) << component_name<C>() << " of " << id;
        if (ca == nullptr) return;
        if constexpr (world::persistence::names_entities<C>) {
            EXPECT_TRUE(world::persistence::to_saved(*ca, ids_a) == world::persistence::to_saved(*cb, ids_b))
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
    EXPECT_GE(original.cartographer().maps().size(), 4u);  // two islands, a camp and an interior
    EXPECT_GE(original.cartographer().portals.size(), 2u);  // the house's doors and the linked portals
    EXPECT_GT(original.store.count<Zone>(), 4u);
    EXPECT_GT(original.store.count<UnderConstruction>(), 0u);
    EXPECT_GT(original.store.count<FactionMember>(), 0u);
    EXPECT_GT(original.store.count<Faction>(), 2u);
    EXPECT_GT(original.store.count<Job>(), 0u);
    EXPECT_GT(original.store.count<ActiveTask>(), 0u);
    EXPECT_GT(original.store.count<PortalLink>(), 1u);
    EXPECT_TRUE(WorldInternals::pending_despawns(original).empty());
    bool carried = false;
    original.store.each<Inventory>([&](EntityHandle, const Inventory& inv) { carried = carried || !inv.items.empty(); });
    EXPECT_TRUE(carried);

    const std::string text = world::persistence::save_to_json(original);
    // Written straight from the world, the document is the one its snapshot gives.
    EXPECT_EQ(text, world::persistence::write_document(world::persistence::snapshot_of(original)));
    GameWorld loaded = bundled_world(99);
    // Something of another world to be replaced.
    loaded.cartographer().create_map("map_old", 4, 4);
    loaded.spawn_raw(Position{1, 1, "map_old"}, Blocking{});
    capture.clear();
    auto result = world::persistence::load_from_json(loaded, text);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{}) << "every reference resolves";

    EXPECT_EQ(loaded.current_tick, original.current_tick);
    EXPECT_TRUE(loaded.cartographer().maps() == original.cartographer().maps());
    EXPECT_TRUE(loaded.cartographer().portals == original.cartographer().portals);
    EXPECT_EQ(loaded.cartographer().blocked_keys(), original.cartographer().blocked_keys());
    EXPECT_EQ(loaded.cartographer().movement_cost_entries(), original.cartographer().movement_cost_entries());
    EXPECT_TRUE(WorldInternals::tile_occupancy(loaded) == WorldInternals::tile_occupancy(original));
    EXPECT_EQ(area_index_by_id(loaded), area_index_by_id(original));

    // The same ids, each naming an entity with the same components.
    const auto before = ids(original);
    const auto after = ids(loaded);
    ASSERT_EQ(loaded.store.size(), original.store.size());
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, handle] : before) {
        auto it = after.find(id);
        ASSERT_NE(it, after.end()) << id;
        expect_same_components(original, handle, loaded, it->second, id);
        EXPECT_TRUE(world::serialize::serialize_entity(loaded, it->second) == world::serialize::serialize_entity(original, handle))
            << id;
    }
    // Clients are shown the same areas, entity for entity in the same order, and the first broadcast
    // sends every entity.
    for (const auto& [area, map] : original.cartographer().maps()) {
        EXPECT_TRUE(world::serialize::serialize_entities_in_area(loaded, area) ==
                    world::serialize::serialize_entities_in_area(original, area))
            << area;
    }
    EXPECT_EQ(WorldInternals::changed(loaded).size(), loaded.store.size());
    EXPECT_TRUE(WorldInternals::pending_despawns(loaded).empty());

    // Saved again, the loaded world gives the same document.
    EXPECT_EQ(world::persistence::save_to_json(loaded), text);
}

TEST(RoundTrip, ThePlayerNamedWithTheEmptyTextKeepsItsFaction) {
    logging::Capture capture;
    GameWorld running = bundled_world(5);
    ConnectionManager cm;
    base::metrics::MetricsState metrics;
    commands::SaveService saves{commands::no_save_folder()};
    systems::State pipeline;
    auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    cm.register_connection(1, std::move(tx));
    const auto send = [&](ClientMessage::Value message) {
        commands::process_message(1, ClientMessage{std::move(message)}, running, cm, saves, metrics);
    };
    send(ClientMessage::Connect{""});
    send(ClientMessage::InitializeNewPlayer{"", {{"Ada", "One", 10, 2}, {"Bo", "Two", 11, 3}}});
    send(ClientMessage::CreateZone{"", 3, 3, 2, 2, ZoneType::Stockpile, false});
    send(ClientMessage::DebugSpawnFaction{"npc:camp", 2});
    const std::optional<EntityHandle> faction = world::faction::find_faction(running, "");
    ASSERT_TRUE(faction.has_value());
    ASSERT_NE(running.cartographer().get_map("map_"), nullptr);
    std::size_t members = 0;
    running.store.each<FactionMember>([&](EntityHandle, const FactionMember& m) { members += m.faction == *faction; });
    ASSERT_EQ(members, 3u);  // two colonists and the zone

    GameWorld loaded = bundled_world(6);
    capture.clear();
    ASSERT_TRUE(world::persistence::load_from_json(loaded, world::persistence::save_to_json(running)).ok());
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
    running.store.each<Faction>([&](EntityHandle e, const Faction& f) {
        const std::optional<EntityHandle> found = world::faction::find_faction(loaded, f.id);
        ASSERT_TRUE(found.has_value()) << f.id;
        EXPECT_EQ(*loaded.id_of(*found), *running.id_of(e)) << f.id;
    });
    std::size_t kept = 0;
    loaded.store.each<FactionMember>([&](EntityHandle, const FactionMember& m) {
        kept += m.faction == *world::faction::find_faction(loaded, "");
    });
    EXPECT_EQ(kept, 3u);
    EXPECT_EQ(commands::collect_my_colonists(loaded, "").size(), 2u);
}

}  // namespace

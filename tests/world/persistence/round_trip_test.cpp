// A world made by play, saved and loaded into a fresh world: every entity comes back under its id with
// every component, and every table the world derives from them, and what clients are shown, is the
// same as before.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <gtest/gtest.h>

#include "command_queue.hpp"
#include "commands/commands.hpp"
#include "common/bundled_world.hpp"
#include "components/all.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "systems/systems.hpp"
#include "world/game_world.hpp"
#include "world/item_stack.hpp"
#include "world/persistence/saved_job.hpp"
#include "world/persistence/snapshot.hpp"

namespace {

GameWorld bundled_world(std::uint64_t seed) {
    return GameWorld(bundled::registry(), bundled::all_events(), ChaCha12::from_seed_u64(seed));
}

// Two players on their islands with zones, blueprints, a house with its interior and a linked pair of
// portals, a faction camp, colonists sent walking, the pipeline run for a while, and then a colonist
// caught in the middle of a haul with an item in its inventory.
class PlayedWorld {
public:
    PlayedWorld() : world(bundled_world(21)) {
        for (std::uint64_t conn : {1, 2, 3}) {
            auto q = make_bounded_queue<OutboundItem>(kOutboundCapacity);
            cm.register_connection(conn, std::move(q.first));
            inbox.emplace(conn, std::move(q.second));
        }
        embark(1, "ann");
        embark(2, "bob");
        send(3, ClientMessage::DebugSpawnFaction{"", 0});

        for (auto [conn, player] : {std::pair{1, "ann"}, std::pair{2, "bob"}}) {
            const auto [x, y] = home_tile(player);
            send(conn, ClientMessage::CreateZone{"", x - 2, y - 2, 3, 3, ZoneType::Stockpile, false});
            send(conn, ClientMessage::CreateZone{"", x + 2, y, 4, 2, ZoneType::Forestry, true});
            send(conn, ClientMessage::CreateConstruction{"", "PortalPlatform", x + 1, y + 3, std::nullopt});
            send(conn, ClientMessage::CreateConstruction{"", "Workbench", x - 3, y + 3, std::nullopt});
            if (conn == 1) send(conn, ClientMessage::CreateConstruction{"", "House", x + 4, y - 4, std::nullopt});
        }
        // The portals and the house built, as the colonists would have built them.
        for (const char* type : {"PortalPlatform", "House"}) {
            for (EntityHandle e : world.query<UnderConstruction, EntityType>()) {
                if (*world.get<EntityType>(e) == type) world.finalize_construction(e);
            }
        }
        const std::string ann_portal = portal_of("ann");
        const std::string bob_portal = portal_of("bob");
        send(1, ClientMessage::OfferPortalLink{ann_portal, bob_portal});
        send(2, ClientMessage::AcceptPortalLink{bob_portal, ann_portal});
        send(2, ClientMessage::SetPortalOpen{bob_portal, true});

        for (EntityHandle pawn : world.query<Pawn, Owner>()) {
            const Position& at = *world.get<Position>(pawn);
            const std::string& owner = world.get<Owner>(pawn)->id;
            if (owner == "ann") send(1, ClientMessage::Move{*world.id_of(pawn), at.x + 1, at.y, ""});
        }
        run_ticks(60);
        catch_a_haul();
        run_ticks(1);
    }

    void run_ticks(int n) {
        for (int i = 0; i < n; ++i) {
            world.current_tick = ++tick;
            systems::run_systems(world, cm, tick);
        }
    }

    GameWorld world;
    ConnectionManager cm;
    std::map<std::uint64_t, OutboundReceiver> inbox;
    std::uint64_t tick = 0;

private:
    void send(std::uint64_t conn, ClientMessage::Value message) {
        commands::process_message(conn, ClientMessage{std::move(message)}, world, cm);
        OutboundItem item;
        while (inbox.at(conn).try_receive(item) == RecvStatus::Item) {
            if (const auto* m = std::get_if<ServerMessage>(&item)) {
                if (const auto* e = std::get_if<ServerMessage::Error>(&m->value)) ADD_FAILURE() << e->message;
            }
        }
    }
    void embark(std::uint64_t conn, const std::string& name) {
        send(conn, ClientMessage::Connect{name});
        send(conn, ClientMessage::InitializeNewPlayer{"", {{"Ada", "One", 10, 2}, {"Bo", "Two", 11, 1}}});
    }
    std::pair<std::int32_t, std::int32_t> home_tile(const std::string& player) {
        for (EntityHandle pawn : world.query<Pawn, Owner, Position>()) {
            if (world.get<Owner>(pawn)->id == player) {
                const Position& p = *world.get<Position>(pawn);
                return {p.x, p.y};
            }
        }
        ADD_FAILURE() << "no colonist of " << player;
        return {0, 0};
    }
    std::string portal_of(const std::string& player) {
        for (EntityHandle e : world.query<PortalLink, Owner>()) {
            if (world.get<Owner>(e)->id == player) return *world.id_of(e);
        }
        ADD_FAILURE() << "no portal of " << player;
        return "";
    }
    // A colonist of bob's has just picked up an item and is on its way to deliver it, as the job
    // system leaves a haul in the middle.
    void catch_a_haul() {
        std::optional<EntityHandle> pawn, item, stockpile;
        for (EntityHandle e : world.query<Pawn, Owner, Inventory>()) {
            if (world.get<Owner>(e)->id == "bob") pawn = e;
        }
        for (EntityHandle e : world.query<ItemStack, Position>()) {
            if (world.get<Position>(e)->area == "map_bob") item = e;
        }
        for (EntityHandle e : world.query<Zone, Owner>()) {
            if (world.get<Owner>(e)->id == "bob" && world.get<Zone>(e)->zone_type == ZoneType::Stockpile) stockpile = e;
        }
        ASSERT_TRUE(pawn && item && stockpile);
        ASSERT_TRUE(item_stack::take_item_off_map(world, *item));
        world.get<Inventory>(*pawn)->items.push_back(*world.id_of(*item));
        Job job;
        job.kind = JobType::Haul;
        job.state = 2;
        job.data = job_data::TargetEntity{*stockpile};
        job.exclude = {*item, *stockpile};
        world.insert(*pawn, std::move(job));
        world.insert(*pawn, ActiveTask{task::Deliver{*stockpile, 12}, 5});
        world.dirty_entities.insert(*pawn);
    }
};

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
    for (const auto& [area, handles] : w.entities_by_area) {
        for (EntityHandle h : handles) out[area].insert(*w.id_of(h));
    }
    return out;
}

std::map<std::string, EntityHandle> ids(const GameWorld& w) {
    std::map<std::string, EntityHandle> out(w.id_to_entity.begin(), w.id_to_entity.end());
    for (const auto& [handle, id] : w.entity_to_id) EXPECT_EQ(w.id_to_entity.at(id), handle) << id;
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
    EXPECT_TRUE(original.pending_despawns.empty());
    bool carried = false;
    original.each<Inventory>([&](EntityHandle, const Inventory& inv) { carried = carried || !inv.items.empty(); });
    EXPECT_TRUE(carried);

    const std::string text = original.save_to_json();
    // Written straight from the world, the document is the one its snapshot gives.
    EXPECT_EQ(text, persistence::write_document(persistence::snapshot_of(original)));
    GameWorld loaded = bundled_world(99);
    // Something of another world to be replaced.
    loaded.cartographer.create_map("map_old", 4, 4);
    loaded.spawn_raw(Position{1, 1, "map_old"}, Blocking{});
    capture.clear();
    auto result = loaded.load_from_json(text);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{}) << "every reference resolves";

    EXPECT_EQ(loaded.current_tick, original.current_tick);
    EXPECT_TRUE(loaded.cartographer.maps() == original.cartographer.maps());
    EXPECT_TRUE(loaded.cartographer.portals == original.cartographer.portals);
    EXPECT_EQ(loaded.cartographer.blocked_keys(), original.cartographer.blocked_keys());
    EXPECT_EQ(loaded.cartographer.movement_cost_entries(), original.cartographer.movement_cost_entries());
    EXPECT_TRUE(loaded.tile_occupancy == original.tile_occupancy);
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
        EXPECT_TRUE(loaded.serialize_entity(it->second) == original.serialize_entity(handle)) << id;
    }
    // Clients are shown the same areas, entity for entity in the same order, and the first broadcast
    // sends every entity.
    for (const auto& [area, map] : original.cartographer.maps()) {
        EXPECT_TRUE(loaded.serialize_entities_in_area(area) == original.serialize_entities_in_area(area)) << area;
    }
    EXPECT_EQ(loaded.dirty_entities.size(), loaded.size());
    EXPECT_TRUE(loaded.moved_entities.empty());
    EXPECT_TRUE(loaded.pending_despawns.empty());

    // Saved again, the loaded world gives the same document.
    EXPECT_EQ(loaded.save_to_json(), text);
}

TEST(RoundTrip, TheLoadedWorldGoesOn) {
    logging::Capture capture;
    PlayedWorld played;
    GameWorld loaded = bundled_world(5);
    ASSERT_TRUE(loaded.load_from_json(played.world.save_to_json()).ok());
    // The pipeline runs on from the saved tick over the loaded world.
    ConnectionManager cm;
    const std::uint64_t saved_tick = loaded.current_tick;
    for (std::uint64_t tick = saved_tick + 1; tick <= saved_tick + 40; ++tick) {
        loaded.current_tick = tick;
        systems::run_systems(loaded, cm, tick);
    }
    EXPECT_TRUE(loaded.dirty_entities.empty());
    // The colonists live on (their work may have turned things into others), and every entity the
    // world still knows by id is alive under it.
    EXPECT_EQ(loaded.count<Pawn>(), played.world.count<Pawn>());
    for (const auto& [id, handle] : loaded.id_to_entity) EXPECT_TRUE(loaded.alive(handle)) << id;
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
    auto result = loaded.load_from_json(original.save_to_json());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(loaded.cartographer.movement_cost_entries(), original.cartographer.movement_cost_entries());
    EXPECT_EQ(original.cartographer.movement_cost_entries(),
              (std::vector<std::pair<std::string, std::uint32_t>>{{"A|2|2", 5}, {"A|3|2", 5}, {"A|4|2", 3}}));
}

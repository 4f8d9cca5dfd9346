#pragma once
// A world made by play, for tests that want many kinds of entity in the states play leaves them in.

#include "base/metrics.hpp"
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "systems/state.hpp"
#include "commands/save.hpp"
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_messages.hpp"
#include "base/bounded_queue.hpp"
#include "commands/commands.hpp"
#include "common/bundled_world.hpp"
#include "components/buildings.hpp"
#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "components/things.hpp"
#include "connections/connection_manager.hpp"
#include "server_messages.hpp"
#include "systems/systems.hpp"
#include "world/construction.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"

namespace played {

inline GameWorld bundled_world(std::uint64_t seed) {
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
            for (EntityHandle e : world.store.query<UnderConstruction, EntityType>()) {
                if (*world.store.get<EntityType>(e) == type) world::construction::finalize_construction(world, e);
            }
        }
        const std::string ann_portal = portal_of("ann");
        const std::string bob_portal = portal_of("bob");
        send(1, ClientMessage::OfferPortalLink{ann_portal, bob_portal});
        send(2, ClientMessage::AcceptPortalLink{bob_portal, ann_portal});
        send(2, ClientMessage::SetPortalOpen{bob_portal, true});

        for (EntityHandle pawn : world.store.query<Pawn, Owner>()) {
            const Position& at = *world.store.get<Position>(pawn);
            const std::string& owner = world.store.get<Owner>(pawn)->id;
            if (owner == "ann") send(1, ClientMessage::Move{*world.id_of(pawn), at.x + 1, at.y, ""});
        }
        run_ticks(60);
        catch_a_haul();
        run_ticks(1);
    }

    void run_ticks(int n) {
        for (int i = 0; i < n; ++i) {
            world.current_tick = ++tick;
            systems::run_systems(world, cm, pipeline, tick);
        }
    }

    // Runs a command of connection 1 (ann), 2 (bob) or 3 (not connected) and gives the refusals it got.
    std::vector<std::string> refusals_of(std::uint64_t conn, ClientMessage::Value message) {
        commands::process_message(conn, ClientMessage{std::move(message)}, world, cm, saves, metrics);
        std::vector<std::string> out;
        OutboundItem item;
        while (inbox.at(conn).try_receive(item) == RecvStatus::Item) {
            if (const auto* m = std::get_if<ServerMessage>(&item)) {
                if (const auto* e = std::get_if<ServerMessage::Error>(&m->value)) out.push_back(e->message);
            }
        }
        return out;
    }
    // The same for a command that must not be refused.
    void send(std::uint64_t conn, ClientMessage::Value message) {
        for (const std::string& refusal : refusals_of(conn, std::move(message))) ADD_FAILURE() << refusal;
    }

    GameWorld world;
    ConnectionManager cm;
    base::metrics::MetricsState metrics;
    commands::SaveService saves{commands::no_save_folder()};
    systems::State pipeline;
    std::map<std::uint64_t, OutboundReceiver> inbox;
    std::uint64_t tick = 0;

private:
    void embark(std::uint64_t conn, const std::string& name) {
        send(conn, ClientMessage::Connect{name});
        send(conn, ClientMessage::InitializeNewPlayer{"", {{"Ada", "One", 10, 2}, {"Bo", "Two", 11, 1}}});
    }
    std::pair<std::int32_t, std::int32_t> home_tile(const std::string& player) {
        for (EntityHandle pawn : world.store.query<Pawn, Owner, Position>()) {
            if (world.store.get<Owner>(pawn)->id == player) {
                const Position& p = *world.store.get<Position>(pawn);
                return {p.x, p.y};
            }
        }
        ADD_FAILURE() << "no colonist of " << player;
        return {0, 0};
    }
    std::string portal_of(const std::string& player) {
        for (EntityHandle e : world.store.query<PortalLink, Owner>()) {
            if (world.store.get<Owner>(e)->id == player) return *world.id_of(e);
        }
        ADD_FAILURE() << "no portal of " << player;
        return "";
    }
    // A colonist of bob's has just picked up an item and is on its way to deliver it, as the job
    // system leaves a haul in the middle.
    void catch_a_haul() {
        std::optional<EntityHandle> pawn, item, stockpile;
        for (EntityHandle e : world.store.query<Pawn, Owner, Inventory>()) {
            if (world.store.get<Owner>(e)->id == "bob") pawn = e;
        }
        for (EntityHandle e : world.store.query<ItemStack, Position>()) {
            if (world.store.get<Position>(e)->area == "map_bob") item = e;
        }
        for (EntityHandle e : world.store.query<Zone, Owner>()) {
            if (world.store.get<Owner>(e)->id == "bob" && world.store.get<Zone>(e)->zone_type == ZoneType::Stockpile) stockpile = e;
        }
        ASSERT_TRUE(pawn && item && stockpile);
        ASSERT_TRUE(world::item_stack::take_item_off_map(world, *item));
        WorldInternals::edit<Inventory>(world, *pawn)->items.push_back(*world.id_of(*item));
        Job job;
        job.kind = JobType::Haul;
        job.state = 2;
        job.data = job_data::TargetEntity{*stockpile};
        job.exclude = {*item, *stockpile};
        world.insert(*pawn, std::move(job));
        world.insert(*pawn, ActiveTask{task::Deliver{*stockpile, 12}, 5});
        WorldInternals::changed(world).insert(*pawn);
    }
};

}  // namespace played

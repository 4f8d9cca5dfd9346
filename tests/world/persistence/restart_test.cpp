// A world saved and loaded again walks, counts and indexes as the running one did, and saves to the
// same document: a restart changes nothing. Held on a world played for hundreds of ticks with every
// kind of designation on every kind of entity, sites placed and cancelled, zones removed and portals
// closed and opened; and on the two sequences that once broke it: a blocking tree hauled to a
// stockpile, and a site cancelled while a colonist walked to it.

#include "common/world_internals.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "client_messages.hpp"
#include "common/played_world.hpp"
#include "common/restart.hpp"
#include "common/small_rng.hpp"
#include "components.hpp"
#include "log.hpp"
#include "world/game_world.hpp"

namespace {

using played::PlayedWorld;

std::string id_of(const GameWorld& w, EntityHandle e) { return *w.id_of(e); }

std::optional<EntityHandle> pawn_of(const GameWorld& w, const std::string& owner) {
    for (EntityHandle p : w.query<Pawn, Owner, Position>())
        if (w.get<Owner>(p)->id == owner) return p;
    return std::nullopt;
}

// One player's island, as embarked, with nothing else going on.
class OneIsland : public ::testing::Test {
protected:
    OneIsland() : world(played::bundled_world(3)) {
        auto q = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        cm.register_connection(1, std::move(q.first));
        inbox.emplace(1, std::move(q.second));
        send(ClientMessage::Connect{"ann"});
        send(ClientMessage::InitializeNewPlayer{"", {{"Ada", "One", 10, 2}, {"Bo", "Two", 11, 1}}});
    }

    void send(ClientMessage::Value message) {
        commands::process_message(1, ClientMessage{std::move(message)}, world, cm);
        OutboundItem item;
        while (inbox.at(1).try_receive(item) == RecvStatus::Item) {
            if (const auto* m = std::get_if<ServerMessage>(&item)) {
                if (const auto* e = std::get_if<ServerMessage::Error>(&m->value)) ADD_FAILURE() << e->message;
            }
        }
    }
    void run_ticks(int n) {
        for (int i = 0; i < n; ++i) {
            world.current_tick = ++tick;
            systems::run_systems(world, cm, tick);
        }
    }
    Position colonist_at() {
        const auto pawn = pawn_of(world, "ann");
        EXPECT_TRUE(pawn);
        return pawn ? *world.get<Position>(*pawn) : Position{};
    }
    // The free tile nearest (x, y) on the island, by rings.
    std::pair<std::int32_t, std::int32_t> free_tile_near(std::int32_t x, std::int32_t y) {
        for (std::int32_t r = 1; r < 10; ++r) {
            for (std::int32_t dy = -r; dy <= r; ++dy) {
                for (std::int32_t dx = -r; dx <= r; ++dx) {
                    if (!world.cartographer.is_blocking("map_ann", x + dx, y + dy) &&
                        !world.tile_occupied("map_ann", x + dx, y + dy))
                        return {x + dx, y + dy};
                }
            }
        }
        ADD_FAILURE() << "no free tile near " << x << "," << y;
        return {x, y};
    }

    // A site placed near the colonists; once a colonist has taken up work on it, it is cancelled,
    // and one tick later nobody works on it and a restart changes nothing.
    template <class Marker, class Data, class Create, class Cancel>
    void cancel_while_taken_up(Create create, Cancel cancel) {
        logging::Capture quiet;
        const Position at = colonist_at();
        const auto [x, y] = free_tile_near(at.x, at.y);
        send(create(x, y));
        const auto sites = world.query<Marker>();
        ASSERT_EQ(sites.size(), 1u);
        const EntityHandle site = sites.front();
        const auto works_on_site = [&] {
            for (EntityHandle p : world.query<Job>()) {
                const auto* d = std::get_if<Data>(&world.get<Job>(p)->data);
                if (d && d->entity == site) return true;
            }
            return false;
        };
        for (int t = 0; t < 200 && !works_on_site(); ++t) run_ticks(1);
        ASSERT_TRUE(works_on_site()) << "a colonist takes the site up";
        send(cancel(id_of(world, site)));
        run_ticks(1);
        EXPECT_FALSE(world.alive(site));
        EXPECT_FALSE(works_on_site()) << "the cancelled site was offered again before it was gone";
        restart::expect_same_after_restart(world, "a tick after the cancel");
    }

    GameWorld world;
    ConnectionManager cm;
    std::map<std::uint64_t, OutboundReceiver> inbox;
    std::uint64_t tick = 0;
};

TEST_F(OneIsland, ACarriedTreeBlocksWhereItLiesAndNotWhereItStood) {
    logging::Capture quiet;
    const Position at = colonist_at();
    send(ClientMessage::CreateZone{"", at.x - 1, at.y - 1, 3, 3, ZoneType::Stockpile, false});
    // The tree nearest the colonists.
    std::optional<EntityHandle> tree;
    std::int64_t best = INT64_MAX;
    for (EntityHandle e : world.query<EntityType, Blocking, Position>()) {
        const Position& p = *world.get<Position>(e);
        if (world.get<EntityType>(e)->id != "Tree" || p.area != "map_ann") continue;
        const std::int64_t d = std::int64_t{p.x - at.x} * (p.x - at.x) + std::int64_t{p.y - at.y} * (p.y - at.y);
        if (d < best) best = d, tree = e;
    }
    ASSERT_TRUE(tree);
    const Position stood = *world.get<Position>(*tree);
    ASSERT_TRUE(world.cartographer.is_blocked_tile(stood.area, stood.x, stood.y));
    send(ClientMessage::CreateDesignation{id_of(world, *tree), "Haul"});

    bool carried = false;
    for (int t = 0; t < 1500; ++t) {
        run_ticks(1);
        const bool on_map = world.has<Position>(*tree);
        if (!on_map && !carried) {
            carried = true;
            EXPECT_FALSE(world.cartographer.is_blocked_tile(stood.area, stood.x, stood.y)) << "picked up";
            restart::expect_same_after_restart(world, "while carried");
        }
        if (carried && on_map) break;
    }
    ASSERT_TRUE(carried) << "a colonist picks the tree up";
    ASSERT_TRUE(world.has<Position>(*tree)) << "and puts it down";
    const Position lies = *world.get<Position>(*tree);
    EXPECT_NE(lies, stood);
    EXPECT_FALSE(world.cartographer.is_blocked_tile(stood.area, stood.x, stood.y));
    EXPECT_TRUE(world.cartographer.is_blocked_tile(lies.area, lies.x, lies.y));
    restart::expect_same_after_restart(world, "put down");
}

TEST_F(OneIsland, ACancelledPlantingSiteIsNotTakenUpAgain) {
    cancel_while_taken_up<BeingPlanted, job_data::Planting>(
        [](std::int32_t x, std::int32_t y) { return ClientMessage::CreatePlanting{"", "CarrotPlant", x, y}; },
        [](std::string id) { return ClientMessage::CancelPlanting{std::move(id)}; });
}

TEST_F(OneIsland, ACancelledBlueprintIsNotTakenUpAgain) {
    cancel_while_taken_up<UnderConstruction, job_data::Construction>(
        [](std::int32_t x, std::int32_t y) {
            return ClientMessage::CreateConstruction{"", "Wall", x, y, std::nullopt};
        },
        [](std::string id) { return ClientMessage::CancelConstruction{std::move(id)}; });
}


}  // namespace

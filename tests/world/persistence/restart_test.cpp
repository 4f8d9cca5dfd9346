// A world saved and loaded again walks, counts and indexes as the running one did, and saves to the
// same document: a restart changes nothing. Held on a world played for hundreds of ticks with every
// kind of designation on every kind of entity, sites placed and cancelled, zones removed and portals
// closed and opened; and on the two sequences that once broke it: a blocking tree hauled to a
// stockpile, and a site cancelled while a colonist walked to it.

#include "base/metrics.hpp"
#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "systems/state.hpp"
#include "commands/save.hpp"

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
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"

namespace {

using played::PlayedWorld;

std::string id_of(const GameWorld& w, EntityHandle e) { return *w.id_of(e); }

std::optional<EntityHandle> pawn_of(const GameWorld& w, const std::string& owner) {
    for (EntityHandle p : w.store.query<Pawn, Owner, Position>())
        if (w.store.get<Owner>(p)->id == owner) return p;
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
        commands::process_message(1, ClientMessage{std::move(message)}, world, cm, saves, metrics);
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
            systems::run_systems(world, cm, pipeline, tick);
        }
    }
    Position colonist_at() {
        const auto pawn = pawn_of(world, "ann");
        EXPECT_TRUE(pawn);
        return pawn ? *world.store.get<Position>(*pawn) : Position{};
    }
    // The free tile nearest (x, y) on the island, by rings.
    std::pair<std::int32_t, std::int32_t> free_tile_near(std::int32_t x, std::int32_t y) {
        for (std::int32_t r = 1; r < 10; ++r) {
            for (std::int32_t dy = -r; dy <= r; ++dy) {
                for (std::int32_t dx = -r; dx <= r; ++dx) {
                    if (!world.cartographer().is_blocking("map_ann", x + dx, y + dy) &&
                        !world.areas().tile_occupied("map_ann", x + dx, y + dy))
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
        const auto sites = world.store.query<Marker>();
        ASSERT_EQ(sites.size(), 1u);
        const EntityHandle site = sites.front();
        const auto works_on_site = [&] {
            for (EntityHandle p : world.store.query<Job>()) {
                const auto* d = std::get_if<Data>(&world.store.get<Job>(p)->data);
                if (d && d->entity == site) return true;
            }
            return false;
        };
        for (int t = 0; t < 200 && !works_on_site(); ++t) run_ticks(1);
        ASSERT_TRUE(works_on_site()) << "a colonist takes the site up";
        send(cancel(id_of(world, site)));
        run_ticks(1);
        EXPECT_FALSE(world.store.alive(site));
        EXPECT_FALSE(works_on_site()) << "the cancelled site was offered again before it was gone";
        restart::expect_same_after_restart(world, "a tick after the cancel");
    }

    GameWorld world;
    ConnectionManager cm;
    base::metrics::MetricsState metrics;
    commands::SaveService saves{commands::no_save_folder()};
    systems::State pipeline;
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
    for (EntityHandle e : world.store.query<EntityType, Blocking, Position>()) {
        const Position& p = *world.store.get<Position>(e);
        if (world.store.get<EntityType>(e)->id != "Tree" || p.area != "map_ann") continue;
        const std::int64_t d = std::int64_t{p.x - at.x} * (p.x - at.x) + std::int64_t{p.y - at.y} * (p.y - at.y);
        if (d < best) best = d, tree = e;
    }
    ASSERT_TRUE(tree);
    const Position stood = *world.store.get<Position>(*tree);
    ASSERT_TRUE(world.cartographer().is_blocked_tile(stood.area, stood.x, stood.y));
    send(ClientMessage::CreateDesignation{id_of(world, *tree), "Haul"});

    bool carried = false;
    for (int t = 0; t < 1500; ++t) {
        run_ticks(1);
        const bool on_map = world.store.has<Position>(*tree);
        if (!on_map && !carried) {
            carried = true;
            EXPECT_FALSE(world.cartographer().is_blocked_tile(stood.area, stood.x, stood.y)) << "picked up";
            restart::expect_same_after_restart(world, "while carried");
        }
        if (carried && on_map) break;
    }
    ASSERT_TRUE(carried) << "a colonist picks the tree up";
    ASSERT_TRUE(world.store.has<Position>(*tree)) << "and puts it down";
    const Position lies = *world.store.get<Position>(*tree);
    EXPECT_NE(lies, stood);
    EXPECT_FALSE(world.cartographer().is_blocked_tile(stood.area, stood.x, stood.y));
    EXPECT_TRUE(world.cartographer().is_blocked_tile(lies.area, lies.x, lies.y));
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

// The played world stirred by the players' own commands, at random but the same every run.
class RestartPlayed : public ::testing::Test {
protected:
    logging::Capture quiet;
    PlayedWorld played;
    GameWorld& w = played.world;
    SmallRng next{5};
    std::set<std::string> designated_types;

    static constexpr const char* kKinds[] = {"Harvest", "Haul", "Chop", "Mine"};

    // The connection of the player who may edit an entity in `area`.
    static std::uint64_t conn_for(const std::string& area) { return area.find("bob") != std::string::npos ? 2 : 1; }

    // Per kind of entity on each map, an entity picked at random designated with the round's next
    // kind, by the player whose map it is, so that over four rounds every kind of entity gets every
    // kind; the refusals (another player's entity) are part of play.
    void designate_every_kind(int round) {
        std::map<std::string, std::vector<EntityHandle>> by_type;
        for (EntityHandle e : w.store.query<EntityType, Position>())
            by_type[w.store.get<EntityType>(e)->id + "@" + w.store.get<Position>(e)->area].push_back(e);
        std::size_t n = 0;
        for (const auto& [type_at, entities] : by_type) {
            const EntityHandle e = entities[next() % entities.size()];
            const std::string& area = w.store.get<Position>(e)->area;
            const char* kind = kKinds[(round + n++) % 4];
            if (played.refusals_of(conn_for(area), ClientMessage::CreateDesignation{id_of(w, e), kind}).empty())
                designated_types.insert(type_at.substr(0, type_at.find('@')) + " " + kind);
        }
    }

    std::optional<EntityHandle> first_of(const std::string& type, const std::string& area) {
        for (EntityHandle e : w.store.query<EntityType, Position>())
            if (w.store.get<EntityType>(e)->id == type && w.store.get<Position>(e)->area == area) return e;
        return std::nullopt;
    }

    // The site a colonist has taken up work on, on `map`, if any.
    template <class Marker, class Data>
    std::optional<EntityHandle> taken_up_site(const std::string& map) {
        for (EntityHandle p : w.store.query<Job>()) {
            const auto* d = std::get_if<Data>(&w.store.get<Job>(p)->data);
            if (!d || !w.store.alive(d->entity) || !w.store.has<Marker>(d->entity)) continue;
            const Position* at = w.store.get<Position>(d->entity);
            if (at && at->area == map) return d->entity;
        }
        return std::nullopt;
    }

    // Sites placed in some rounds and cancelled in the next, preferably while a colonist works on
    // them; a zone removed; the portals closed and opened again.
    void edit(int round) {
        if (round % 4 == 0) {
            for (const auto& [conn, player] : {std::pair{1, "ann"}, std::pair{2, "bob"}}) {
                const auto pawn = pawn_of(w, player);
                if (!pawn) continue;
                const Position at = *w.store.get<Position>(*pawn);
                const std::int32_t dx = static_cast<std::int32_t>(next() % 7) - 3;
                const std::int32_t dy = static_cast<std::int32_t>(next() % 7) - 3;
                played.refusals_of(conn, ClientMessage::CreatePlanting{"", "CarrotPlant", at.x + dx, at.y + dy});
                played.refusals_of(conn, ClientMessage::CreateConstruction{"", "Wall", at.x - dy, at.y + dx, std::nullopt});
            }
        }
        if (round % 4 == 1) {
            for (const std::string map : {"map_ann", "map_bob"}) {
                if (auto site = taken_up_site<BeingPlanted, job_data::Planting>(map)) {
                    played.send(conn_for(map), ClientMessage::CancelPlanting{id_of(w, *site)});
                    ++cancelled_taken_up;
                }
                if (auto site = taken_up_site<UnderConstruction, job_data::Construction>(map)) {
                    played.send(conn_for(map), ClientMessage::CancelConstruction{id_of(w, *site)});
                    ++cancelled_taken_up;
                }
            }
        }
        if (round == 2) {
            // The forestry zones and the trees they sow (which keep the colonists planting) taken away.
            for (EntityHandle e : w.store.query<Zone, Position>()) {
                if (w.store.get<Zone>(e)->zone_type != ZoneType::Forestry) continue;
                played.refusals_of(conn_for(w.store.get<Position>(e)->area), ClientMessage::RemoveZone{id_of(w, e)});
            }
            for (EntityHandle e : w.store.query<BeingPlanted, Position>())
                played.refusals_of(conn_for(w.store.get<Position>(e)->area), ClientMessage::CancelPlanting{id_of(w, e)});
        }
        if (round == 6) {
            // What is left to do made hauling, the work that comes last: every blueprint cancelled and
            // every designation turned into a haul.
            for (EntityHandle e : w.store.query<UnderConstruction, Position>())
                played.refusals_of(conn_for(w.store.get<Position>(e)->area), ClientMessage::CancelConstruction{id_of(w, e)});
            for (EntityHandle e : w.store.query<Designated, Position>())
                played.refusals_of(conn_for(w.store.get<Position>(e)->area), ClientMessage::CreateDesignation{id_of(w, e), "Haul"});
        }
        if (round % 4 == 3) {
            for (EntityHandle e : w.store.query<PortalLink, Position>()) {
                const std::string& area = w.store.get<Position>(e)->area;
                played.refusals_of(conn_for(area), ClientMessage::SetPortalOpen{id_of(w, e), round % 8 == 7});
            }
        }
    }

    // Ticks run, the world restarted after each few; counts the blocking entities seen carried.
    void run_restarting(int ticks, const std::string& when) {
        for (int t = 0; t < ticks; t += 8) {
            played.run_ticks(8);
            for (EntityHandle e : w.store.query<Blocking>()) carried_blockers += w.store.has<Position>(e) ? 0 : 1;
            restart::expect_same_after_restart(w, when + " tick " + std::to_string(t));
        }
    }

    std::size_t cancelled_taken_up = 0;
    std::size_t carried_blockers = 0;
};

TEST_F(RestartPlayed, ARestartAnyTimeChangesNothing) {
    restart::expect_same_after_restart(w, "as played");
    for (int round = 0; round < 10; ++round) {
        if (round < 6) designate_every_kind(round);
        edit(round);
        run_restarting(40, "round " + std::to_string(round));
    }
    EXPECT_GT(cancelled_taken_up, 0u) << "sites were cancelled while colonists worked on them";
    EXPECT_GT(carried_blockers, 0u) << "blocking things were carried";
    // The rounds designated with every kind, and many kinds of entity.
    std::set<std::string> kinds;
    for (const std::string& d : designated_types) kinds.insert(d.substr(d.rfind(' ') + 1));
    EXPECT_EQ(kinds.size(), 4u);
    EXPECT_GE(designated_types.size(), 40u);
    for (const char* hauled : {"Tree Haul", "Rocks Haul", "Wall Haul", "Colonist Haul"})
        EXPECT_TRUE(designated_types.contains(hauled)) << hauled;
}

}  // namespace

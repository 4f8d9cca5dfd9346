// Plays arbitrary command sequences on a small world of two players and a camp, and holds the running
// world against the same world saved and loaded again. Beyond the sanitizers, it checks that after
// any sequence:
//  - the load resolves every reference the save names;
//  - the loaded world blocks and costs the same tiles, counts the same entities on each tile of every
//    map and keeps the same entities in each area as the running world;
//  - the loaded world saves the same document.
// Each input starts from one world, built once and kept as its save document.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bounded_queue.hpp"
#include "base/metrics.hpp"
#include "client_messages.hpp"
#include "commands/commands.hpp"
#include "commands/save.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "connections/connection_manager.hpp"
#include "events/events.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "server_messages.hpp"
#include "systems/state.hpp"
#include "systems/systems.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/construction.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"

namespace {

const Registry& registry() {
    static const Registry r = [] {
        auto loaded = Registry::try_load(VOSKEL_SOURCE_DIR "/data");
        if (!loaded.ok()) __builtin_trap();
        return std::move(loaded).value();
    }();
    return r;
}

Events all_events() {
    Events events;
    events::register_all(events);
    return events;
}

// Each world its own stream: the generator is not saved, and a world loaded from the start document
// that drew the same ids as the world that wrote it would give its new entities the ids of old ones.
GameWorld fresh_world(std::uint64_t seed) {
    return GameWorld(Registry(registry()), all_events(), ChaCha12::from_seed_u64(seed));
}

// A world with its connections: 1 is ann, 2 is bob, the camp is nobody's.
struct Session {
    explicit Session(std::uint64_t seed) : world(fresh_world(seed)) {
        for (std::uint64_t conn : {1, 2, 3}) {
            auto q = make_bounded_queue<OutboundItem>(kOutboundCapacity);
            cm.register_connection(conn, std::move(q.first));
            inbox.emplace(conn, std::move(q.second));
        }
    }

    GameWorld world;
    ConnectionManager cm;
    base::metrics::MetricsState metrics;
    commands::SaveService saves{commands::no_save_folder()};
    systems::State pipeline;
    std::map<std::uint64_t, OutboundReceiver> inbox;
    std::uint64_t tick = 0;
    bool between_ticks = true;
    void send(std::uint64_t conn, ClientMessage::Value message) {
        between_ticks = false;
        commands::process_message(conn, ClientMessage{std::move(message)}, world, cm, saves, metrics);
        OutboundItem item;
        while (inbox.at(conn).try_receive(item) == RecvStatus::Item) {
        }
    }
    void run_ticks(int n) {
        for (int i = 0; i < n; ++i) {
            world.current_tick = ++tick;
            systems::run_systems(world, cm, pipeline, tick);
        }
        between_ticks = true;
    }
    std::optional<Position> colonist_of(const std::string& player) const {
        for (EntityHandle p : world.store.query<Pawn, Owner, Position>())
            if (world.store.get<Owner>(p)->id == player) return *world.store.get<Position>(p);
        return std::nullopt;
    }
};

const char* player_of(std::uint64_t conn) { return conn == 1 ? "ann" : "bob"; }

// The world every input starts from: both players embarked with a stockpile each, linked portals,
// a camp, a few ticks of play.
const std::string& start_document() {
    static const std::string text = [] {
        Session s(7);
        for (std::uint64_t conn : {1, 2}) {
            s.send(conn, ClientMessage::Connect{player_of(conn)});
            s.send(conn, ClientMessage::InitializeNewPlayer{"", {{"Ada", "One", 10, 2}, {"Bo", "Two", 11, 1}}});
            const Position at = s.colonist_of(player_of(conn)).value_or(Position{});
            s.send(conn, ClientMessage::CreateZone{"", at.x - 2, at.y - 2, 3, 3, ZoneType::Stockpile, false});
            s.send(conn, ClientMessage::CreateConstruction{"", "PortalPlatform", at.x + 1, at.y + 3, std::nullopt});
        }
        s.send(3, ClientMessage::DebugSpawnFaction{"", 0});
        for (EntityHandle e : s.world.store.query<UnderConstruction>()) world::construction::finalize_construction(s.world, e);
        std::vector<std::string> portals;
        for (EntityHandle e : s.world.store.query<PortalLink>()) portals.push_back(*s.world.id_of(e));
        if (portals.size() == 2) {
            s.send(1, ClientMessage::OfferPortalLink{portals[0], portals[1]});
            s.send(2, ClientMessage::AcceptPortalLink{portals[1], portals[0]});
            s.send(2, ClientMessage::SetPortalOpen{portals[1], true});
        }
        s.run_ticks(20);
        return world::persistence::save_to_json(s.world);
    }();
    return text;
}

// The tables a restart rebuilds, as the world's public look-ups give them.
struct Tables {
    std::vector<std::string> blocked;
    std::vector<std::pair<std::string, std::uint32_t>> costs;
    std::vector<std::uint32_t> counts;  // every tile of every map, map by map
    std::map<std::string, std::vector<std::string>> members;  // ids by area

    friend bool operator==(const Tables&, const Tables&) = default;
};

Tables tables_of(const GameWorld& w) {
    Tables t;
    t.blocked = w.cartographer().blocked_keys();
    t.costs = w.cartographer().movement_cost_entries();
    for (const auto& [area, map] : w.cartographer().maps()) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(map.height); ++y)
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(map.width); ++x) {
                t.counts.push_back(w.areas().tile_count(area, x, y));
            }
        if (const AreaSet* set = w.areas().members(area)) {
            std::vector<std::string>& ids = t.members[area];
            for (EntityHandle e : *set) ids.push_back(w.id_of(e) ? *w.id_of(e) : std::string());
            std::sort(ids.begin(), ids.end());
        }
    }
    return t;
}

// The document always; the tables only between ticks: an entity removed by a command this tick is
// left out of the save but stays in the running world's tables until the tick's broadcast.
void check_restart(const GameWorld& running, bool between_ticks) {
    const std::string text = world::persistence::save_to_json(running);
    GameWorld loaded = fresh_world(9);
    logging::Capture capture;
    if (!world::persistence::load_from_json(loaded, text).ok()) __builtin_trap();
    if (!capture.lines().empty()) __builtin_trap();  // a saved reference named an entity not saved
    if (between_ticks && !(tables_of(loaded) == tables_of(running))) __builtin_trap();
    if (world::persistence::save_to_json(loaded) != text) __builtin_trap();
}

// Reads the input a byte at a time; zeros once it runs out.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// The entity of the store picked by `k` among those of `query`, if any.
template <class... Cs>
std::optional<std::string> pick(const GameWorld& w, std::uint8_t k) {
    const auto all = w.store.query<Cs...>();
    if (all.empty()) return std::nullopt;
    return *w.id_of(all[k % all.size()]);
}

std::uint64_t owner_conn(const GameWorld& w, const std::string& id) {
    const auto e = w.entity_by_id(id);
    const Position* p = e ? w.store.get<Position>(*e) : nullptr;
    return p && p->area.find("bob") != std::string::npos ? 2 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256) return 0;  // longer plays find nothing shorter ones cannot, and take long
    const std::string& start = start_document();
    logging::Capture quiet;
    Session s(8);
    if (!world::persistence::load_from_json(s.world, start).ok()) __builtin_trap();
    s.tick = s.world.current_tick;
    s.send(1, ClientMessage::Connect{"ann"});
    s.send(2, ClientMessage::Connect{"bob"});
    static const char* const kinds[] = {"Harvest", "Haul", "Chop", "Mine"};
    Bytes in{data, size};
    while (in.more()) {
        const std::uint8_t op = in.next();
        const std::uint8_t a = in.next();
        const std::uint8_t b = in.next();
        const std::uint64_t conn = 1 + (a & 1);
        const Position at = s.colonist_of(player_of(conn)).value_or(Position{});
        const std::int32_t dx = (b & 7) - 3, dy = ((b >> 3) & 7) - 3;
        switch (op % 10) {
        case 0:
            // A teleporter is not given to be carried: its edges and its partner's target do not
            // follow it to where it is put down.
            if (auto id = pick<Position>(s.world, a)) {
                const bool teleporter = s.world.store.has<Teleporter>(*s.world.entity_by_id(*id));
                if (!(teleporter && b % 4 == 1))
                    s.send(owner_conn(s.world, *id), ClientMessage::CreateDesignation{*id, kinds[b % 4]});
            }
            break;
        case 1: s.send(conn, ClientMessage::CreatePlanting{"", "CarrotPlant", at.x + dx, at.y + dy}); break;
        case 2: s.send(conn, ClientMessage::CreateConstruction{"", "Wall", at.x + dx, at.y + dy, std::nullopt}); break;
        case 3:
            if (auto id = pick<BeingPlanted>(s.world, a)) s.send(owner_conn(s.world, *id), ClientMessage::CancelPlanting{*id});
            break;
        case 4:
            if (auto id = pick<UnderConstruction>(s.world, a)) s.send(owner_conn(s.world, *id), ClientMessage::CancelConstruction{*id});
            break;
        case 5: s.send(conn, ClientMessage::CreateZone{"", at.x + dx, at.y + dy, 2, 2, ZoneType::Stockpile, false}); break;
        case 6:
            if (auto id = pick<Zone>(s.world, a)) s.send(owner_conn(s.world, *id), ClientMessage::RemoveZone{*id});
            break;
        case 7:
            if (auto id = pick<PortalLink>(s.world, a)) s.send(owner_conn(s.world, *id), ClientMessage::SetPortalOpen{*id, (b & 1) != 0});
            break;
        case 8: s.run_ticks(1 + b % 32); break;
        default: check_restart(s.world, s.between_ticks); break;
        }
    }
    s.run_ticks(1);
    check_restart(s.world, true);
    return 0;
}

// The searches an idle colonist runs (and each job runs again when it plans): on a world of 1, 10, 100
// or 1000 generated islands (world::init::init_island with the bundled data), each with 5 stockpile zones, 5
// trees designated for chopping, 5 apples and 3 armchairs. The colonist searching is one of the first
// island's; the other islands are out of its reach, so the cost of a call should not grow with them.
//
//   BM_FindNearestDesignated/<islands>:  the nearest tree designated for chopping (sight 50).
//   BM_AnyDesignated/<islands>:          whether there is any, as the idle colonist's offers ask.
//   BM_FindNearestFood/<islands>:        the nearest apple, sight asked through "gather_sense_caps".
//   BM_FindBestLeisure/<islands>:        the best armchair.
//   BM_TargetIsDiscoverable/<islands>:   one candidate that is neither designated nor stockpiled.
//   BM_FindZoneDropSpot/<islands>:       where a carried log goes, with the nearest stockpile full.
//   BM_FindZoneDropSpotEachIsland/<islands>: the same for a colonist of each island in turn.
//   BM_StockpileIndexAfterZoneChange/<islands>: a designated search right after a zone changed, so the
//                                        stockpile index is built again (every island's zones).

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bundled_world.hpp"
#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "entity_types.hpp"
#include "events/blocking.hpp"
#include "events/eyes.hpp"
#include "events/movement_cost.hpp"
#include "jobs/searches.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "world/actions.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/init.hpp"
#include "world/spawn.hpp"
#include "world/stockpile_index.hpp"

namespace {

// Land tiles of the area not taken by anything, in row order.
std::vector<TilePos> free_tiles(const GameWorld& w, const std::string& area) {
    std::vector<TilePos> out;
    const Carte* map = w.cartographer().get_map(area);
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(map->height); ++y)
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(map->width); ++x)
            if (!w.cartographer().is_blocking(area, x, y) && !w.areas().tile_occupied(area, x, y)) out.emplace_back(x, y);
    return out;
}

struct SearchWorld {
    GameWorld w;
    EntityHandle pawn;

    explicit SearchWorld(int islands) : w(bundled_registry(), handlers(), ChaCha12::from_seed_u64(11)) {
        for (int i = 0; i < islands; ++i) add_island(fmt::format("p{}", i));
        pawn = w.store.query<Pawn>().front();
    }

    static Events handlers() {
        Events events;
        events::blocking::register_handlers(events);
        events::movement_cost::register_handlers(events);
        events::eyes::register_handlers(events);
        return events;
    }

    void add_island(const std::string& owner) {
        const EntityHandle faction = world::faction::find_or_create_faction(w, owner, owner);
        const std::string area = world::init::init_island(w, faction, owner, owner, three_colonists());
        // Five 3 x 3 stockpiles spread over the free land.
        std::vector<TilePos> land = free_tiles(w, area);
        for (std::size_t z = 0; z < 5; ++z) {
            const TilePos at = land[(z + 1) * land.size() / 7];
            world::actions::create_zone(w, owner, area, at.first, at.second, 3, 3, ZoneType::Stockpile, false);
        }
        // Five trees designated for chopping by the owner.
        int designated = 0;
        for (EntityHandle e : (*w.areas().members(area))) {
            if (designated < 5 && w.store.has<Choppable>(e)) {
                w.insert(e, Designated{DesignationKind::Chop, owner});
                ++designated;
            }
        }
        land = free_tiles(w, area);
        for (std::size_t i = 0; i < 8; ++i) {
            SpawnContext ctx;
            ctx.area = area;
            ctx.x = land[(i * 37 + 11) % land.size()].first;
            ctx.y = land[(i * 37 + 11) % land.size()].second;
            world::spawn::spawn(w, i < 5 ? "Apple" : "Armchair", ctx);
        }
    }
};

// One world per size, built once: building 1000 islands takes about a second.
SearchWorld& world_of(int islands) {
    static std::map<int, std::unique_ptr<SearchWorld>> worlds;
    auto& slot = worlds[islands];
    if (!slot) {
        logging::Capture quiet;  // the islands' and zones' log lines
        slot = std::make_unique<SearchWorld>(islands);
    }
    return *slot;
}

void reachable_entities(benchmark::State& state, const SearchWorld& s) {
    const Position* p = s.w.store.get<Position>(s.pawn);
    state.counters["entities_in_reach"] = static_cast<double>((*s.w.areas().members(p->area)).size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

const jobs::ExcludeSet kNone;

void BM_FindNearestDesignated(benchmark::State& state) {
    SearchWorld& s = world_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto found = jobs::find_nearest_designated(s.w, s.pawn, DesignationKind::Chop, 50, kNone);
        if (!found) state.SkipWithError("nothing designated found");
        benchmark::DoNotOptimize(found);
    }
    reachable_entities(state, s);
}
BENCHMARK(BM_FindNearestDesignated)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The offers' question on the same world: is there any tree designated for chopping?
void BM_AnyDesignated(benchmark::State& state) {
    SearchWorld& s = world_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const bool any = jobs::any_designated(s.w, s.pawn, DesignationKind::Chop, 50, kNone);
        if (!any) state.SkipWithError("nothing designated found");
        benchmark::DoNotOptimize(any);
    }
    reachable_entities(state, s);
}
BENCHMARK(BM_AnyDesignated)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

// What the four designation offers of one idle pawn ask: each kind on its own walk (arg 1: 0), or every
// kind on one walk (1), as the offers ask it now.
void BM_DesignationOffersOfOnePawn(benchmark::State& state) {
    SearchWorld& s = world_of(static_cast<int>(state.range(0)));
    const bool one_walk = state.range(1) != 0;
    constexpr DesignationKind kKinds[] = {DesignationKind::Harvest, DesignationKind::Chop, DesignationKind::Mine,
                                          DesignationKind::Haul};
    for (auto _ : state) {
        std::uint8_t kinds = 0;
        if (one_walk) {
            kinds = jobs::designated_kinds_present(s.w, s.pawn);
        } else {
            for (DesignationKind kind : kKinds) {
                if (jobs::any_designated(s.w, s.pawn, kind, 50, kNone)) kinds |= jobs::designation_bit(kind);
            }
        }
        if (!(kinds & jobs::designation_bit(DesignationKind::Chop))) state.SkipWithError("nothing designated found");
        benchmark::DoNotOptimize(kinds);
    }
    reachable_entities(state, s);
}
BENCHMARK(BM_DesignationOffersOfOnePawn)
    ->ArgsProduct({{1, 1000}, {0, 1}})
    ->ArgNames({"islands", "one_walk"})
    ->Unit(benchmark::kMicrosecond);

void BM_FindNearestFood(benchmark::State& state) {
    SearchWorld& s = world_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto found = jobs::find_nearest(s.w, s.pawn, kNone, &jobs::filter_edible);
        if (!found) state.SkipWithError("no food found");
        benchmark::DoNotOptimize(found);
    }
    reachable_entities(state, s);
}
BENCHMARK(BM_FindNearestFood)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FindBestLeisure(benchmark::State& state) {
    SearchWorld& s = world_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto found = jobs::leisure::find_best_leisure(s.w, s.pawn, kNone);
        if (!found) state.SkipWithError("no leisure item found");
        benchmark::DoNotOptimize(found);
    }
    reachable_entities(state, s);
}
BENCHMARK(BM_FindBestLeisure)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_TargetIsDiscoverable(benchmark::State& state) {
    SearchWorld& s = world_of(static_cast<int>(state.range(0)));
    const Position pawn_pos = *s.w.store.get<Position>(s.pawn);
    // A rock: neither designated nor on a stockpile, so every test runs.
    EntityHandle rock{};
    for (EntityHandle e : (*s.w.areas().members(pawn_pos.area)))
        if (s.w.store.has<Mineable>(e) && !s.w.store.has<Designated>(e)) rock = e;
    const Position rock_pos = *s.w.store.get<Position>(rock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(jobs::target_is_discoverable(s.w, rock, rock_pos, "p0", pawn_pos.area, pawn_pos.x,
                                                              pawn_pos.y, 10));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TargetIsDiscoverable)->Arg(1)->Arg(1000);

void BM_FindZoneDropSpot(benchmark::State& state) {
    SearchWorld& s = world_of(static_cast<int>(state.range(0)));
    const Position pawn_pos = *s.w.store.get<Position>(s.pawn);
    // The pawn carries one log; the stockpile nearest to it is full of rocks.
    const auto [log, log_id] = s.w.spawn_raw(EntityType("Log"), ItemStack{1, 20});
    s.w.insert(s.pawn, Inventory{{log_id}, 1});
    const auto first = jobs::find_zone_drop_spot(s.w, s.pawn, pawn_pos.area);
    std::vector<EntityHandle> filler;
    for (const StockpileZone& z : world::stockpile_index::stockpiles_in(s.w, pawn_pos.area)) {
        if (!first || !rect_contains(z.rect, first->x, first->y)) continue;
        for (std::int32_t y = z.rect.y; y < z.rect.y + 3; ++y)
            for (std::int32_t x = z.rect.x; x < z.rect.x + 3; ++x)
                filler.push_back(s.w.spawn_raw(Position{x, y, pawn_pos.area}, EntityType("Rock")).first);
    }
    for (auto _ : state) {
        auto spot = jobs::find_zone_drop_spot(s.w, s.pawn, pawn_pos.area);
        if (!spot) state.SkipWithError("no drop spot");
        benchmark::DoNotOptimize(spot);
    }
    for (EntityHandle e : filler) s.w.despawn_now(e);
    s.w.remove<Inventory>(s.pawn);
    s.w.despawn_now(log);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FindZoneDropSpot)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FindZoneDropSpotEachIsland(benchmark::State& state) {
    SearchWorld& s = world_of(static_cast<int>(state.range(0)));
    // On every island one colonist carries a log and the stockpile nearest to it is full of rocks; the
    // islands are asked in turn, so each search finds its island's tiles and stacks as far from the
    // processor as a tick of many islands leaves them.
    struct Carrier {
        EntityHandle pawn;
        std::string area;
    };
    std::vector<Carrier> carriers;
    std::vector<EntityHandle> made;
    for (EntityHandle pawn : s.w.store.query<Pawn, Position>()) {
        const std::string area = s.w.store.get<Position>(pawn)->area;
        if (std::any_of(carriers.begin(), carriers.end(), [&](const Carrier& c) { return c.area == area; })) continue;
        const auto [log, log_id] = s.w.spawn_raw(EntityType("Log"), ItemStack{1, 20});
        made.push_back(log);
        s.w.insert(pawn, Inventory{{log_id}, 1});
        const auto first = jobs::find_zone_drop_spot(s.w, pawn, area);
        for (const StockpileZone& z : world::stockpile_index::stockpiles_in(s.w, area)) {
            if (!first || !rect_contains(z.rect, first->x, first->y)) continue;
            for (std::int32_t y = z.rect.y; y < z.rect.y + 3; ++y)
                for (std::int32_t x = z.rect.x; x < z.rect.x + 3; ++x)
                    made.push_back(s.w.spawn_raw(Position{x, y, area}, EntityType("Rock")).first);
        }
        carriers.push_back(Carrier{pawn, area});
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const Carrier& c = carriers[next];
        next = next + 1 == carriers.size() ? 0 : next + 1;
        auto spot = jobs::find_zone_drop_spot(s.w, c.pawn, c.area);
        if (!spot) state.SkipWithError("no drop spot");
        benchmark::DoNotOptimize(spot);
    }
    for (const Carrier& c : carriers) s.w.remove<Inventory>(c.pawn);
    for (EntityHandle e : made) s.w.despawn_now(e);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FindZoneDropSpotEachIsland)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_StockpileIndexAfterZoneChange(benchmark::State& state) {
    SearchWorld& s = world_of(static_cast<int>(state.range(0)));
    const EntityHandle zone = s.w.store.query<Zone>().front();
    const Zone same = *s.w.store.get<Zone>(zone);
    for (auto _ : state) {
        s.w.insert(zone, same);  // counts as a change of the zones
        auto found = jobs::find_nearest_designated(s.w, s.pawn, DesignationKind::Chop, 50, kNone);
        benchmark::DoNotOptimize(found);
    }
    state.counters["zones"] = static_cast<double>(s.w.store.count<Zone>());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_StockpileIndexAfterZoneChange)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

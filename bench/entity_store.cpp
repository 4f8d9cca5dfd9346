// Entity store: spawning colonist-like and thing-like entities, queries over a rare and a common
// component pair, and inserting/removing a marker; and one event dispatch through the world.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "chacha12.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "events/events.hpp"
#include "jobs/job.hpp"
#include "registry/registry.hpp"
#include "world/core/entity_store.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace {

// Spawns with fourteen components, among them the Pawn and Eyes that the rare queries look for.
// The tile runs along rows of 48: i = 100 gives x = 4, y = 2. After 48 * 36 = 1728 entities the
// tiles repeat, so in large stores several entities share one.
EntityHandle spawn_colonist(EntityStore& s, int i) {
    return s.spawn(Position{i % 48, (i / 48) % 36, "map_player"}, Pawn{100.0, "Idle"},
                   Name{"Ada Lovelace", "Ada", "Lovelace"}, Render{10, 1, 1, 1, 2}, Hunger{0, 100}, Tiredness{0, 100},
                   Mood{50}, Vitality{100, 100}, Skills{}, WorkPreferences::make_default(), Eyes{50},
                   Inventory{{}, 5}, CombatDisposition::Brave, Owner{"player"});
}

// Half as many components as a colonist and neither Pawn nor Eyes, so the rare queries must pass
// these over, while Position and Render still put them in the common pair.
EntityHandle spawn_thing(EntityStore& s, int i) {
    return s.spawn(Position{i % 48, (i / 48) % 36, "map_player"}, Render{0, 0, 1, 1, 1}, Name{"Tree", "Tree", ""},
                   EntityType("Tree"), ItemStack{1, 1}, Choppable{40}, Blocking{});
}

// n entities, one in `rare_every` a colonist, the rest things.
void fill(EntityStore& s, int n, int rare_every) {
    // Colonists fall on i = 0, 100, 200 and so on when rare_every is 100, so 1000 entities hold 10
    // of them. rare_every must not be zero, as it is a divisor.
    for (int i = 0; i < n; ++i) {
        if (i % rare_every == 0) {
            spawn_colonist(s, i);
        } else {
            spawn_thing(s, i);
        }
    }
}

void BM_SpawnColonists(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        // The store is created and destroyed inside the loop, so the time includes its growth from
        // empty and its teardown as well as the spawns.
        EntityStore s;
        for (int i = 0; i < n; ++i) spawn_colonist(s, i);
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SpawnColonists)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SpawnThings(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        EntityStore s;
        for (int i = 0; i < n; ++i) spawn_thing(s, i);
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SpawnThings)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Steady state: despawn and respawn into the freed slots, nothing grows.
void BM_RespawnSteadyState(benchmark::State& state) {
    EntityStore s;
    std::vector<EntityHandle> hs;
    for (int i = 0; i < 100000; ++i) hs.push_back(spawn_thing(s, i));
    std::size_t k = 0;
    for (auto _ : state) {
        // Despawning comes first so that a slot is free for the spawn and the population stays at
        // 100000. The old handle then names a dead entity, so hs[k] has to take the new one before
        // k comes round again.
        s.despawn(hs[k]);
        hs[k] = spawn_thing(s, int(k));
        k = (k + 1) % hs.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RespawnSteadyState);

// A rare pair (Pawn + Eyes: 1 in 100) and a common pair (Position + Render: all) over n entities.
void BM_QueryRarePair(benchmark::State& state) {
    EntityStore s;
    fill(s, int(state.range(0)), 100);
    for (auto _ : state) {
        std::size_t visited = 0;
        s.each<Pawn, Eyes>([&](EntityHandle, Pawn& p, Eyes& e) {
            benchmark::DoNotOptimize(p.energy);
            benchmark::DoNotOptimize(e.radius_tiles);
            ++visited;
        });
        benchmark::DoNotOptimize(visited);
    }
    // Items are the entities in the store, not those visited: with 1000 entities the loop visits
    // 10 but counts 1000. In BM_QueryCommonPair the two numbers are the same.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueryRarePair)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_QueryCommonPair(benchmark::State& state) {
    EntityStore s;
    fill(s, int(state.range(0)), 100);
    for (auto _ : state) {
        std::int64_t sum = 0;
        s.each<Position, Render>([&](EntityHandle, Position& p, Render& r) { sum += p.x + r.layer; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueryCommonPair)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Collecting the handles of the rare pair into a reused vector (the "collect, then act" pattern).
void BM_QueryRareCollect(benchmark::State& state) {
    EntityStore s;
    fill(s, int(state.range(0)), 100);
    std::vector<EntityHandle> out;
    // Room for more than the 1000 matches among 100000 entities, so collecting them never makes
    // the vector grow.
    out.reserve(4096);
    for (auto _ : state) {
        out.clear();
        s.query_into<Pawn, Eyes>(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_QueryRareCollect)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Insert then remove a marker on 10k of 100k entities.
void BM_InsertRemoveMarker(benchmark::State& state) {
    EntityStore s;
    fill(s, 100000, 100);
    std::vector<EntityHandle> targets;
    // The handles are gathered before the timed loop, so choosing the targets costs nothing there
    // and no marker is inserted while each() is running.
    s.each<Position>([&](EntityHandle h, Position&) {
        if (h.index % 10 == 0) targets.push_back(h);
    });
    for (auto _ : state) {
        // All targets get the marker before the first one loses it, so each iteration takes the
        // marker from none to all targets and back, and leaves the store ready for the next.
        for (EntityHandle h : targets) s.insert(h, Sleeping{});
        for (EntityHandle h : targets) s.remove<Sleeping>(h);
    }
    // Times two because an insert and a remove count as one item each: 10000 targets make 20000
    // items.
    state.SetItemsProcessed(state.iterations() * std::int64_t(targets.size()) * 2);
}
BENCHMARK(BM_InsertRemoveMarker)->Unit(benchmark::kMicrosecond);

void BM_GetComponent(benchmark::State& state) {
    EntityStore s;
    fill(s, 100000, 100);
    std::vector<EntityHandle> hs = s.query<Position>();
    std::size_t k = 0;
    for (auto _ : state) {
        const Position* p = s.get<Position>(hs[k]);
        benchmark::DoNotOptimize(p);
        // 7919 shares no factor with 100000, so the walk reaches every handle before repeating
        // one, and it jumps about instead of reading neighbours: 0, 7919, 15838, and after
        // thirteen steps 2947.
        k = (k + 7919) % hs.size();
    }
}
BENCHMARK(BM_GetComponent);

// Answers by writing through the pointer into the payload. A payload of another type is left
// alone, and an entity without Eyes leaves the caps as they were.
void sense_handler(GameWorld& w, EntityHandle e, Payload p) {
    auto* caps = p.get<SenseCaps>();
    if (!caps) return;
    if (const Eyes* eyes = w.store.get<Eyes>(e)) {
        caps->radius_tiles = eyes->radius_tiles;
        caps->has_eyes = true;
    }
}
// Asks for a type that the sense event does not carry, so in BM_EmitSenseCaps it costs just the
// call and the failed type check.
void other_handler(GameWorld&, EntityHandle, Payload p) {
    if (auto* d = p.get<GetJobOffersData>()) d->offers.clear();
}

// "gather_sense_caps" with three handlers, two of which ignore the payload.
void BM_EmitSenseCaps(benchmark::State& state) {
    Events ev;
    // Handlers are added before ev is moved into the world. The one that does the work sits
    // between two that do not.
    ev.add_handler(Event::GatherSenseCaps, "Other", &other_handler);
    ev.add_handler(Event::GatherSenseCaps, "Eyes", &sense_handler);
    ev.add_handler(Event::GatherSenseCaps, "Other", &other_handler);
    GameWorld w(Registry{}, std::move(ev), ChaCha12::from_seed_u64(1));
    EntityHandle pawn = w.store.spawn(Pawn{}, Eyes{50});
    for (auto _ : state) {
        // Fresh caps for each emit, so no result carries over from the previous iteration.
        SenseCaps caps;
        w.emit(Event::GatherSenseCaps, pawn, caps);
        benchmark::DoNotOptimize(caps.radius_tiles);
    }
}
BENCHMARK(BM_EmitSenseCaps);

// The world is empty and its seed fixed, so what is timed is making one id string and destroying
// it.
void BM_NewId(benchmark::State& state) {
    GameWorld w(Registry{}, Events{}, ChaCha12::from_seed_u64(1));
    for (auto _ : state) {
        std::string id = w.new_id();
        benchmark::DoNotOptimize(id.data());
    }
}
BENCHMARK(BM_NewId);

}  // namespace

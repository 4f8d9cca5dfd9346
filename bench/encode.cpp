// Encoding speed of the per-area state update: N colonist snapshots as Full deltas.
// Reports output bytes per second and heap allocations per encoding.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "serialized_entity.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"
#include "wire/msgpack_writer.hpp"

namespace {
// Running total of calls to the operator new below, which the benchmarks never reset: they read it
// before and after their loop and divide the difference by the iterations. It counts calls, not
// bytes, and a delete does not lower it. It is atomic because any thread may allocate.
std::atomic<std::uint64_t> g_allocations{0};
}

// Counts every allocation of the process; the pair below is malloc/free underneath.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Relaxed order is enough, as no other memory is published through this count.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here, while operator new must
    // return a usable pointer even for size zero; hence at least one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Must stay free() as long as operator new takes its memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

SerializedEntity colonist(int i) {
    SerializedEntity e;
    e.id = "0f8fad5b-d9cb-469f-a165-";
    // The offset keeps the suffix at twelve digits: i = 7 gives 100000000007, so every id is 24 +
    // 12 = 36 characters long and differs only by i.
    e.id += std::to_string(100000000000 + i);
    e.position = Position{i % 48, i % 36, "map_player_with_a_name"};
    e.render = Render{10 + static_cast<std::uint32_t>(i % 5), 1, 1, 1, 5};
    e.name = Name{"Ada Lovelace", "Ada", "Lovelace"};
    e.pawn = Pawn{87.25, "Working"};
    e.owner_id = "player_with_a_name";
    e.hunger = Hunger{12.5, 100.0};
    e.tiredness = Tiredness{40.125, 100.0};
    e.mood = Mood{55.0};
    e.inventory = Inventory{{"0f8fad5b-d9cb-469f-a165-70867728950e"}, 1};
    e.inventory_slots = {InventorySlotSnapshot{"0f8fad5b-d9cb-469f-a165-70867728950e", "berry", 3, 10, 1200}};
    e.entity_type = EntityType("colonist");
    e.work_preferences = WorkPreferences::make_default();
    e.skills = Skills{{{"Harvest", 120}, {"Chop", 30}, {"Mine", 0}, {"Haul", 900}, {"Construction", 4000}}};
    e.move_path = MovePath::from_single_area("map_player_with_a_name", {{1, 2}, {2, 2}, {3, 2}, {4, 3}, {5, 4}});
    e.vitality = Vitality{100.0, 100.0};
    e.combat_disposition = CombatDisposition::Brave;
    return e;
}

ServerMessage state_update(int n) {
    ServerMessage::StateUpdate u;
    u.area_id = "map_player_with_a_name";
    // The same i gives the same id, so the delta's id and its snapshot agree although colonist(i)
    // is built twice. The callers do this before their timed loop.
    for (int i = 0; i < n; ++i) u.events.push_back(EntityDelta{colonist(i).id, DeltaKind::Full{colonist(i)}});
    return u;
}

void BM_EncodeStateUpdate(benchmark::State& state) {
    const ServerMessage message = state_update(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    // Read only once the message is built, so that its own allocations stay out of the count.
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        auto out = encode_server_message(message);
        bytes += out.value().size();
        benchmark::DoNotOptimize(out.value().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // An average over the whole run: 3000 counted allocations in 1000 iterations are reported as
    // 3.
    state.counters["allocs_per_msg"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EncodeStateUpdate)->Arg(1)->Arg(10)->Arg(200)->Arg(1000);

// Into a reused buffer: after the first run the buffer has room, so nothing is allocated.
void BM_EncodeStateUpdateInto(benchmark::State& state) {
    const ServerMessage message = state_update(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> out;
    std::size_t bytes = 0;
    // This untimed run grows the buffer to the size of the message. The message is const, so later
    // runs need the same room, and the count starts only afterwards.
    encode_server_message_into(message, out);
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        // clear() drops the bytes but keeps the capacity, which is what the reuse depends on.
        out.clear();
        encode_server_message_into(message, out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["allocs_per_msg"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EncodeStateUpdateInto)->Arg(1)->Arg(10)->Arg(200)->Arg(1000);

// The broadcast's pattern: each delta appended to its area's buffer by a writer of its own. The
// time per delta must not grow with the number of deltas already in the buffer.
void BM_AppendDeltasOneWriterEach(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<EntityDelta> deltas;
    for (int i = 0; i < n; ++i) deltas.push_back(EntityDelta{colonist(i).id, DeltaKind::Full{colonist(i)}});
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new buffer for each iteration, so its growth from empty is part of the measured time,
        // unlike in BM_EncodeStateUpdateInto.
        std::vector<std::uint8_t> body;
        for (const EntityDelta& delta : deltas) {
            wire::MsgpackWriter w(body);
            wire::write(w, delta);
        }
        bytes += body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Items are deltas, so a rate that stays level from 1 to 4000 deltas means a steady time per
    // delta.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendDeltasOneWriterEach)->Arg(1)->Arg(10)->Arg(200)->Arg(1000)->Arg(4000);

// The counterpart to the large updates: a message with a single number, for which only the time is
// reported.
void BM_EncodeWorldClock(benchmark::State& state) {
    const ServerMessage message = ServerMessage::WorldClock{4000};
    for (auto _ : state) {
        auto out = encode_server_message(message);
        benchmark::DoNotOptimize(out.value().data());
    }
}
BENCHMARK(BM_EncodeWorldClock);

}  // namespace

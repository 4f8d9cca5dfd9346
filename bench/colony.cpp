// The whole tick pipeline (systems::run_systems) on worlds of 1, 10, 100, 500, 1000 and 2000 generated
// islands, 2000 being the most the world holds (world::init::init_island with the bundled data and every
// handler registered), each with its 3 colonists at work: ten of its trees designated for chopping, a
// stockpile and a haul zone over the island for the logs and whatever else lies about, and a workbench
// blueprint to build from them. Needs rise as they do in the game, so colonists also eat, sleep and
// wander.
//
// Before measuring, the world runs kWarmUpTicks ticks, long enough for every colonist to have gone
// through several jobs (a chopped tree, a few hauls, wandering in between). Then each iteration is one
// tick, tick numbers counting on, so the gated steps (faction every 20, zones and decay every 10, growth
// every 100) weigh in as they do in play.
//
//   BM_Colony/<islands>: one tick. Counters: mean_ms and p99_ms of the measured ticks, jobs_run (jobs
//                        taken per colonist during warm-up and measurement), and the mean milliseconds
//                        per tick of each step that takes at least 0.01 ms, under its label.
//   BM_ColonySubscribed/<islands>: the same with one connection subscribed to each island, as every
//                        player is in the real server: the broadcast also queues each island's update.
//                        The queues are emptied between the timed ticks (the writers' part).
//
// In BM_Colony no client is connected, so the broadcast step writes the changed entities' views but
// queues nothing; log lines are captured in memory (and dropped between ticks) instead of being
// written to standard error.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bundled_world.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "systems/state.hpp"
#include "components.hpp"
#include "connections/connection_manager.hpp"
#include "events/events.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "systems/systems.hpp"
#include "systems/timings.hpp"
#include "utils/huge_pages.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/construction.hpp"
#include "world/event_payloads.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/init.hpp"
#include "world/actions.hpp"

namespace {

constexpr std::uint64_t kWarmUpTicks = 1500;
constexpr std::uint32_t kTreesPerIsland = 10;

// Counts the jobs colonists take: every "active_task_started" of a Job in state 1 is a job's first task
// (state 0 planned it), close enough for a check that the colony is busy.
std::uint64_t g_jobs_started = 0;
void count_job_start(GameWorld& w, EntityHandle pawn, Payload p) {
    if (!p.get<ActiveTaskStartedData>()) return;
    const Job* job = w.store.get<Job>(pawn);
    if (job && job->state <= 1) ++g_jobs_started;
}

bool free_square(const GameWorld& w, const std::string& area, std::int32_t x, std::int32_t y, std::int32_t side) {
    for (std::int32_t j = 0; j < side; ++j) {
        for (std::int32_t i = 0; i < side; ++i) {
            if (w.cartographer().is_blocking(area, x + i, y + j)) return false;
            if (w.areas().tile_occupied(area, x + i, y + j)) return false;
        }
    }
    return true;
}

// The free square of the side nearest to (x, y).
TilePos near_free_square(const GameWorld& w, const std::string& area, TilePos at, std::int32_t side) {
    for (std::int32_t r = 0; r < 40; ++r)
        for (std::int32_t dy = -r; dy <= r; ++dy)
            for (std::int32_t dx = -r; dx <= r; ++dx)
                if (free_square(w, area, at.first + dx, at.second + dy, side)) return {at.first + dx, at.second + dy};
    return at;
}

struct ColonyWorld {
    GameWorld w;
    ConnectionManager cm;
    systems::State pipeline;
    std::uint64_t tick = 0;
    std::size_t colonists = 0;
    logging::Capture log;

    std::vector<OutboundReceiver> subscribers;

    ColonyWorld(int islands, bool subscribed) : w(bundled_registry(), handlers(), ChaCha12::from_seed_u64(17)) {
        for (int i = 0; i < islands; ++i) {
            const std::string area = add_island(fmt::format("p{}", i));
            // As the server does between the ticks its players embark in: what the island grew the
            // heap by is marked before the next one is built in it.
            utils::huge_pages::advise_heap();
            if (!subscribed) continue;
            auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
            const auto conn = static_cast<std::uint64_t>(i);
            cm.register_connection(conn, std::move(tx));
            cm.join_room(conn, area);
            subscribers.push_back(std::move(rx));
        }
        colonists = w.store.count<Pawn>();
    }

    // What the connections' writers take off their queues.
    void drain() {
        OutboundItem item;
        for (OutboundReceiver& rx : subscribers) {
            while (rx.try_receive(item) == RecvStatus::Item) benchmark::DoNotOptimize(item);
        }
        item = ServerMessage{};
    }

    static Events handlers() {
        Events events = all_events();
        events.add_handler(Event::ActiveTaskStarted, "Bench", &count_job_start);
        return events;
    }

    std::string add_island(const std::string& owner) {
        const EntityHandle faction = world::faction::find_or_create_faction(w, owner, owner);
        const std::string area = world::init::init_island(w, faction, owner, owner, three_colonists());
        EntityHandle first{};
        w.store.each<Pawn, Owner>([&](EntityHandle e, const Pawn&, const Owner& o) {
            if (o.id == owner && first == EntityHandle{}) first = e;
        });
        const Position home = *w.store.get<Position>(first);
        std::vector<std::pair<std::int64_t, EntityHandle>> trees;
        for (EntityHandle e : (*w.areas().members(area))) {
            const Position* p = w.store.get<Position>(e);
            if (!w.store.has<Choppable>(e) || !p) continue;
            const std::int64_t dx = p->x - home.x, dy = p->y - home.y;
            trees.emplace_back(dx * dx + dy * dy, e);
        }
        std::sort(trees.begin(), trees.end());
        for (std::size_t i = 0; i < trees.size() && i < kTreesPerIsland; ++i) {
            w.insert(trees[i].second, Designated{DesignationKind::Chop, owner});
        }
        const TilePos store = near_free_square(w, area, {home.x, home.y}, 3);
        world::actions::create_zone(w, owner, area, store.first, store.second, 3, 3, ZoneType::Stockpile, false);
        const Carte* map = w.cartographer().get_map(area);
        world::actions::create_zone(w, owner, area, 0, 0, map->width, map->height, ZoneType::Haul, false);
        const TilePos site = near_free_square(w, area, {home.x + 4, home.y + 4}, 2);
        (void)world::construction::create_construction(w, owner, area, "Workbench", site.first, site.second, std::nullopt);
        return area;
    }

    void step() {
        w.current_tick = ++tick;
        systems::run_systems(w, cm, pipeline, tick);
        log.clear();
        drain();
    }
};

ColonyWorld& warm_world(int islands, bool subscribed) {
    static std::map<std::pair<int, bool>, std::unique_ptr<ColonyWorld>> worlds;
    auto& slot = worlds[{islands, subscribed}];
    if (!slot) {
        // The heap as the server's start-up leaves it: large blocks mapped on their own from the same
        // size, the rest marked for huge pages before the world is built in it.
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(base::limits::kMmapThresholdBytes));
        utils::huge_pages::advise_heap();
        g_jobs_started = 0;
        slot = std::make_unique<ColonyWorld>(islands, subscribed);
        for (std::uint64_t i = 0; i < kWarmUpTicks; ++i) slot->step();
    }
    return *slot;
}

systems::SystemTimings step_totals(const ColonyWorld& c) { return c.pipeline.timings.timings; }

void run_colony(benchmark::State& state, bool subscribed) {
    ColonyWorld& c = warm_world(static_cast<int>(state.range(0)), subscribed);
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(state.max_iterations));
    // Per step, the nanoseconds of the measured ticks whose statistics window did not close.
    std::vector<double> step_ns(systems::step_labels().size(), 0.0);
    std::size_t step_ticks = 0;
    for (auto _ : state) {
        const systems::SystemTimings before = step_totals(c);
        const auto start = std::chrono::steady_clock::now();
        c.w.current_tick = ++c.tick;
        systems::run_systems(c.w, c.cm, c.pipeline, c.tick);
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        state.PauseTiming();
        const systems::SystemTimings after = step_totals(c);
        if (after.ticks == before.ticks + 1) {
            ++step_ticks;
            const auto& labels = systems::step_labels();
            for (std::size_t i = 0; i < labels.size(); ++i) {
                step_ns[i] += static_cast<double>(after.*labels[i].field - before.*labels[i].field);
            }
        }
        c.log.clear();
        c.drain();
        utils::huge_pages::advise_heap();
        state.ResumeTiming();
    }
    const auto& labels = systems::step_labels();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const double mean = step_ticks ? step_ns[i] / static_cast<double>(step_ticks) / 1e6 : 0.0;
        if (mean >= 0.01) state.counters[std::string(labels[i].label)] = mean;
    }
    std::sort(ms.begin(), ms.end());
    double total = 0;
    for (double v : ms) total += v;
    state.counters["mean_ms"] = ms.empty() ? 0.0 : total / static_cast<double>(ms.size());
    state.counters["p99_ms"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["colonists"] = static_cast<double>(c.colonists);
    state.counters["jobs_run"] = static_cast<double>(g_jobs_started) / static_cast<double>(c.colonists);
}

void BM_Colony(benchmark::State& state) { run_colony(state, false); }
BENCHMARK(BM_Colony)->Arg(1)->Arg(10)->Arg(100)->Arg(500)->Arg(1000)->Arg(2000)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_ColonySubscribed(benchmark::State& state) { run_colony(state, true); }
BENCHMARK(BM_ColonySubscribed)->Arg(100)->Arg(1000)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

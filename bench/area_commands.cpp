// The game loop's cost of the commands whose work could grow with the whole world rather than with
// what they answer about: FetchAreaState of one island, and GetDebugWorldMeta. Worlds of 1, 10, 100
// and 500 players, each embarked as a client does it (Connect, InitializeNewPlayer with three
// colonists, GoToArea), so every player has an island, a connection and a room.
//
//   BM_FetchAreaState/<players>:     one island's AreaState, built through commands::process_message.
//   BM_GetDebugWorldMeta/<players>:  the whole debug snapshot, also through process_message.
//
// The replies are taken out of the requester's queue outside the timed part (the writer task does
// that, not the game loop). Uses the bundled data directory (the "data" link beside the binary).
//
// The allocator is told to keep what it has: a small world's heap would otherwise hand its top back
// to the system after every reply and fault it in again for the next, which a running server, whose
// heap is large, never does; the small sizes then measured page faults rather than the command.

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/metrics.hpp"
#include "bundled_world.hpp"
#include "commands/save.hpp"
#include "client_messages.hpp"
#include "commands/commands.hpp"
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "world/core/game_world.hpp"
#include "world/actions.hpp"
#include "world/area_walks.hpp"

namespace {

struct PlayersWorld {
    logging::Capture quiet;  // the commands' own lines
    std::unique_ptr<GameWorld> world;
    ConnectionManager conns;
    base::metrics::MetricsState metrics;
    commands::SaveService saves{commands::no_save_folder()};
    std::vector<OutboundReceiver> receivers;
    std::string first_area;

    explicit PlayersWorld(int players) {
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_TOP_PAD, 64 << 20);
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        world = std::make_unique<GameWorld>(bundled_registry(), all_events(), ChaCha12::from_seed_u64(7));
        for (int p = 0; p < players; ++p) {
            const auto conn = static_cast<std::uint64_t>(p);
            auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
            conns.register_connection(conn, std::move(tx));
            receivers.push_back(std::move(rx));
            const std::string name = fmt::format("player{}", p);
            run(conn, ClientMessage::Connect{name});
            run(conn, ClientMessage::InitializeNewPlayer{"", chosen_colonists()});
            const std::string area = world::actions::find_player_area(*world, name).value_or("");
            run(conn, ClientMessage::GoToArea{area});
            if (p == 0) first_area = area;
            drain(conn);
        }
        quiet.clear();
    }

    static std::vector<ColonistSetup> chosen_colonists() {
        return {{"Ash", "Beaucart", 10, 1}, {"Rowan", "Larivoix", 11, 2}, {"Sage", "Trenoux", 12, 3}};
    }

    void run(std::uint64_t conn, ClientMessage::Value message) {
        commands::process_message(conn, ClientMessage{std::move(message)}, *world, conns, saves, metrics);
    }

    // Empties the connection's queue; gives how many replies were in it.
    std::size_t drain(std::uint64_t conn) {
        OutboundItem item;
        std::size_t n = 0;
        while (receivers[conn].try_receive(item) == RecvStatus::Item) ++n;
        return n;
    }
};

PlayersWorld& world_of(int players) { return kept_world<PlayersWorld>(players); }

template <class Message>
void time_command(benchmark::State& state, Message message) {
    PlayersWorld& w = world_of(static_cast<int>(state.range(0)));
    const ClientMessage request{std::move(message)};
    for (auto _ : state) {
        commands::process_message(0, request, *w.world, w.conns, w.saves, w.metrics);
        state.PauseTiming();
        if (w.drain(0) != 1) state.SkipWithError("no reply");
        w.quiet.clear();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(w.world->store.size());
}

void BM_FetchAreaState(benchmark::State& state) {
    PlayersWorld& w = world_of(static_cast<int>(state.range(0)));
    time_command(state, ClientMessage::FetchAreaState{w.first_area});
    const std::size_t area_entities = world::area_walks::entities_in_area(*w.world, w.first_area).size();
    state.counters["area_entities"] = static_cast<double>(area_entities);
}

void BM_GetDebugWorldMeta(benchmark::State& state) { time_command(state, ClientMessage::GetDebugWorldMeta{}); }

// Size by size, both commands on the same world, so that every world is built once.
const bool registered = [] {
    for (int players : {1, 10, 100, 500}) {
        benchmark::RegisterBenchmark("BM_FetchAreaState", &BM_FetchAreaState)
            ->Arg(players)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_GetDebugWorldMeta", &BM_GetDebugWorldMeta)
            ->Arg(players)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace

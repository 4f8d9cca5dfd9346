/*
 * Runs the system pipeline through systems::run_systems, one call per tick, and checks what comes
 * out of it: the time added per step, messages queued for connections, log lines and published
 * metrics. The fixture owns the world, the connections and the State that carries totals from call
 * to call. SetUp replaces the State's clock before the first call, so step times are exact numbers
 * and not real durations. Totals build up over 200 calls and are then logged, published and set
 * back to zero, so a test that counts calls needs a fresh State.
 */
#include "registry/registry.hpp"
#include "systems/systems.hpp"

#include "base/metrics.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "systems/broadcast.hpp"
#include "systems/state.hpp"
#include "systems/timings.hpp"
#include "world/core/game_world.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using systems::Nanos;
using systems::SystemTimings;

// Every reading is 1000 ns after the previous one, so each timed step adds exactly 1000 ns.
std::chrono::steady_clock::time_point stepping_clock() {
    // The count carries on from test to test and is shared by the pipelines that use this clock.
    // Only differences between readings matter, so its starting point does not.
    static std::int64_t now = 0;
    now += 1000;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now));
}

struct Pipeline : ::testing::Test {
    // The seed is fixed, so each run draws the same random numbers.
    GameWorld world{Registry{}, Events{}, ChaCha12::from_seed_u64(11)};
    ConnectionManager conns;
    // Held by pointer, so the references handed out by connect stay valid when a later connect
    // makes the vector grow.
    std::vector<std::unique_ptr<OutboundReceiver>> receivers;
    logging::Capture capture;

    systems::State pipeline;

    void SetUp() override {
        pipeline.timings.clock = &stepping_clock;
        systems::broadcast::take_window(pipeline.broadcast.stats);
    }
    // Returns a copy, so a snapshot taken before a call stays as it was while the call adds to the
    // live totals.
    SystemTimings read_timings() const { return pipeline.timings.timings; }

    // The sending end goes to the manager and the receiving end stays with the fixture. The
    // connection is registered but not yet in a room; tests that expect state updates also call
    // join_room.
    OutboundReceiver& connect(std::uint64_t id) {
        auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        conns.register_connection(id, std::move(tx));
        receivers.push_back(std::make_unique<OutboundReceiver>(std::move(rx)));
        return *receivers.back();
    }
    // Takes what is queued at this moment and stops at the first status other than Item. The items
    // leave the queue, so a second drain returns only what arrived in between.
    static std::vector<OutboundItem> drain(OutboundReceiver& rx) {
        std::vector<OutboundItem> out;
        OutboundItem item;
        while (rx.try_receive(item) == RecvStatus::Item) out.push_back(std::move(item));
        return out;
    }
    const base::metrics::MetricsState& metrics_state() const { return pipeline.metrics; }
};

struct TickCase {
    std::uint64_t tick;
    std::set<std::string> skipped;  // steps that must add nothing on this tick
};

TEST_F(Pipeline, GatedStepsRunOnlyOnTheirTicksAndEveryOtherStepAlways) {
    // Tick 19 is a multiple of neither 10, 20 nor 100, so all five gated steps stay off. Tick 50
    // is a multiple of 10 alone, which lets the zone steps run but not faction or growth.
    const std::set<std::string> gated_off_all = {"faction", "growth", "harvest_z", "haul_z", "forestry_z"};
    const TickCase cases[] = {
        {0, {}},
        {19, gated_off_all},
        {20, {"growth"}},
        {50, {"faction", "growth"}},
        {100, {}},
        {101, gated_off_all},
        {1400, {}},
    };
    for (const auto& c : cases) {
        // Totals grow from case to case, so each case compares copies from before and after its
        // own call. Seven calls stay below the 200 that would reset the totals.
        const SystemTimings before = read_timings();
        systems::run_systems(world, conns, pipeline, c.tick);
        const SystemTimings after = read_timings();
        for (const auto& step : systems::step_labels()) {
            // step.field is a pointer to a member of SystemTimings, so one loop reads the total of
            // each step in the table.
            const Nanos added = after.*step.field - before.*step.field;
            const bool skipped = c.skipped.contains(std::string(step.label));
            EXPECT_EQ(added, skipped ? Nanos{0} : Nanos{1000}) << "tick " << c.tick << " step " << step.label;
        }
        EXPECT_EQ(after.ticks, before.ticks + 1);
    }
}

TEST_F(Pipeline, WorldClockGoesToEveryRegisteredConnectionOnMultiplesOf200) {
    auto& subscribed = connect(1);
    auto& idle = connect(2);
    conns.join_room(1, "map_a");
    // Ticks 1, 199 and 201 are neighbours of the clock ticks and must send no clock. The jumps are
    // harmless because the gate looks at the tick number, not at how many calls were made.
    for (std::uint64_t tick : {0u, 1u, 199u, 200u, 201u, 400u}) systems::run_systems(world, conns, pipeline, tick);
    for (auto* rx : {&subscribed, &idle}) {
        std::vector<std::uint64_t> clocks;
        for (auto& item : drain(*rx)) {
            const auto* m = std::get_if<ServerMessage>(&item);
            ASSERT_NE(m, nullptr);
            // No entity was spawned, so the room has no update to send and a clock is the only
            // message allowed. These assertions also end the test before a null result could be
            // dereferenced.
            ASSERT_TRUE(m->holds<ServerMessage::WorldClock>());
            clocks.push_back(m->get_if<ServerMessage::WorldClock>()->tick);
        }
        EXPECT_EQ(clocks, (std::vector<std::uint64_t>{0, 200, 400}));
    }
}

TEST_F(Pipeline, WithoutConnectionsTheClockTickSendsNothingAndTheCallIsCounted) {
    systems::run_systems(world, conns, pipeline, 0);
    EXPECT_EQ(read_timings().ticks, 1u);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(Pipeline, StateUpdatesOfAClockTickArriveBeforeTheClock) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    world.spawn_raw(Position{1, 1, "map_a"}, Render{});
    // 600 is a multiple of 200, so this single call produces both the update for the spawned
    // entity and the clock.
    systems::run_systems(world, conns, pipeline, 600);
    auto items = drain(rx);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<SharedBytes>(items[0]));
    ASSERT_TRUE(std::holds_alternative<ServerMessage>(items[1]));
    EXPECT_TRUE(std::get<ServerMessage>(items[1]).holds<ServerMessage::WorldClock>());
}

TEST_F(Pipeline, WindowClosesOnThe200thCallNotOnATickNumber) {
    // A world loaded at tick 1234: the first window closes on the call for tick 1433.
    pipeline.metrics.acc_total_ms = 398.0;
    pipeline.metrics.acc_max_ms = 7.5;
    pipeline.metrics.acc_ticks = 199;
    pipeline.metrics.acc_over_budget = 3;
    // Ticks 1234 to 1432 make 199 calls. Tick 1400, a multiple of 200, is among them and still
    // must not close the window.
    for (std::uint64_t tick = 1234; tick < 1433; ++tick) systems::run_systems(world, conns, pipeline, tick);
    EXPECT_TRUE(capture.lines().empty());
    systems::run_systems(world, conns, pipeline, 1433);

    // In ticks 1234..1433 faction ran 10 times, growth twice, each zone step 20 times; the other
    // steps ran on all 200 calls. Each run adds 1000 ns.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "[tick 1433] systems ms/200t eat_cd=0.20 ambient=0.20 faction=0.01 job=0.20 pawn_act=0.20 "
                  "needs=0.20 blue=0.20 craft=0.20 decay=0.20 growth=0.00 hz=0.02 hl=0.02 fz=0.02 bcast=0.20",
                  "[tick 1433] bcast/200t ticks_with_deltas=0 areas=0 sends=0 serialize_calls=0 payload_bytes=0"}));

    const auto& state = metrics_state();
    const auto& perf = state.perf;
    ASSERT_EQ(perf.systems_ms_per_tick.size(), 14u);
    for (const auto& step : systems::step_labels()) {
        EXPECT_TRUE(perf.systems_ms_per_tick.contains(std::string(step.label))) << step.label;
    }
    // A step's time is spread over all 200 calls, not over its own runs: 10 runs of 1000 ns are
    // 10000 ns, and divided by 200 that is 50 ns or 0.00005 ms. The log line rounds growth to
    // 0.00, while the published figure keeps its value.
    EXPECT_DOUBLE_EQ(perf.systems_ms_per_tick.at("faction"), 10 * 1000.0 / 200 / 1e6);
    EXPECT_DOUBLE_EQ(perf.systems_ms_per_tick.at("growth"), 2 * 1000.0 / 200 / 1e6);
    EXPECT_DOUBLE_EQ(perf.systems_ms_per_tick.at("haul_z"), 20 * 1000.0 / 200 / 1e6);
    EXPECT_DOUBLE_EQ(perf.systems_ms_per_tick.at("ambient"), 200 * 1000.0 / 200 / 1e6);
    EXPECT_EQ(perf.tick_budget_ms, 50u);
    EXPECT_EQ(perf.window_ticks, 200u);
    // The wall time is divided by acc_ticks: 398.0 / 199 = 2.0. Dividing by the window's 200 calls
    // would give 1.99.
    EXPECT_DOUBLE_EQ(perf.tick_wall_avg_ms, 2.0);
    EXPECT_DOUBLE_EQ(perf.tick_wall_max_ms, 7.5);
    EXPECT_EQ(perf.tick_over_budget_count, 3u);
    // Publishing empties the accumulators, so the next average does not include this window.
    EXPECT_EQ(state.acc_ticks, 0u);
    EXPECT_EQ(state.acc_total_ms, 0.0);

    // The window starts again from zero.
    const SystemTimings after = read_timings();
    EXPECT_EQ(after.ticks, 0u);
    EXPECT_EQ(after.eat_cd, Nanos{0});
}

TEST_F(Pipeline, EachStateCountsItsOwnWindow) {
    // Two pipelines side by side (two worlds, say) do not close each other's windows.
    GameWorld other{Registry{}, Events{}, ChaCha12::from_seed_u64(12)};
    systems::State other_pipeline;
    other_pipeline.timings.clock = &stepping_clock;
    // 199 calls here and 150 below make 349, so a call counter shared by both States would have
    // closed a window before the checks.
    for (std::uint64_t tick = 1; tick < 200; ++tick) systems::run_systems(world, conns, pipeline, tick);
    for (std::uint64_t tick = 1; tick <= 150; ++tick) systems::run_systems(other, conns, other_pipeline, tick);
    EXPECT_EQ(read_timings().ticks, 199u);
    EXPECT_EQ(other_pipeline.timings.timings.ticks, 150u);
    EXPECT_EQ(read_timings().eat_cd, Nanos{199 * 1000});
    EXPECT_TRUE(capture.lines().empty());
    systems::run_systems(world, conns, pipeline, 200);
    EXPECT_TRUE(capture.contains("[tick 200] systems ms/200t eat_cd=0.20 ambient=0.20"));
    EXPECT_EQ(read_timings().ticks, 0u);
    EXPECT_EQ(other_pipeline.timings.timings.ticks, 150u);
}

TEST_F(Pipeline, PublishedBroadcastFiguresLagOneWindow) {
    auto& rx = connect(1);
    conns.join_room(1, "map_a");
    world.spawn_raw(Position{1, 1, "map_a"}, Render{});
    for (std::uint64_t tick = 1; tick <= 200; ++tick) systems::run_systems(world, conns, pipeline, tick);
    const auto first = drain(rx);
    ASSERT_EQ(first.size(), 2u);  // the spawn's update, then the clock of tick 200
    // Measured from the payload that arrived, so the test does not depend on the size of the
    // serialized form.
    const double bytes = static_cast<double>(std::get<SharedBytes>(first[0])->size());

    // First publication: the broadcast figures are still zero; the first window's are staged.
    const auto& state = metrics_state();
    EXPECT_EQ(state.perf.broadcast_sends_per_tick, 0.0);
    EXPECT_EQ(state.perf.broadcast_payload_bytes_per_tick, 0.0);
    EXPECT_DOUBLE_EQ(state.staged_broadcast[0], 1.0 / 200);
    EXPECT_DOUBLE_EQ(state.staged_broadcast[1], 1.0 / 200);
    EXPECT_DOUBLE_EQ(state.staged_broadcast[2], 1.0 / 200);
    EXPECT_DOUBLE_EQ(state.staged_broadcast[3], 1.0 / 200);
    EXPECT_DOUBLE_EQ(state.staged_broadcast[4], bytes / 200);
    EXPECT_TRUE(capture.contains(fmt::format(
        "[tick 200] bcast/200t ticks_with_deltas=1 areas=1 sends=1 serialize_calls=1 payload_bytes={}",
        static_cast<std::uint64_t>(bytes))));

    // Second publication: the first window's averages, although this window had no changes.
    for (std::uint64_t tick = 201; tick <= 400; ++tick) systems::run_systems(world, conns, pipeline, tick);
    // state is a reference to the live metrics, so it now shows the second publication.
    EXPECT_DOUBLE_EQ(state.perf.broadcast_ticks_with_deltas_per_tick, 1.0 / 200);
    EXPECT_DOUBLE_EQ(state.perf.broadcast_areas_per_tick, 1.0 / 200);
    EXPECT_DOUBLE_EQ(state.perf.broadcast_sends_per_tick, 1.0 / 200);
    EXPECT_DOUBLE_EQ(state.perf.broadcast_serialize_calls_per_tick, 1.0 / 200);
    EXPECT_DOUBLE_EQ(state.perf.broadcast_payload_bytes_per_tick, bytes / 200);
    // The quiet second window has replaced the first one in the staged figures.
    EXPECT_EQ(state.staged_broadcast[2], 0.0);
}

}  // namespace

/*
 * Checks how tick times, process samples and broadcast totals become the published figures in
 * MetricsState::perf. record_tick adds to the acc_ fields; publish_window turns them into
 * averages, clears them and takes a fresh process sample. Broadcast totals take another path:
 * stage_broadcast keeps them aside until the next publish_window, so they appear one publication
 * later.
 */
#include "base/metrics.hpp"

#include <gtest/gtest.h>

namespace {

// Feeds tick lists through record_tick and compares the raw accumulators. For 20, 70.5 and 30 the
// total is 120.5 and the maximum 70.5, with one tick over the budget of 50; the comparison is
// strict, so 50.000001 counts and 50 does not.
TEST(Metrics, RecordTickAccumulatesTheWindow) {
    struct Case {
        std::vector<double> ticks;
        double total, max;
        std::uint64_t count;
        std::uint32_t over;
    };
    const std::vector<Case> cases = {
        {{}, 0.0, 0.0, 0, 0},
        {{20.0, 70.5, 30.0}, 120.5, 70.5, 3, 1},
        {{50.0}, 50.0, 50.0, 1, 0},           // exactly the budget is not over it
        {{50.000001, 49.9}, 99.900001, 50.000001, 2, 1},
        {{0.0, 0.0}, 0.0, 0.0, 2, 0},
    };
    for (const auto& c : cases) {
        // A fresh state per row, since the accumulators are only cleared by a publication.
        base::metrics::MetricsState s;
        for (double ms : c.ticks) base::metrics::record_tick(s, ms);
        EXPECT_DOUBLE_EQ(s.acc_total_ms, c.total);
        EXPECT_DOUBLE_EQ(s.acc_max_ms, c.max);
        EXPECT_EQ(s.acc_ticks, c.count);
        EXPECT_EQ(s.acc_over_budget, c.over);
    }
}

// The budget of 50 is already set in a default state, so a reader gets a usable figure before the
// first publication.
TEST(Metrics, InitialStateIsWhatTheDebugQuerySeesBeforeAnyWindow) {
    base::metrics::MetricsState s;
    EXPECT_EQ(s.perf.tick_budget_ms, 50u);
    EXPECT_EQ(s.perf.window_ticks, 0u);
    EXPECT_TRUE(s.perf.systems_ms_per_tick.empty());
    EXPECT_EQ(s.perf.tick_wall_avg_ms, 0.0);
    EXPECT_EQ(s.perf.broadcast_payload_bytes_per_tick, 0.0);
}

// The divisor is 1048576, not a million: 1572864 / 1048576 = 1.5.
TEST(Metrics, MemoryIsBytesOverOneMebibyte) {
    EXPECT_DOUBLE_EQ(base::metrics::bytes_to_mib(268435456), 256.0);
    EXPECT_DOUBLE_EQ(base::metrics::bytes_to_mib(1572864), 1.5);
    EXPECT_DOUBLE_EQ(base::metrics::bytes_to_mib(0), 0.0);
}

TEST(Metrics, ApplySampleWritesBothCopiesAndAMissingSampleChangesNothing) {
    base::metrics::MetricsState s;
    // 12.5 is exact as a float, so widening it to double loses nothing in the comparisons below.
    base::metrics::apply_sample(s, base::proc_sampler::Sample{12.5f, 268435456});
    EXPECT_DOUBLE_EQ(s.perf.process_cpu_percent, 12.5);
    EXPECT_DOUBLE_EQ(s.sampled_cpu_percent, 12.5);
    EXPECT_DOUBLE_EQ(s.perf.process_memory_mb, 256.0);
    EXPECT_DOUBLE_EQ(s.sampled_memory_mb, 256.0);
    base::metrics::apply_sample(s, std::nullopt);
    EXPECT_DOUBLE_EQ(s.perf.process_memory_mb, 256.0);
}

// Two windows: the tick figures are those of the window just closed, the broadcast figures lag one
// window (zero after the first publication), the process figures of the publication are the
// previous sample until the fresh one replaces them.
TEST(Metrics, WindowPublicationAndTheBroadcastLag) {
    base::metrics::MetricsState s;
    for (int i = 0; i < 199; ++i) base::metrics::record_tick(s, i == 10 ? 80.0 : 10.0);
    // The window is said to span 200 ticks although 199 were recorded, which keeps the two
    // divisors apart.
    base::metrics::publish_window(s, {{"job", 0.25}, {"bcast", 0.5}}, 200);
    EXPECT_EQ(s.perf.window_ticks, 200u);
    EXPECT_EQ(s.perf.tick_budget_ms, 50u);
    // Wall time is averaged over the recorded ticks: (1980 + 80) / 199, about 10.35. Dividing by
    // the window's 200 would fail here.
    EXPECT_DOUBLE_EQ(s.perf.tick_wall_avg_ms, (198 * 10.0 + 80.0) / 199);
    EXPECT_DOUBLE_EQ(s.perf.tick_wall_max_ms, 80.0);
    EXPECT_EQ(s.perf.tick_over_budget_count, 1u);
    EXPECT_EQ(s.perf.systems_ms_per_tick.size(), 2u);
    EXPECT_DOUBLE_EQ(s.perf.systems_ms_per_tick.at("bcast"), 0.5);
    EXPECT_EQ(s.perf.broadcast_sends_per_tick, 0.0);
    // Publishing clears the accumulators; otherwise the 80 ms tick would show up in the next
    // window's maximum and count too.
    EXPECT_EQ(s.acc_ticks, 0u);
    EXPECT_EQ(s.acc_total_ms, 0.0);
    EXPECT_EQ(s.acc_max_ms, 0.0);
    EXPECT_EQ(s.acc_over_budget, 0u);
    // The fresh sample of the publication: this test process has some resident memory.
    EXPECT_GT(s.perf.process_memory_mb, 0.0);
    // Exact equality holds because one sample is written to both places.
    EXPECT_EQ(s.perf.process_memory_mb, s.sampled_memory_mb);

    // Totals for a window, divided by its 200 ticks once published: 200, 400, 600, 400 and 20000
    // become 1, 2, 3, 2 and 100 below.
    base::metrics::stage_broadcast(s, {200.0, 400.0, 600.0, 400.0, 20000.0});
    EXPECT_EQ(s.perf.broadcast_sends_per_tick, 0.0);  // staged, not yet published

    base::metrics::publish_window(s, {{"job", 1.0}}, 200);  // an empty window
    EXPECT_DOUBLE_EQ(s.perf.tick_wall_avg_ms, 0.0);   // 0 / max(0, 1)
    EXPECT_EQ(s.perf.systems_ms_per_tick.size(), 1u); // the old map is replaced, not merged
    EXPECT_DOUBLE_EQ(s.perf.broadcast_ticks_with_deltas_per_tick, 1.0);
    EXPECT_DOUBLE_EQ(s.perf.broadcast_areas_per_tick, 2.0);
    EXPECT_DOUBLE_EQ(s.perf.broadcast_sends_per_tick, 3.0);
    EXPECT_DOUBLE_EQ(s.perf.broadcast_serialize_calls_per_tick, 2.0);
    EXPECT_DOUBLE_EQ(s.perf.broadcast_payload_bytes_per_tick, 100.0);
}

TEST(Metrics, ASampleReadsTheProcessIntoTheFigures) {
    base::metrics::MetricsState state;
    // The readings come from the running process, so only their sign and the agreement of the two
    // copies can be checked.
    base::metrics::sample_process(state);
    EXPECT_GT(state.sampled_memory_mb, 0.0);
    EXPECT_DOUBLE_EQ(state.perf.process_memory_mb, state.sampled_memory_mb);
}

}  // namespace

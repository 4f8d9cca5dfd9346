/*
 * Accumulates tick timings in a MetricsState and turns them into the averages and counts of its
 * published `perf`. Ticks go through record_tick until publish_window copies the accumulators out
 * and zeroes them. Broadcast figures travel one step behind: stage_broadcast parks them until the
 * next publish_window reads them.
 */
#include "base/metrics.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace base::metrics {

double bytes_to_mib(std::uint64_t bytes) { return static_cast<double>(bytes) * (1.0 / 1048576.0); }

void record_tick(MetricsState& state, double ms) {
    state.acc_total_ms += ms;
    if (ms > state.acc_max_ms) state.acc_max_ms = ms;
    if (ms > static_cast<double>(kTickBudgetMs)) ++state.acc_over_budget;
    ++state.acc_ticks;
}

void publish_window(MetricsState& state, std::unordered_map<std::string, double> systems_ms_per_tick,
                    std::uint64_t window_ticks) {
    DebugServerPerf& p = state.perf;
    p.systems_ms_per_tick = std::move(systems_ms_per_tick);
    p.tick_budget_ms = kTickBudgetMs;
    p.window_ticks = window_ticks;
    // Divides by the ticks really recorded, not by `window_ticks`; the floor of 1 makes a window
    // without ticks average 0.0 instead of 0/0.
    p.tick_wall_avg_ms = state.acc_total_ms / static_cast<double>(std::max<std::uint64_t>(state.acc_ticks, 1));
    p.tick_wall_max_ms = state.acc_max_ms;
    p.tick_over_budget_count = state.acc_over_budget;
    p.broadcast_ticks_with_deltas_per_tick = state.staged_broadcast[0];
    p.broadcast_areas_per_tick = state.staged_broadcast[1];
    p.broadcast_sends_per_tick = state.staged_broadcast[2];
    p.broadcast_serialize_calls_per_tick = state.staged_broadcast[3];
    p.broadcast_payload_bytes_per_tick = state.staged_broadcast[4];
    // These two stay in `perf` only if the sample taken at the end fails; a successful one
    // overwrites them.
    p.process_cpu_percent = state.sampled_cpu_percent;
    p.process_memory_mb = state.sampled_memory_mb;
    state.acc_total_ms = 0.0;
    state.acc_max_ms = 0.0;
    state.acc_ticks = 0;
    state.acc_over_budget = 0;
    sample_process(state);
}

void stage_broadcast(MetricsState& state, const BroadcastFigures& window_totals) {
    for (std::size_t i = 0; i < window_totals.size(); ++i) {
        // 400 sends in a window become 2.0 per tick.
        state.staged_broadcast[i] = window_totals[i] / static_cast<double>(kWindowTicks);
    }
}

void apply_sample(MetricsState& state, const std::optional<base::proc_sampler::Sample>& sample) {
    if (!sample) return;
    double cpu = static_cast<double>(sample->cpu_percent);
    double mb = bytes_to_mib(sample->memory_bytes);
    state.perf.process_cpu_percent = cpu;
    state.sampled_cpu_percent = cpu;
    state.perf.process_memory_mb = mb;
    state.sampled_memory_mb = mb;
}

void sample_process(MetricsState& state) {
    // The constructor takes the baseline reading, so the first CPU figure covers just the moment
    // between it and the sample() call below.
    if (!state.sampler) state.sampler = std::make_unique<base::proc_sampler::ProcSampler>();
    apply_sample(state, state.sampler->sample());
}

}  // namespace base::metrics

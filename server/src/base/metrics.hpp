#pragma once
// Process-wide figures of how fast the server runs, gathered in windows: the game loop adds every
// tick, the tick systems publish a finished window every 200th run, and the debug query reads the
// last published window. Every user runs on the game-loop task, so the locks are never contended;
// they only keep the state sound should that ever change.
//
//   {
//       std::lock_guard lock(base::metrics::process_metrics().mutex);
//       base::metrics::record_tick(base::metrics::process_metrics().state, ms);
//   }
//
// Lock order: process_metrics() before the sampler's own lock (taken inside sample_process_locked).

#include "base/proc_sampler.hpp"
#include "server_messages.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace base::metrics {

inline constexpr std::uint64_t kTickBudgetMs = 50;
inline constexpr std::uint64_t kWindowTicks = 200;

// The five broadcast averages in the order of their DebugServerPerf fields: ticks with deltas,
// areas, sends, serialize calls, payload bytes.
using BroadcastFigures = std::array<double, 5>;

struct MetricsState {
    DebugServerPerf perf = initial_perf();
    double acc_total_ms = 0.0;
    double acc_max_ms = 0.0;
    std::uint64_t acc_ticks = 0;
    std::uint32_t acc_over_budget = 0;
    BroadcastFigures staged_broadcast{};
    double sampled_cpu_percent = 0.0;
    double sampled_memory_mb = 0.0;

    static DebugServerPerf initial_perf() {
        DebugServerPerf p;
        p.tick_budget_ms = kTickBudgetMs;
        return p;
    }
};

struct Metrics {
    std::mutex mutex;
    MetricsState state;
};

// The one process-wide record, created on first use.
Metrics& process_metrics();

// Resident bytes in MiB: bytes / 1,048,576.
double bytes_to_mib(std::uint64_t bytes);

// Adds one game-loop tick of `ms` milliseconds to the running window: total, maximum, the
// over-budget count (strictly more than 50.0 ms) and the tick count. Caller holds the lock.
void record_tick(MetricsState& state, double ms);

// Publishes the window that just closed (caller holds the lock): the step averages, the tick
// figures, the broadcast averages staged at the previous close, the previous process sample; then
// zeroes the accumulators and takes a fresh process sample.
void publish_window(MetricsState& state, std::unordered_map<std::string, double> systems_ms_per_tick,
                    std::uint64_t window_ticks);

// Stages the window's broadcast counters, each divided by 200, for the next publication. Caller
// holds the lock.
void stage_broadcast(MetricsState& state, const BroadcastFigures& window_totals);

// Takes one sample of the process's CPU use and memory into both `perf` and the sampled figures.
// Caller holds the metrics lock; the sampler's own lock is taken here. A sample that cannot be had
// changes nothing.
void sample_process_locked(MetricsState& state);

// The same, from a given sample (what sample_process_locked does once it has read /proc).
void apply_sample(MetricsState& state, const std::optional<base::proc_sampler::Sample>& sample);

}  // namespace base::metrics

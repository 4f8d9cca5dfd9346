#pragma once
// The figures of how fast the server runs, gathered in windows: the game loop adds every tick, the
// tick systems publish a finished window every 200th run, and the debug query reads the last
// published window. The state belongs to whoever runs the ticks (the game loop keeps it with the
// pipeline's state) and is only touched on that task, so nothing here takes a lock.
//
//   base::metrics::record_tick(state, ms);

#include "base/proc_sampler.hpp"
#include "server_messages.hpp"

#include <array>
#include <cstdint>
#include <memory>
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
    // The reader of the process's CPU time and memory, made with the first sample: its CPU figure is
    // the share since the sample before.
    std::unique_ptr<base::proc_sampler::ProcSampler> sampler;

    static DebugServerPerf initial_perf() {
        DebugServerPerf p;
        p.tick_budget_ms = kTickBudgetMs;
        return p;
    }
};

// Resident bytes in MiB: bytes / 1,048,576.
double bytes_to_mib(std::uint64_t bytes);

// Adds one game-loop tick of `ms` milliseconds to the running window: total, maximum, the
// over-budget count (strictly more than 50.0 ms) and the tick count.
void record_tick(MetricsState& state, double ms);

// Publishes the window that just closed: the step averages, the tick figures, the broadcast averages
// staged at the previous close, the previous process sample; then zeroes the accumulators and takes a
// fresh process sample.
void publish_window(MetricsState& state, std::unordered_map<std::string, double> systems_ms_per_tick,
                    std::uint64_t window_ticks);

// Stages the window's broadcast counters, each divided by 200, for the next publication.
void stage_broadcast(MetricsState& state, const BroadcastFigures& window_totals);

// Takes one sample of the process's CPU use and memory into both `perf` and the sampled figures. A
// sample that cannot be had changes nothing.
void sample_process(MetricsState& state);

// The same, from a given sample (what sample_process does once it has read /proc).
void apply_sample(MetricsState& state, const std::optional<base::proc_sampler::Sample>& sample);

}  // namespace base::metrics

#pragma once
// Per-step timing of the tick pipeline, gathered in windows of 200 calls of systems::run_systems.
//
// Each of the fourteen steps owns one nanosecond total in SystemTimings; a step adds its elapsed
// time after it ran (a skipped step adds nothing). The window counts calls on its own, so it is
// not aligned with tick numbers: when it reaches 200 the totals are handed to the caller and
// start again from zero.

#include <boost/describe/class.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace systems {

using Nanos = unsigned __int128;

// One total per step, in step order; the member names are the step labels.
struct SystemTimings {
    Nanos eat_cd = 0;
    Nanos ambient = 0;
    Nanos faction = 0;
    Nanos job = 0;
    Nanos pawn_act = 0;
    Nanos needs = 0;
    Nanos blue = 0;
    Nanos craft = 0;
    Nanos decay = 0;
    Nanos growth = 0;
    Nanos harvest_z = 0;
    Nanos haul_z = 0;
    Nanos forestry_z = 0;
    Nanos bcast = 0;
    std::uint64_t ticks = 0;  // calls counted in the current window
};
BOOST_DESCRIBE_STRUCT(SystemTimings, (),
                      (eat_cd, ambient, faction, job, pawn_act, needs, blue, craft, decay, growth, harvest_z,
                       haul_z, forestry_z, bcast, ticks))

using StepField = Nanos SystemTimings::*;

inline constexpr std::uint64_t kWindowTicks = 200;
inline constexpr std::size_t kStepCount = 14;

using StepClock = std::chrono::steady_clock::time_point (*)();

// The totals of the window under way, kept by the owner of the pipeline's state (systems::State)
// and touched only by the thread that runs the ticks.
struct TimingsState {
    SystemTimings timings;
    // The monotonic clock read around each step; replaced only by tests, before any step runs.
    StepClock clock = &std::chrono::steady_clock::now;
};

// A step's label (the member name) and the shorter name the summary line uses for it.
struct StepLabel {
    std::string_view label;
    std::string_view log_name;
    StepField field;
};
// The fourteen steps in pipeline order.
const std::vector<StepLabel>& step_labels();

// Elapsed whole nanoseconds between two monotonic readings; zero when `end` reads earlier.
Nanos elapsed_ns(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end);

// Adds `ns` to one step's total.
inline void add_step_time(TimingsState& state, StepField field, Nanos ns) { state.timings.*field += ns; }

// Runs `step`, timing it with the state's clock, and adds the elapsed time to `field`.
template <class F>
void timed_step(TimingsState& state, StepField field, F&& step) {
    const StepClock clock = state.clock;
    const auto start = clock();
    std::forward<F>(step)();
    add_step_time(state, field, elapsed_ns(start, clock()));
}

// Counts one call into the window. On the call that closes it (the 200th), returns the window's
// totals and resets them all, `ticks` included; otherwise returns nothing.
std::optional<SystemTimings> count_call(TimingsState& state);

// Mean milliseconds per call of each step over a closed window, in step order:
// total nanoseconds / ticks / 1,000,000 (a gated step's skipped calls count as zero).
std::vector<std::pair<std::string, double>> step_averages_ms(const SystemTimings& window);

// The summary line of a closed window: each step's window total in milliseconds, two decimals.
std::string systems_window_line(std::uint64_t tick, const SystemTimings& window);

// Which gated steps run on a tick. The period tests are on the tick number, so tick 0 runs them
// all. (The decay step is timed on every tick and tests the tick itself.)
struct StepGates {
    bool faction = false;  // tick % 20 == 0
    bool growth = false;  // tick % 100 == 0
    bool zones = false;  // tick % 10 == 0: harvest, haul and forestry zones together
    bool world_clock = false;  // tick % 200 == 0
    friend bool operator==(const StepGates&, const StepGates&) = default;
};
StepGates gates_for_tick(std::uint64_t tick);

}  // namespace systems

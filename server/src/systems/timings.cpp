/*
 * Holds the arithmetic and the text of the step timings. The table of steps is derived from the
 * described members of SystemTimings, and both the averages and the summary line walk it, which
 * keeps their order the same. Steps add to the live totals, count_call hands a full window out as
 * a copy, and the reports read that copy.
 */
#include "systems/timings.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <fmt/format.h>

#include <type_traits>

namespace systems {

namespace {

// Three zone steps have shorter names in the summary line.
std::string_view log_name_for(std::string_view label) {
    if (label == "harvest_z") return "hz";
    if (label == "haul_z") return "hl";
    if (label == "forestry_z") return "fz";
    return label;
}

std::vector<StepLabel> build_step_labels() {
    std::vector<StepLabel> out;
    using Members = boost::describe::describe_members<SystemTimings, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
        // Only Nanos members are steps; the type test leaves out `ticks`, a std::uint64_t.
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(member.pointer)>, StepField>) {
            out.push_back(StepLabel{member.name, log_name_for(member.name), member.pointer});
        }
    });
    return out;
}

double nanos_to_ms(Nanos ns) { return static_cast<double>(ns) / 1'000'000.0; }

}  // namespace

const std::vector<StepLabel>& step_labels() {
    static const std::vector<StepLabel> labels = build_step_labels();
    return labels;
}

Nanos elapsed_ns(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    // Without this, a negative difference would become a huge value in the unsigned cast.
    if (end <= start) return 0;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    return static_cast<Nanos>(ns);
}

std::optional<SystemTimings> count_call(TimingsState& state) {
    state.timings.ticks += 1;
    if (state.timings.ticks < kWindowTicks) return std::nullopt;
    SystemTimings window = state.timings;
    state.timings = SystemTimings{};
    return window;
}

std::vector<std::pair<std::string, double>> step_averages_ms(const SystemTimings& window) {
    std::vector<std::pair<std::string, double>> out;
    out.reserve(kStepCount);
    const double ticks = static_cast<double>(window.ticks);
    for (const auto& step : step_labels()) {
        // Needs at least one counted call to divide by: 400,000,000 ns over 200 calls gives 2.0
        // ms.
        out.emplace_back(std::string(step.label), static_cast<double>(window.*step.field) / ticks / 1'000'000.0);
    }
    return out;
}

std::string systems_window_line(std::uint64_t tick, const SystemTimings& window) {
    std::string line = fmt::format("[tick {}] systems ms/{}t", tick, kWindowTicks);
    for (const auto& step : step_labels()) {
        // The total is not divided by the calls, so those 400,000,000 ns print as 400.00.
        fmt::format_to(std::back_inserter(line), " {}={:.2f}", step.log_name, nanos_to_ms(window.*step.field));
    }
    return line;
}

StepGates gates_for_tick(std::uint64_t tick) {
    // Tick 100 opens every gate but the clock; tick 30 opens only the zones.
    StepGates g;
    g.faction = tick % 20 == 0;
    g.growth = tick % 100 == 0;
    g.zones = tick % 10 == 0;
    g.world_clock = tick % 200 == 0;
    return g;
}

}  // namespace systems

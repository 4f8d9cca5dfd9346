/*
 * Reports the broadcast counters once per window, as staged metrics and as a log line. Closing a
 * window first moves the live counters into a copy and zeroes them; the metrics and the line are
 * both made from that copy, so they agree. The names and order in the line come from the described
 * members of BroadcastStats, so a counter added to that description shows up without a change
 * here.
 */
#include "systems/broadcast_stats.hpp"

#include "log.hpp"
#include "base/metrics.hpp"
#include "systems/timings.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <fmt/format.h>

#include <iterator>
#include <utility>

namespace systems::broadcast {

BroadcastStats take_window(BroadcastStats& counters) { return std::exchange(counters, BroadcastStats{}); }

std::string broadcast_window_line(std::uint64_t tick, const BroadcastStats& window) {
    std::string line = fmt::format("[tick {}] bcast/{}t", tick, kWindowTicks);
    using Members = boost::describe::describe_members<BroadcastStats, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
        fmt::format_to(std::back_inserter(line), " {}={}", member.name, window.*member.pointer);
    });
    return line;
}

void close_window(std::uint64_t tick, BroadcastStats& counters, base::metrics::MetricsState& metrics) {
    const BroadcastStats window = take_window(counters);
    // The figures go over by position, so their order here must follow the one BroadcastFigures
    // expects.
    base::metrics::stage_broadcast(metrics, base::metrics::BroadcastFigures{
                                               static_cast<double>(window.ticks_with_deltas),
                                               static_cast<double>(window.areas),
                                               static_cast<double>(window.sends),
                                               static_cast<double>(window.serialize_calls),
                                               static_cast<double>(window.payload_bytes),
                                           });
    logging::write_line(broadcast_window_line(tick, window));
}

}  // namespace systems::broadcast

#pragma once
// Counters of the broadcast step, gathered over the same 200-call windows as the step timings.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>

namespace base::metrics {
struct MetricsState;
}

namespace systems::broadcast {

// The window's totals, in the order of the summary line and of the published averages.
struct BroadcastStats {
    std::uint64_t ticks_with_deltas = 0;  // calls that had at least one area with deltas
    std::uint64_t areas = 0;              // areas with deltas, summed over the calls (unsubscribed ones too)
    std::uint64_t sends = 0;              // subscriber queues offered a state update (before the attempt)
    std::uint64_t serialize_calls = 0;    // grows with `sends`, one per offered queue
    std::uint64_t payload_bytes = 0;      // encoded size of each area's update times its subscribers
    friend bool operator==(const BroadcastStats&, const BroadcastStats&) = default;
};
BOOST_DESCRIBE_STRUCT(BroadcastStats, (), (ticks_with_deltas, areas, sends, serialize_calls, payload_bytes))

// Copies the counters and sets them all to zero.
BroadcastStats take_window(BroadcastStats& counters);

// "[tick {}] bcast/200t ticks_with_deltas={} areas={} sends={} serialize_calls={} payload_bytes={}":
// the window's totals, not averages.
std::string broadcast_window_line(std::uint64_t tick, const BroadcastStats& window);

// The broadcast half of a window close: takes the window's counters, stages their averages in the
// metrics for the next publication, and logs the window's totals.
void close_window(std::uint64_t tick, BroadcastStats& counters, base::metrics::MetricsState& metrics);

}  // namespace systems::broadcast

/*
 * Pins the exact text of the broadcast window's log line, and checks that taking a window returns
 * the totals and zeroes the counters, so that a second take straight after the first returns five
 * zeros.
 */
#include "systems/broadcast_stats.hpp"

#include <gtest/gtest.h>

namespace {

using systems::broadcast::BroadcastStats;

TEST(BroadcastStats, WindowLineShowsTheFiveTotalsInOrder) {
    BroadcastStats w{7, 12, 30, 30, 123456789012ull};
    EXPECT_EQ(systems::broadcast::broadcast_window_line(400, w),
              "[tick 400] bcast/200t ticks_with_deltas=7 areas=12 sends=30 serialize_calls=30 "
              "payload_bytes=123456789012");
}

TEST(BroadcastStats, TakeWindowCopiesAndResets) {
    BroadcastStats counters{1, 2, 3, 4, 5};
    EXPECT_EQ(systems::broadcast::take_window(counters), (BroadcastStats{1, 2, 3, 4, 5}));
    EXPECT_EQ(counters, BroadcastStats{});
    EXPECT_EQ(systems::broadcast::take_window(counters), BroadcastStats{});
}

}  // namespace

/*
 * Tests the timing helpers alone, without a world: the step table, the time between two readings,
 * the 200-call window and the gates on tick numbers. Time enters a TimingsState through
 * add_step_time or timed_step. count_call counts one call and, on the 200th, hands out the totals
 * and clears them. The averages and the log line are worked out from such a set of window totals.
 */
#include "systems/timings.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using systems::Nanos;
using systems::SystemTimings;

TEST(StepLabels, FourteenStepsInPipelineOrderWithShortZoneNames) {
    // The two names differ only for the three zone steps. The order matters too, because the log
    // line lists the steps in this order.
    std::vector<std::string> labels, log_names;
    for (const auto& s : systems::step_labels()) {
        labels.emplace_back(s.label);
        log_names.emplace_back(s.log_name);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"eat_cd", "ambient", "faction", "job", "pawn_act", "needs", "blue",
                                                "craft", "decay", "growth", "harvest_z", "haul_z", "forestry_z",
                                                "bcast"}));
    EXPECT_EQ(log_names, (std::vector<std::string>{"eat_cd", "ambient", "faction", "job", "pawn_act", "needs",
                                                   "blue", "craft", "decay", "growth", "hz", "hl", "fz", "bcast"}));
}

TEST(ElapsedNs, WholeNanosecondsAndZeroForABackwardClock) {
    using namespace std::chrono;
    steady_clock::time_point t0{nanoseconds(1'000'000)};
    EXPECT_EQ(systems::elapsed_ns(t0, t0 + nanoseconds(1234)), Nanos{1234});
    EXPECT_EQ(systems::elapsed_ns(t0, t0), Nanos{0});
    // A reading 5 ns before the start counts as 0, not as a negative or wrapped time.
    EXPECT_EQ(systems::elapsed_ns(t0, t0 - nanoseconds(5)), Nanos{0});
}

TEST(Window, ClosesOnThe200thCallWithTotalsAndStartsAgain) {
    systems::TimingsState state;
    // Time may be added before any call is counted. These 700 ns and the 300 ns added after call
    // 199 fall into the same window and make 1000.
    systems::add_step_time(state, &SystemTimings::job, 700);
    for (int i = 0; i < 199; ++i) {
        ASSERT_FALSE(systems::count_call(state).has_value()) << "closed early at call " << i + 1;
    }
    systems::add_step_time(state, &SystemTimings::job, 300);
    systems::add_step_time(state, &SystemTimings::bcast, 5);
    auto window = systems::count_call(state);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->ticks, 200u);
    EXPECT_EQ(window->job, Nanos{1000});
    EXPECT_EQ(window->bcast, Nanos{5});
    EXPECT_EQ(window->faction, Nanos{0});

    // The next window starts from zero and closes 200 calls later again.
    EXPECT_EQ(state.timings.ticks, 0u);
    EXPECT_EQ(state.timings.job, Nanos{0});
    int closes = 0;
    // The window closes at calls 200 and 400 of this loop, hence 2.
    for (int i = 0; i < 400; ++i) closes += systems::count_call(state).has_value() ? 1 : 0;
    EXPECT_EQ(closes, 2);
}

TEST(Window, TotalsAbove64BitsDoNotWrap) {
    systems::TimingsState state;
    // Twice this value is 2^65 - 2; a 64-bit total would wrap to 2^64 - 2.
    const Nanos big = Nanos{UINT64_MAX};
    systems::add_step_time(state, &SystemTimings::needs, big);
    systems::add_step_time(state, &SystemTimings::needs, big);
    EXPECT_EQ(state.timings.needs, big * 2);
}

TEST(Window, ATimedStepAddsWhatItsStateClockReadsAroundIt) {
    // A clock that moves 250 ns at each reading, and a step that reads it once more.
    static std::int64_t now = 0;
    // A static keeps its value when the test is repeated in one process, so it is set back here.
    now = 0;
    systems::TimingsState state;
    state.clock = [] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now += 250)); };
    int runs = 0;
    systems::timed_step(state, &SystemTimings::decay, [&] {
        ++runs;
        state.clock();
    });
    EXPECT_EQ(runs, 1);
    // The readings are 250 before the step, 500 inside it and 750 after it, so the step took 750 -
    // 250 = 500.
    EXPECT_EQ(state.timings.decay, Nanos{500});
    EXPECT_EQ(state.timings.ticks, 0u);  // a step is not a call
}

TEST(Window, AveragesAreTotalsPerCallInMilliseconds) {
    SystemTimings w;
    w.ticks = 200;
    w.faction = 10 * Nanos{3'000'000};  // ran 10 times at 3 ms
    w.growth = 2 * Nanos{50'000'000};   // ran twice at 50 ms
    w.harvest_z = 20 * Nanos{1'000'000};
    w.bcast = 200 * Nanos{250'000};
    // Time is divided by the calls in the window, not by the runs of a step: faction has 10 * 3 ms
    // = 30 ms, which over 200 calls is 0.15 ms.
    auto avg = systems::step_averages_ms(w);
    // Steps that took no time are listed as well, with an average of 0.
    ASSERT_EQ(avg.size(), 14u);
    std::vector<std::string> keys;
    for (const auto& [k, v] : avg) keys.push_back(k);
    EXPECT_EQ(keys.front(), "eat_cd");
    EXPECT_EQ(keys.back(), "bcast");
    // The result is an ordered list of pairs, so a key has to be searched for. A missing key fails
    // the test and yields -1.0, which matches none of the expected values.
    auto value = [&](const std::string& key) {
        for (const auto& [k, v] : avg)
            if (k == key) return v;
        ADD_FAILURE() << "missing " << key;
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(value("faction"), 30.0 / 200.0);
    EXPECT_DOUBLE_EQ(value("growth"), 100.0 / 200.0);
    EXPECT_DOUBLE_EQ(value("harvest_z"), 20.0 / 200.0);
    EXPECT_DOUBLE_EQ(value("bcast"), 0.25);
    EXPECT_DOUBLE_EQ(value("ambient"), 0.0);
    EXPECT_DOUBLE_EQ(value("craft"), 0.0);
}

TEST(Window, SummaryLinePrintsWindowTotalsWithTwoDecimals) {
    SystemTimings w;
    w.ticks = 200;
    w.eat_cd = 1'234'567;        // 1.234567 ms -> 1.23
    w.job = 12'345'678'901;      // 12345.678901 ms -> 12345.68
    w.haul_z = 6'000;            // 0.006 ms -> 0.01 (rounded)
    w.forestry_z = 4'000;        // 0.004 ms -> 0.00
    w.bcast = 100'000'000;       // 100 ms
    // The line prints the totals of the window, not averages, so bcast shows its full 100 ms.
    EXPECT_EQ(systems::systems_window_line(1433, w),
              "[tick 1433] systems ms/200t eat_cd=1.23 ambient=0.00 faction=0.00 job=12345.68 pawn_act=0.00 "
              "needs=0.00 blue=0.00 craft=0.00 decay=0.00 growth=0.00 hz=0.00 hl=0.01 fz=0.00 bcast=100.00");
}

struct GateCase {
    std::uint64_t tick;
    bool faction, growth, zones, world_clock;
};

TEST(Gates, PeriodTestsOnTheTickNumber) {
    // The last tick is 2^32 + 104. It is a multiple of 200, so all gates open; cut down to 32 bits
    // it would be 104, and all would stay shut.
    const GateCase cases[] = {
        {0, true, true, true, true},       {1, false, false, false, false},  {10, false, false, true, false},
        {19, false, false, false, false},  {20, true, false, true, false},   {50, false, false, true, false},
        {100, true, true, true, false},    {200, true, true, true, true},    {1400, true, true, true, true},
        {1433, false, false, false, false}, {4'294'967'400ull, true, true, true, true},
    };
    for (const auto& c : cases) {
        systems::StepGates expected;
        expected.faction = c.faction;
        expected.growth = c.growth;
        expected.zones = c.zones;
        expected.world_clock = c.world_clock;
        // The gates are compared as a whole, so one wrong gate fails the row.
        EXPECT_EQ(systems::gates_for_tick(c.tick), expected) << "tick " << c.tick;
    }
}

}  // namespace

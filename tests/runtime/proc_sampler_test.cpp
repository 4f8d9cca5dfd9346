/*
 * Checks the sampler's parsing and arithmetic with tables of literal text and numbers, then takes
 * one live reading of the test process itself. The tables feed the parsers directly, so broken
 * input and zero divisors can be tried without a real process in that state. The live test depends
 * on order: the sampler is built first, CPU time is burned, and then the sample is taken.
 */
#include "proc_sampler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The result is the sum of the 12th and 13th fields after the name: 150 + 25 = 175 in the first
// row. The name runs to the last closing parenthesis, so "(a) b (c)" is one name.
TEST(ParseStat, Table) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> ticks;
    };
    const std::vector<Case> cases = {
        {"1234 (voskel-server) S 1 1234 1234 0 -1 4194560 1000 0 0 0 150 25 0 0 20 0 17 0 100 0 0", 175},
        // A command name with blanks and parentheses.
        {"77 (a) b (c) R 1 2 3 4 5 6 7 8 9 10 7 3 0 0", 10},
        {"77 (x) R 1 2 3 4 5 6 7 8 9 10 18446744073709551000 0", 18446744073709551000ull},
        {"77 (x) R 1 2 3 4 5 6 7 8 9 10 7", std::nullopt},        // stime missing
        {"77 (x) R 1 2 3 4 5 6 7 8 9 10 -7 3", std::nullopt},     // not a count
        {"77 x R 1 2 3 4 5 6 7 8 9 10 7 3", std::nullopt},        // no name
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(proc_sampler::parse_stat_cpu_ticks(c.text), c.ticks) << c.text;
}

TEST(ParseStatm, Table) {
    EXPECT_EQ(proc_sampler::parse_statm_resident_pages("5000 1200 300 10 0 800 0\n"), 1200u);
    // The resident count is the second field, so a lone first field gives no value rather than 0.
    EXPECT_EQ(proc_sampler::parse_statm_resident_pages("5000"), std::nullopt);
    EXPECT_EQ(proc_sampler::parse_statm_resident_pages("5000 x"), std::nullopt);
    EXPECT_EQ(proc_sampler::parse_statm_resident_pages(""), std::nullopt);
}

TEST(CpuPercent, Table) {
    struct Case {
        std::uint64_t ticks, per_second;
        std::chrono::nanoseconds wall;
        double percent;
    };
    const std::vector<Case> cases = {
        {100, 100, 1s, 100.0},    // one processor busy
        {50, 100, 1s, 50.0},
        {400, 100, 2s, 200.0},    // two processors busy
        {0, 100, 1s, 0.0},
        {10, 100, 0ns, 0.0},      // no time has passed
        {10, 0, 1s, 0.0},
    };
    // The row with 400 ticks at 100 per second is 4 s of CPU time over 2 s, hence 200.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(proc_sampler::cpu_percent(c.ticks, c.per_second, c.wall), c.percent)
            << c.ticks << "/" << c.per_second << " over " << c.wall.count() << "ns";
    }
}

TEST(ProcSampler, ReadsTheOwnProcess) {
    proc_sampler::ProcSampler sampler;
    // Keep one processor busy for a while so that some CPU time shows up between the two readings.
    auto until = std::chrono::steady_clock::now() + 300ms;
    // Volatile keeps the additions from being optimised away.
    volatile std::uint64_t sink = 0;
    while (std::chrono::steady_clock::now() < until) sink = sink + 1;
    auto s = sampler.sample();
    ASSERT_TRUE(s.has_value());
    EXPECT_GT(s->memory_bytes, 1u << 20);
    EXPECT_GT(s->cpu_percent, 0.0f);
}

}  // namespace

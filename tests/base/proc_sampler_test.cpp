#include "base/proc_sampler.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ParseStatm, Table) {
    EXPECT_EQ(base::proc_sampler::parse_statm_resident_pages("5000 1200 300 10 0 800 0\n"), 1200u);
    EXPECT_EQ(base::proc_sampler::parse_statm_resident_pages("5000"), std::nullopt);
    EXPECT_EQ(base::proc_sampler::parse_statm_resident_pages("5000 x"), std::nullopt);
    EXPECT_EQ(base::proc_sampler::parse_statm_resident_pages(""), std::nullopt);
}

TEST(CpuPercent, Table) {
    struct Case {
        std::chrono::nanoseconds cpu;
        std::chrono::nanoseconds wall;
        double percent;
    };
    const std::vector<Case> cases = {
        {1s, 1s, 100.0},          // one processor busy
        {500ms, 1s, 50.0},
        {4s, 2s, 200.0},          // two processors busy
        {0ns, 1s, 0.0},
        {750us, 3ms, 25.0},       // a short interval, measured finely
        {10ms, 0ns, 0.0},         // no time has passed
        {-5ms, 1s, 0.0},          // a clock that went back counts as idle
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(base::proc_sampler::cpu_percent(c.cpu, c.wall), c.percent)
            << c.cpu.count() << "ns over " << c.wall.count() << "ns";
    }
}

TEST(ProcSampler, ReadsTheOwnProcess) {
    base::proc_sampler::ProcSampler sampler;
    // Keep one processor busy for a while so that some CPU time shows up between the two readings.
    auto until = std::chrono::steady_clock::now() + 300ms;
    volatile std::uint64_t sink = 0;
    while (std::chrono::steady_clock::now() < until) sink = sink + 1;
    auto s = sampler.sample();
    ASSERT_TRUE(s.has_value());
    EXPECT_GT(s->memory_bytes, 1u << 20);
    EXPECT_GT(s->cpu_percent, 0.0f);
}

// Readings taken close together still give a percentage a process can reach: the CPU time is
// measured finely enough that a short interval does not turn one clock tick of CPU time into
// thousands of percent.
TEST(ProcSampler, SamplesCloseTogetherStayWithinWhatTheProcessorsCanDo) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const double ceiling = 100.0 * static_cast<double>(online > 0 ? online : 1) + 5.0;
    base::proc_sampler::ProcSampler sampler;
    float highest = 0;
    for (int i = 0; i < 3000; ++i) {
        auto s = sampler.sample();
        ASSERT_TRUE(s.has_value());
        highest = std::max(highest, s->cpu_percent);
    }
    EXPECT_LE(highest, ceiling);
}

}  // namespace

#include "log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

TEST(Log, CaptureTakesWholeLinesWithoutTrailingNewline) {
    logging::Capture capture;
    logging::log("Registry loaded: {} entities, {} recipes\n", 3, 1);
    logging::write_line("[net] plain");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Registry loaded: 3 entities, 1 recipes", "[net] plain"}));
}

TEST(Log, NestedCaptureRestoresTheOuterOne) {
    logging::Capture outer;
    {
        logging::Capture inner;
        logging::write_line("inner");
        EXPECT_TRUE(inner.contains("inner"));
    }
    logging::write_line("outer");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"outer"});
}

TEST(Log, LinesFromManyThreadsStayWhole) {
    logging::Capture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) logging::log("[t{}] line {}", t, i);
        });
    }
    for (auto& th : threads) th.join();
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1600u);
    for (const auto& l : lines) EXPECT_EQ(l.rfind("[t", 0), 0u) << l;
}

// Each step: a line (or a report) at a time in milliseconds from the start; `written` tells whether
// the line may be written, `due` what a report then gives.
TEST(LineLimiter, TwentyLinesASecondThenOneCountPerSecond) {
    using namespace std::chrono_literals;
    const auto t0 = logging::LineLimiter::Clock::time_point{} + 1000h;
    logging::LineLimiter limiter;
    std::size_t written = 0;
    for (int i = 0; i < 50; ++i) written += limiter.admit(t0 + std::chrono::milliseconds(i * 10)) ? 1 : 0;
    EXPECT_EQ(written, logging::kLinesPerSecond) << "the first 20 of the second";
    EXPECT_EQ(limiter.due(t0 + 999ms), 0u) << "the second has not ended";
    struct Step {
        std::chrono::milliseconds at;
        bool line;           // a line (else only a report)
        bool written;        // for a line
        std::size_t due;     // what a report just before gives
    };
    const std::vector<Step> steps = {
        {1000ms, true, true, 30},    // a new second: the 30 held back are due, once
        {1001ms, false, false, 0},
        {1500ms, true, true, 0},
        {2600ms, false, false, 0},   // nothing was held back in that second
        {5000ms, true, true, 0},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(limiter.due(t0 + step.at), step.due) << step.at.count();
        if (step.line) {
            EXPECT_EQ(limiter.admit(t0 + step.at), step.written) << step.at.count();
        }
    }
    // The current second's lines held back come out with a flush when the source ends.
    for (int i = 0; i < 25; ++i) limiter.admit(t0 + 5100ms);
    EXPECT_EQ(limiter.due(t0 + 5200ms), 0u);
    EXPECT_EQ(limiter.flush(), 6u);
    EXPECT_EQ(limiter.flush(), 0u);
}

// A limiter may be forgotten once it is idle: nothing held back or due, and its second over. A clock
// that goes back starts a new second.
TEST(LineLimiter, IdleOnlyWithNothingToTellAndTheSecondOverAndAClockThatGoesBackStartsASecond) {
    using namespace std::chrono_literals;
    const auto t0 = logging::LineLimiter::Clock::time_point{} + 1000h;
    logging::LineLimiter limiter(2);
    EXPECT_TRUE(limiter.idle(t0)) << "never used";
    EXPECT_TRUE(limiter.admit(t0));
    EXPECT_FALSE(limiter.idle(t0 + 999ms)) << "its second runs";
    EXPECT_TRUE(limiter.idle(t0 + 1s)) << "nothing held back";
    EXPECT_TRUE(limiter.admit(t0 + 10ms));
    EXPECT_FALSE(limiter.admit(t0 + 20ms));
    EXPECT_FALSE(limiter.idle(t0 + 5s)) << "one held back";
    EXPECT_EQ(limiter.due(t0 + 5s), 1u);
    EXPECT_FALSE(limiter.idle(t0 + 5s)) << "the report started a second";
    EXPECT_TRUE(limiter.idle(t0 + 6s));

    // Back in time: a new second, with its own lines.
    EXPECT_TRUE(limiter.admit(t0 + 5s));
    EXPECT_TRUE(limiter.admit(t0 + 5s));
    EXPECT_FALSE(limiter.admit(t0 + 5s));
    EXPECT_FALSE(limiter.idle(t0 + 1s)) << "one held back";
    EXPECT_TRUE(limiter.admit(t0 + 1s)) << "the clock went back";
    EXPECT_EQ(limiter.due(t0 + 1s), 1u) << "the second before ended with it";
}

namespace {

// A pipe whose read end gives back, without waiting, what has been written to it so far.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        EXPECT_EQ(::pipe(fds), 0);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string written() const {
        std::string out;
        char buf[8192];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
        return out;
    }
};

}  // namespace

TEST(LineBatch, GathersWholeLinesUntilTheNextWouldNotFit) {
    Pipe pipe;
    const std::string line(127, 'x');  // 128 bytes with its newline: 32 fill a batch
    const std::size_t fit = logging::LineBatch::kBatchBytes / 128;
    std::string first;
    {
        logging::LineBatch batch(pipe.fds[1]);
        for (std::size_t i = 0; i < fit; ++i) {
            logging::write_line(line);
            first += line + "\n";
        }
        EXPECT_EQ(pipe.written(), "") << "gathered, not written";
        logging::log("[net] Connection {} joined room '{}'\n", 7, "map_a");
        EXPECT_EQ(pipe.written(), first) << "the line that did not fit waits for the next write";
        batch.flush();
        EXPECT_EQ(pipe.written(), "[net] Connection 7 joined room 'map_a'\n");
        logging::write_line("last");
    }
    EXPECT_EQ(pipe.written(), "last\n") << "written when the batch ends";
}

TEST(LineBatch, LongLineGoesOutAloneAfterWhatWasGathered) {
    Pipe pipe;
    const std::string long_line(logging::LineBatch::kBatchBytes + 10, 'y');
    logging::LineBatch batch(pipe.fds[1]);
    logging::write_line("before");
    logging::write_line(long_line);
    EXPECT_EQ(pipe.written(), "before\n" + long_line + "\n");
    logging::write_line("after");
    batch.flush();
    EXPECT_EQ(pipe.written(), "after\n");
    batch.flush();
    EXPECT_EQ(pipe.written(), "") << "nothing is written twice";
}

TEST(LineBatch, CaptureStillTakesEveryLineAtOnce) {
    Pipe pipe;
    logging::LineBatch batch(pipe.fds[1]);
    logging::Capture capture;
    logging::write_line("captured");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"captured"});
    batch.flush();
    EXPECT_EQ(pipe.written(), "");
}

TEST(LineBatch, BelongsToItsThreadAndNestedBatchesRestoreTheOuterOne) {
    Pipe outer_pipe;
    Pipe inner_pipe;
    logging::LineBatch outer(outer_pipe.fds[1]);
    {
        logging::LineBatch inner(inner_pipe.fds[1]);
        logging::write_line("inner");
    }
    EXPECT_EQ(inner_pipe.written(), "inner\n");
    logging::write_line("outer");
    // Another thread's lines go to that thread's own batch.
    Pipe other_pipe;
    std::thread([&] {
        logging::LineBatch other(other_pipe.fds[1]);
        logging::write_line("other thread");
    }).join();
    EXPECT_EQ(other_pipe.written(), "other thread\n");
    outer.flush();
    EXPECT_EQ(outer_pipe.written(), "outer\n");
}

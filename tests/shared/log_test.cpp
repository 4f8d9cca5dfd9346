#include "log.hpp"

#include <gtest/gtest.h>

#include <thread>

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

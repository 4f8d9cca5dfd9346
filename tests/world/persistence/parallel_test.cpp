// The work of a save shared among threads: every piece done once, by no more threads than allowed,
// and all of it done when the call returns.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "world/persistence/parallel.hpp"

namespace {

TEST(RunShared, EveryPieceIsDoneOnceByNoMoreThreadsThanAllowed) {
    struct Case {
        std::size_t count;
        std::size_t threads;
    };
    const std::vector<Case> cases = {{0, 4}, {1, 4}, {3, 1}, {3, 8}, {1000, 4}, {1000, 2}, {17, 0}};
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> done(c.count);
        std::mutex mutex;
        std::set<std::thread::id> workers;
        world::persistence::run_shared(
            c.count,
            [&](std::size_t k) {
                done[k].fetch_add(1);
                std::lock_guard lock(mutex);
                workers.insert(std::this_thread::get_id());
            },
            c.threads);
        for (std::size_t k = 0; k < c.count; ++k) EXPECT_EQ(done[k].load(), 1) << c.count << "/" << c.threads << " piece " << k;
        // No more threads than allowed, than cores, or than pieces.
        EXPECT_LE(workers.size(), std::max<std::size_t>(1, std::min({c.threads, cores, c.count})));
    }
}

TEST(RunShared, PiecesAreSpreadOverTheThreadsAllowed) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
    // Each piece waits until two threads have started one: a single worker would never get past it.
    std::atomic<int> started{0};
    std::vector<int> seen(2, 0);
    world::persistence::run_shared(
        2,
        [&](std::size_t k) {
            started.fetch_add(1);
            while (started.load() < 2) std::this_thread::yield();
            seen[k] = 1;
        },
        2);
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
}

}  // namespace

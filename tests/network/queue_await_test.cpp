// Coroutines waiting on the bounded queues: a receiver keeps one signal over many waits, and wake-ups
// kept by a sending thread and made later from another thread still resume it.

#include "network/queue_await.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// What the receiving coroutine saw, shared with the test's thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> items;
    bool closed = false;

    void add(int v) {
        std::lock_guard lock(mutex);
        items.push_back(v);
        changed.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }
    // Waits (bounded) until `n` items have arrived.
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return items.size() >= n; });
    }
    bool wait_closed() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return closed; });
    }
};

asio::awaitable<void> receive_all(Receiver<int> rx, std::shared_ptr<Seen> seen) {
    const auto signal = std::make_shared<network::Signal>();
    int v = 0;
    while (co_await network::receive_waiting(rx, v, signal) == RecvStatus::Item) seen->add(v);
    seen->close();
}

class QueueAwait : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { ioc_.run(); });
    }
    void TearDown() override {
        work_.reset();
        for (auto& t : threads_) t.join();
    }
    void start(Receiver<int> rx) { asio::co_spawn(asio::make_strand(ioc_), receive_all(std::move(rx), seen_), asio::detached); }

    asio::io_context ioc_{3};
    asio::executor_work_guard<asio::io_context::executor_type> work_{ioc_.get_executor()};
    std::vector<std::thread> threads_;
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

// One signal serves every wait: items sent one at a time, each after the receiver has gone back to
// waiting, all arrive in order, and the end of the senders ends the wait.
TEST_F(QueueAwait, OneSignalServesEveryWaitOfAReceiver) {
    auto [tx, rx] = make_bounded_queue<int>(4);
    start(std::move(rx));
    for (int i = 0; i < 50; ++i) {
        // Give the receiver time to empty the queue and wait again, so that every item wakes it.
        std::this_thread::sleep_for(1ms);
        ASSERT_EQ(tx.try_send(i), SendStatus::Sent);
        ASSERT_TRUE(seen_->wait_for(static_cast<std::size_t>(i) + 1)) << i;
    }
    tx.reset();
    ASSERT_TRUE(seen_->wait_closed());
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(i);
    std::lock_guard lock(seen_->mutex);
    EXPECT_EQ(seen_->items, expected);
}

// The game loop's way: the sends of a burst keep their wake-ups, which are made afterwards from a
// runtime thread; the waiting receiver then takes everything that was queued.
TEST_F(QueueAwait, WakeUpsKeptDuringABurstAndMadeLaterResumeTheReceiver) {
    auto [tx, rx] = make_bounded_queue<int>(8);
    start(std::move(rx));
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(2ms);  // the receiver waits again
        std::vector<QueueWaker> kept;
        {
            WakeDeferral deferral(kept);
            for (int i = 0; i < 3; ++i) ASSERT_EQ(tx.try_send(round * 3 + i), SendStatus::Sent);
        }
        asio::post(ioc_, [kept = std::move(kept)]() mutable {
            for (QueueWaker& w : kept) w();
        });
        ASSERT_TRUE(seen_->wait_for(static_cast<std::size_t>(round) * 3 + 3)) << round;
    }
    tx.reset();
    ASSERT_TRUE(seen_->wait_closed());
    std::lock_guard lock(seen_->mutex);
    ASSERT_EQ(seen_->items.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(seen_->items[static_cast<std::size_t>(i)], i);
}

}  // namespace

/*
 * Pins down the contract of a bounded queue with separate sending and receiving ends. Items go in
 * through copyable senders and come out of one receiver in order; each end learns from a status
 * whether the other is still there. The waiting calls take a callback that is kept when the call
 * can't proceed and run when a retry is worthwhile. The single-threaded tests fix these rules step
 * by step, and the last one runs them under contention.
 */
#include "command_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(BoundedQueue, RefusesTheItemAfterCapacityAsFullAndKeepsIt) {
    auto [tx, rx] = make_bounded_queue<std::string>(256);
    for (int i = 0; i < 256; ++i) {
        std::string v = "m" + std::to_string(i);
        ASSERT_EQ(tx.try_send(v), SendStatus::Sent) << i;
    }
    std::string extra = "m256";
    EXPECT_EQ(tx.try_send(extra), SendStatus::Full);
    EXPECT_EQ(extra, "m256");  // a refused item is not consumed
    EXPECT_EQ(rx.size(), 256u);

    // Taking one makes room for exactly one more; order is first in, first out.
    std::string out;
    ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
    EXPECT_EQ(out, "m0");
    // The value refused above is still intact, so the same variable can be sent again without
    // rebuilding it.
    EXPECT_EQ(tx.try_send(extra), SendStatus::Sent);
    std::string again = "m257";
    EXPECT_EQ(tx.try_send(again), SendStatus::Full);
    // The queue now holds m1 to m256. The refused m257 must not turn up, which the Empty after the
    // loop confirms; it is not Closed, because the sender is still alive.
    for (int i = 1; i <= 256; ++i) {
        ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
        EXPECT_EQ(out, "m" + std::to_string(i));
    }
    EXPECT_EQ(rx.try_receive(out), RecvStatus::Empty);
}

TEST(BoundedQueue, IsClosedForSendersOnceTheReceiverHasGone) {
    auto [tx, rx] = make_bounded_queue<int>(4);
    int v = 1;
    ASSERT_EQ(tx.try_send(v), SendStatus::Sent);
    EXPECT_FALSE(tx.is_closed());
    rx.reset();
    EXPECT_TRUE(tx.is_closed());
    int w = 2;
    EXPECT_EQ(tx.try_send(w), SendStatus::Closed);
    EXPECT_EQ(w, 2);
    // A full queue whose receiver went away reports Closed, not Full.
    auto [tx2, rx2] = make_bounded_queue<int>(1);
    // The single slot stays occupied up to the reset, so the Closed below can't be explained by
    // free room.
    ASSERT_EQ(tx2.try_send(1), SendStatus::Sent);
    ASSERT_EQ(tx2.try_send(2), SendStatus::Full);
    rx2.reset();
    EXPECT_EQ(tx2.try_send(3), SendStatus::Closed);
}

TEST(BoundedQueue, DeliversQueuedItemsAfterTheLastSenderIsReleased) {
    auto [tx, rx] = make_bounded_queue<int>(8);
    // A copy is a sending end in its own right. The queue closes for the receiver when the last
    // copy is released, not the first.
    Sender<int> second = tx;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(tx.try_send(i), SendStatus::Sent);
    tx.reset();
    int out = -1;
    // One sending end is left: an empty queue is only empty.
    ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
    EXPECT_EQ(out, 0);
    // Items 1 and 2 are still queued here. They must come out before Closed is reported, otherwise
    // work sent just before a shutdown would be lost.
    second.reset();
    ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
    EXPECT_EQ(out, 1);
    ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(rx.try_receive(out), RecvStatus::Closed);
}

TEST(BoundedQueue, AnEmptyQueueWithASenderIsEmptyNotClosed) {
    auto [tx, rx] = make_bounded_queue<int>(2);
    int out;
    EXPECT_EQ(rx.try_receive(out), RecvStatus::Empty);
    tx.reset();
    EXPECT_EQ(rx.try_receive(out), RecvStatus::Closed);
}

TEST(BoundedQueue, WakesTheWaitingReceiverOnSendAndOnTheLastRelease) {
    auto [tx, rx] = make_bounded_queue<int>(2);
    int wakes = 0;
    int out = 0;
    // Empty means the callback has been stored; it must not run during the call itself.
    ASSERT_EQ(rx.receive_or_wait(out, [&] { ++wakes; }), RecvStatus::Empty);
    EXPECT_EQ(wakes, 0);
    ASSERT_EQ(tx.try_send(5), SendStatus::Sent);
    EXPECT_EQ(wakes, 1);
    ASSERT_EQ(rx.receive_or_wait(out, [&] { ++wakes; }), RecvStatus::Item);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(wakes, 1);  // the waker is used once

    // Registers a fresh callback, since the earlier one was used up by the send. Releasing the
    // last sender must run it, or a waiting receiver would never learn that the queue has closed.
    ASSERT_EQ(rx.receive_or_wait(out, [&] { ++wakes; }), RecvStatus::Empty);
    tx.reset();
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(rx.receive_or_wait(out, [&] { ++wakes; }), RecvStatus::Closed);
}

TEST(BoundedQueue, WakesAWaitingSenderWhenRoomIsMadeOrTheReceiverGoes) {
    auto [tx, rx] = make_bounded_queue<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::Sent);
    int first_wakes = 0, second_wakes = 0;
    int a = 2, b = 3;
    // Full leaves the value with the caller and stores the callback, so two senders now wait in
    // the order a, b.
    ASSERT_EQ(tx.send_or_wait(a, [&] { ++first_wakes; }), SendStatus::Full);
    ASSERT_EQ(tx.send_or_wait(b, [&] { ++second_wakes; }), SendStatus::Full);
    int out;
    ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
    // One item taken wakes the first waiting sender only.
    EXPECT_EQ(first_wakes, 1);
    EXPECT_EQ(second_wakes, 0);
    // A wake-up is only a hint to try again: the value was not sent on the caller's behalf. This
    // retry fills the slot, so b goes on waiting until the receiver goes.
    ASSERT_EQ(tx.send_or_wait(a, [&] { ++first_wakes; }), SendStatus::Sent);
    rx.reset();
    EXPECT_EQ(second_wakes, 1);
    EXPECT_EQ(tx.send_or_wait(b, [&] { ++second_wakes; }), SendStatus::Closed);
}

TEST(BoundedQueue, DiscardsQueuedItemsWhenTheReceiverGoes) {
    auto [tx, rx] = make_bounded_queue<std::shared_ptr<int>>(4);
    auto item = std::make_shared<int>(9);
    std::weak_ptr<int> watch = item;
    ASSERT_EQ(tx.try_send(item), SendStatus::Sent);
    // From here the queue holds the sole strong reference, so the weak pointer shows when the
    // queued item is destroyed, even though the sender still exists.
    item.reset();
    EXPECT_FALSE(watch.expired());
    rx.reset();
    EXPECT_TRUE(watch.expired());
}

// Several producer threads that wait on a full queue and one consumer: every item arrives exactly
// once and each producer's items stay in order.
TEST(BoundedQueue, WaitingSendersAndOneReceiverAcrossThreads) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    auto [tx, rx] = make_bounded_queue<std::pair<int, int>>(16);

    // Turns a call that takes a callback into a blocking one: an empty optional means wait and
    // retry. If the callback runs before the wait begins, the flag is already set and the wait
    // returns at once.
    auto wait_until = [](auto&& attempt) {
        std::mutex m;
        std::condition_variable cv;
        for (;;) {
            bool woken = false;
            auto wake = [&] {
                // Notifying under the lock keeps the waiter from returning, and destroying the
                // condition variable, before the notification is done.
                std::lock_guard lock(m);
                woken = true;
                cv.notify_one();
            };
            auto status = attempt(wake);
            if (status.has_value()) return *status;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return woken; });
        }
    };

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // Each thread owns its own sender, which goes away with the thread's closure.
        producers.emplace_back([&, p, sender = tx] () mutable {
            for (int i = 0; i < kPerProducer; ++i) {
                std::pair<int, int> v{p, i};
                SendStatus s = wait_until([&](auto wake) -> std::optional<SendStatus> {
                    SendStatus r = sender.send_or_wait(v, wake);
                    if (r == SendStatus::Full) return std::nullopt;
                    return r;
                });
                ASSERT_EQ(s, SendStatus::Sent);
            }
        });
    }
    // Without this release the queue would never close, and the receiving loop below would wait
    // for ever once the producers had finished.
    tx.reset();

    // Holds the next number expected from each producer. A lost, repeated or reordered item breaks
    // the match at once, while items of different producers may interleave freely.
    std::vector<int> next(kProducers, 0);
    int received = 0;
    for (;;) {
        std::pair<int, int> out;
        RecvStatus s = wait_until([&](auto wake) -> std::optional<RecvStatus> {
            RecvStatus r = rx.receive_or_wait(out, wake);
            if (r == RecvStatus::Empty) return std::nullopt;
            return r;
        });
        if (s == RecvStatus::Closed) break;
        ASSERT_EQ(out.second, next[out.first]) << "producer " << out.first;
        ++next[out.first];
        ++received;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(received, kProducers * kPerProducer);
}

}  // namespace

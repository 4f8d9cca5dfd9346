#include "base/bounded_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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
    EXPECT_EQ(tx.try_send(extra), SendStatus::Sent);
    std::string again = "m257";
    EXPECT_EQ(tx.try_send(again), SendStatus::Full);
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
    ASSERT_EQ(tx2.try_send(1), SendStatus::Sent);
    ASSERT_EQ(tx2.try_send(2), SendStatus::Full);
    rx2.reset();
    EXPECT_EQ(tx2.try_send(3), SendStatus::Closed);
}

TEST(BoundedQueue, DeliversQueuedItemsAfterTheLastSenderIsReleased) {
    auto [tx, rx] = make_bounded_queue<int>(8);
    Sender<int> second = tx;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(tx.try_send(i), SendStatus::Sent);
    tx.reset();
    int out = -1;
    // One sending end is left: an empty queue is only empty.
    ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
    EXPECT_EQ(out, 0);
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
    ASSERT_EQ(rx.receive_or_wait(out, [&] { ++wakes; }), RecvStatus::Empty);
    EXPECT_EQ(wakes, 0);
    ASSERT_EQ(tx.try_send(5), SendStatus::Sent);
    EXPECT_EQ(wakes, 1);
    ASSERT_EQ(rx.receive_or_wait(out, [&] { ++wakes; }), RecvStatus::Item);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(wakes, 1);  // the waker is used once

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
    ASSERT_EQ(tx.send_or_wait(a, [&] { ++first_wakes; }), SendStatus::Full);
    ASSERT_EQ(tx.send_or_wait(b, [&] { ++second_wakes; }), SendStatus::Full);
    int out;
    ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
    // One item taken wakes the first waiting sender only.
    EXPECT_EQ(first_wakes, 1);
    EXPECT_EQ(second_wakes, 0);
    ASSERT_EQ(tx.send_or_wait(a, [&] { ++first_wakes; }), SendStatus::Sent);
    rx.reset();
    EXPECT_EQ(second_wakes, 1);
    EXPECT_EQ(tx.send_or_wait(b, [&] { ++second_wakes; }), SendStatus::Closed);
}

// While a deferral is alive its thread's wake-ups (of receivers and of senders) are collected in the
// order they arose and made by whoever holds the list; other threads and the time after it wake at once.
TEST(BoundedQueue, ADeferralKeepsItsThreadsWakeUpsInOrderForLater) {
    auto [tx_a, rx_a] = make_bounded_queue<int>(1);
    auto [tx_b, rx_b] = make_bounded_queue<int>(1);
    std::vector<std::string> woken;
    int out = 0;
    ASSERT_EQ(rx_a.receive_or_wait(out, [&] { woken.push_back("a"); }), RecvStatus::Empty);
    ASSERT_EQ(rx_b.receive_or_wait(out, [&] { woken.push_back("b"); }), RecvStatus::Empty);
    std::vector<QueueWaker> kept;
    {
        WakeDeferral deferral(kept);
        ASSERT_EQ(tx_b.try_send(1), SendStatus::Sent);
        ASSERT_EQ(tx_a.try_send(2), SendStatus::Sent);
        // A full queue's waiting sender, woken as the receiver takes an item.
        int more = 3;
        ASSERT_EQ(tx_a.send_or_wait(more, [&] { woken.push_back("sender a"); }), SendStatus::Full);
        ASSERT_EQ(rx_a.try_receive(out), RecvStatus::Item);
        EXPECT_EQ(out, 2);

        // Another thread's wake-up is its own: made at once, not kept here.
        auto [tx_c, rx_c] = make_bounded_queue<int>(1);
        std::atomic<bool> c_woken{false};
        ASSERT_EQ(rx_c.receive_or_wait(out, [&] { c_woken = true; }), RecvStatus::Empty);
        std::thread([&] { ASSERT_EQ(tx_c.try_send(4), SendStatus::Sent); }).join();
        EXPECT_TRUE(c_woken);

        // An inner deferral collects while it lives; the outer one collects again after it.
        std::vector<QueueWaker> inner;
        {
            WakeDeferral nested(inner);
            ASSERT_EQ(rx_b.try_receive(out), RecvStatus::Item);
            ASSERT_EQ(rx_b.receive_or_wait(out, [&] { woken.push_back("b again"); }), RecvStatus::Empty);
            ASSERT_EQ(tx_b.try_send(5), SendStatus::Sent);
        }
        EXPECT_EQ(inner.size(), 1u);
        for (QueueWaker& w : inner) w();
        EXPECT_EQ(woken, std::vector<std::string>{"b again"});
    }
    EXPECT_EQ(woken, std::vector<std::string>{"b again"});
    ASSERT_EQ(kept.size(), 3u);
    for (QueueWaker& w : kept) w();
    EXPECT_EQ(woken, (std::vector<std::string>{"b again", "b", "a", "sender a"}));

    // Once the deferral is gone, wake-ups are made at once again.
    ASSERT_EQ(rx_a.try_receive(out), RecvStatus::Empty);
    ASSERT_EQ(rx_a.receive_or_wait(out, [&] { woken.push_back("a now"); }), RecvStatus::Empty);
    ASSERT_EQ(tx_a.try_send(6), SendStatus::Sent);
    EXPECT_EQ(woken.back(), "a now");
    EXPECT_EQ(kept.size(), 3u);
}

TEST(BoundedQueue, DiscardsQueuedItemsWhenTheReceiverGoes) {
    auto [tx, rx] = make_bounded_queue<std::shared_ptr<int>>(4);
    auto item = std::make_shared<int>(9);
    std::weak_ptr<int> watch = item;
    ASSERT_EQ(tx.try_send(item), SendStatus::Sent);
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

    auto wait_until = [](auto&& attempt) {
        std::mutex m;
        std::condition_variable cv;
        for (;;) {
            bool woken = false;
            auto wake = [&] {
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
    tx.reset();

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

// ---- Flow control: weights, replies, the gate ----

std::size_t text_weight(const std::string& s) { return s.size(); }

QueueLimits<std::string> limits(std::size_t capacity, std::size_t max_weight, std::size_t window) {
    QueueLimits<std::string> l;
    l.capacity = capacity;
    l.max_weight = max_weight;
    l.window = window;
    l.weigh = &text_weight;
    return l;
}

TEST(BoundedQueue, OrdinarySendsStopAtTheWeightBoundAndAnItemAloneMayPassIt) {
    auto [tx, rx] = make_bounded_queue<std::string>(limits(10, 100, 4));
    struct Step {
        std::string value;
        SendStatus status;
    };
    const std::vector<Step> steps = {
        {std::string(60, 'a'), SendStatus::Sent},
        {std::string(50, 'b'), SendStatus::Full},  // 110 would pass 100
        {std::string(40, 'c'), SendStatus::Sent},  // exactly 100
        {"d", SendStatus::Full},
    };
    for (const auto& step : steps) {
        std::string v = step.value;
        EXPECT_EQ(tx.try_send(v), step.status) << step.value.size();
    }
    std::string out;
    ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
    EXPECT_EQ(out.size(), 60u);
    EXPECT_EQ(tx.try_send(std::string(50, 'b')), SendStatus::Sent) << "the weight taken out is free again";
    while (rx.try_receive(out) == RecvStatus::Item) {
    }
    EXPECT_EQ(tx.try_send(std::string(500, 'x')), SendStatus::Sent) << "an empty queue takes an item of any weight";
    EXPECT_EQ(tx.try_send("y"), SendStatus::Full);
    EXPECT_EQ(tx.try_reply("z"), SendStatus::Sent) << "replies are not held to the weight bound";
}

TEST(BoundedQueue, RepliesMayUseAPlaceBeyondTheCapacityPerRequestInFlight) {
    auto [tx, rx] = make_bounded_queue<std::string>(limits(2, SIZE_MAX, 3));
    EXPECT_EQ(tx.try_send("a"), SendStatus::Sent);
    EXPECT_EQ(tx.try_send("b"), SendStatus::Sent);
    EXPECT_EQ(tx.try_send("c"), SendStatus::Full);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tx.try_reply("r" + std::to_string(i)), SendStatus::Sent) << i;
    EXPECT_EQ(tx.try_reply("r3"), SendStatus::Full);
    std::vector<std::string> got;
    std::string out;
    while (rx.try_receive(out) == RecvStatus::Item) got.push_back(out);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "r0", "r1", "r2"}));
    // Without a window a reply has no more room than any send.
    auto [plain_tx, plain_rx] = make_bounded_queue<std::string>(1);
    EXPECT_EQ(plain_tx.try_reply("a"), SendStatus::Sent);
    EXPECT_EQ(plain_tx.try_reply("b"), SendStatus::Full);
}

TEST(BoundedQueue, TheGateLetsRequestsInWhileTheirRepliesHaveRoom) {
    auto [tx, rx] = make_bounded_queue<std::string>(limits(4, 100, 2));
    Gate<std::string> gate = tx.gate();
    int woken = 0;
    const auto waker = [&woken] { ++woken; };

    // The window: two requests in flight at most; settling one wakes the waiting gate.
    EXPECT_TRUE(gate.room_or_wait(waker));
    gate.admit();
    gate.admit();
    EXPECT_FALSE(gate.room_or_wait(waker));
    tx.settle();
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(gate.room_or_wait(waker));
    tx.settle();

    // Queued items and requests in flight share the capacity; taking an item wakes the gate.
    for (const char* v : {"a", "b", "c"}) tx.try_send(std::string(v));
    gate.admit();
    EXPECT_FALSE(gate.room_or_wait(waker)) << "3 queued and 1 in flight fill 4";
    std::string out;
    rx.try_receive(out);
    EXPECT_EQ(woken, 2);
    EXPECT_TRUE(gate.room_or_wait(waker));
    gate.settle();

    // The weight bound closes the gate too.
    while (rx.try_receive(out) == RecvStatus::Item) {
    }
    tx.try_send(std::string(100, 'w'));
    EXPECT_FALSE(gate.room_or_wait(waker));
    gate.interrupt();
    EXPECT_EQ(woken, 3) << "interrupt calls the stored waker";

    // Once the receiver is gone nothing will wait for room.
    EXPECT_FALSE(gate.room_or_wait(waker));
    rx.reset();
    EXPECT_EQ(woken, 4);
    EXPECT_TRUE(gate.room_or_wait(waker));
}

TEST(BoundedQueue, FullSinceTellsHowLongTheReceiverHasTakenNothingFromAFullQueue) {
    auto [tx, rx] = make_bounded_queue<std::string>(limits(2, 100, 1));
    Gate<std::string> gate = tx.gate();
    EXPECT_FALSE(gate.full_since());
    const auto before = std::chrono::steady_clock::now();
    tx.try_send("a");
    EXPECT_FALSE(gate.full_since()) << "room for one more";
    tx.try_send("b");
    const auto since = gate.full_since();
    ASSERT_TRUE(since.has_value()) << "the send that filled it";
    EXPECT_GE(*since, before);
    EXPECT_EQ(tx.try_send("c"), SendStatus::Full);
    EXPECT_EQ(gate.full_since(), since) << "a refused send keeps the first moment";
    std::string out;
    rx.try_receive(out);
    EXPECT_FALSE(gate.full_since()) << "the receiver made progress";
    // Reaching the weight bound fills it as well as reaching the capacity.
    tx.try_send(std::string(99, 'x'));
    EXPECT_TRUE(gate.full_since().has_value());
}

// The items keep their order and their weights through every growth of the queue's storage, every
// wrap of its ring and every release of an emptied large one: each taken item, and the weight the
// account holds while the receiver has it, is the one sent in that place.
TEST(BoundedQueue, ItemsKeepTheirOrderAndWeightsThroughGrowthWrapsAndEmptying) {
    OutboundMemory memory(1 << 20);
    auto account = memory.open(1);
    QueueLimits<std::string> l = limits(1000, SIZE_MAX, 4);
    l.account = account;
    auto [tx, rx] = make_bounded_queue<std::string>(l);
    std::deque<std::string> expected;
    std::size_t queued = 0;  // the expected items' weight
    int next = 0;
    std::string out;
    const auto take = [&] {
        ASSERT_EQ(rx.try_receive(out), RecvStatus::Item);
        ASSERT_EQ(out, expected.front());
        expected.pop_front();
        queued -= out.size();
        EXPECT_EQ(account->bytes(), queued + out.size()) << "the queued items and the one the receiver holds";
    };
    // Rounds that send more than they take, then fewer: the queue grows past several sizes with its
    // first item anywhere in the ring, then empties, and starts again.
    for (int pass = 0; pass < 2; ++pass) {
        for (int round = 1; round <= 24; ++round) {
            for (int i = 0; i < round; ++i) {
                std::string v(static_cast<std::size_t>(1 + next % 37), static_cast<char>('a' + next % 26));
                v += std::to_string(next++);
                queued += v.size();
                expected.push_back(v);
                ASSERT_EQ(tx.try_send(v), SendStatus::Sent);
            }
            for (int i = 0; i < (round + 1) / 2; ++i) take();
            ASSERT_EQ(rx.size(), expected.size());
        }
        while (!expected.empty()) take();
        EXPECT_EQ(rx.try_receive(out), RecvStatus::Empty);
        rx.done();
        EXPECT_EQ(account->bytes(), 0u);
    }
}

TEST(BoundedQueue, AGateKeepsTheQueueNeitherOpenNorAlive) {
    auto [tx, rx] = make_bounded_queue<std::string>(limits(2, 100, 1));
    Gate<std::string> gate = tx.gate();
    tx.reset();
    std::string out;
    EXPECT_EQ(rx.try_receive(out), RecvStatus::Closed);
    rx.reset();
    EXPECT_TRUE(gate.room_or_wait([] {}));
    gate.admit();
    gate.settle();
    EXPECT_FALSE(gate.full_since());
}

}  // namespace

// refuses_sends may be true only while an ordinary send would be refused; whenever the queue may
// have room again it is false, and try_send decides.
TEST(BoundedQueue, RefusesSendsOnlyWhileAnOrdinarySendWouldBeRefused) {
    auto [tx, rx] = make_bounded_queue<std::string>(limits(2, 100, 4));
    std::string out;
    struct Step {
        const char* what;
        std::function<void()> run;
        bool refusing;
    };
    const std::vector<Step> steps{
        {"empty", [] {}, false},
        {"one of two places", [&] { tx.try_send("a"); }, false},
        {"both places", [&] { tx.try_send("b"); }, true},
        {"a refused send", [&] { EXPECT_EQ(tx.try_send("c"), SendStatus::Full); }, true},
        {"a reply past the capacity", [&] { EXPECT_EQ(tx.try_reply("r"), SendStatus::Sent); }, true},
        {"one taken, still at the capacity", [&] { rx.try_receive(out); }, false},
        {"found full again", [&] { EXPECT_EQ(tx.try_send("c"), SendStatus::Full); }, true},
        {"all taken", [&] { while (rx.try_receive(out) == RecvStatus::Item) {} }, false},
        {"at the weight bound", [&] { tx.try_send(std::string(100, 'w')); }, true},
        {"taken", [&] { rx.try_receive(out); }, false},
        {"a heavy item refused while a light one fits", [&] {
             tx.try_send(std::string(60, 'x'));
             EXPECT_EQ(tx.try_send(std::string(50, 'y')), SendStatus::Full);
         }, false},
        {"the receiver gone", [&] { rx.reset(); }, true},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(tx.refuses_sends(), step.refusing) << step.what;
    }
    EXPECT_TRUE(Sender<std::string>().refuses_sends()) << "an end of no queue";
}

/*
 * Checks the server-wide limit on bytes queued for clients, first through bare accounts and then
 * through queues that charge one. A charge that would pass the capacity closes the accounts
 * holding the most until it fits, or returns Closed if the charging account is itself the one to
 * go. Closed accounts leave the sum at once; their log lines and hooks are collected in a Closings
 * object and run when it goes out of scope. In the queue tests the hook shuts the queue's gate,
 * which drops the messages, and the gate also tells a reader whether another request may be let
 * in.
 */
#include "base/outbound_memory.hpp"

#include "base/bounded_queue.hpp"
#include "log.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Charge = OutboundMemory::Charge;

// An account whose close hook records its connection id into `closed`.
std::shared_ptr<OutboundMemory::Account> open(OutboundMemory& memory, std::uint64_t id, std::vector<std::uint64_t>& closed) {
    // The hook refers to `closed`, so that vector must outlive any charge that could close this
    // account.
    auto account = memory.open(id);
    account->set_close_hook([&closed, id] { closed.push_back(id); });
    return account;
}

// Charges with a Closings of its own, which is destroyed on return: by the time the caller sees
// the result, the hooks of the accounts closed by this charge have run.
Charge charge(OutboundMemory::Account& account, std::size_t bytes) {
    OutboundMemory::Closings closings;
    return account.charge(bytes, closings);
}

TEST(OutboundMemory, ChargesAddUpAndReleasesGiveBack) {
    OutboundMemory memory(100);
    std::vector<std::uint64_t> closed;
    auto a = open(memory, 1, closed);
    auto b = open(memory, 2, closed);
    EXPECT_EQ(charge(*a, 60), Charge::Granted);
    EXPECT_EQ(charge(*b, 40), Charge::Granted);
    EXPECT_EQ(memory.in_use(), 100u);
    a->release(25);
    EXPECT_EQ(a->bytes(), 35u);
    EXPECT_EQ(memory.in_use(), 75u);
    // The test holds the last owner, so the account goes here and takes its 40 bytes along: 75 -
    // 40 = 35. Its hook does not run, as `closed` stays empty.
    b.reset();  // an account that goes leaves the sum with its bytes
    EXPECT_EQ(memory.in_use(), 35u);
    EXPECT_TRUE(closed.empty());
}

// Past the capacity the connections holding the most are closed, one after the other, until the new
// bytes fit: each with its line, and its hook run once no lock is held.
TEST(OutboundMemory, PastTheCapacityTheLargestHoldersAreClosedFirst) {
    logging::Capture capture;
    OutboundMemory memory(100);
    std::vector<std::uint64_t> closed;
    auto small = open(memory, 1, closed);
    auto large = open(memory, 2, closed);
    auto middle = open(memory, 3, closed);
    auto charging = open(memory, 4, closed);
    ASSERT_EQ(charge(*small, 10), Charge::Granted);
    ASSERT_EQ(charge(*large, 45), Charge::Granted);
    ASSERT_EQ(charge(*middle, 30), Charge::Granted);
    ASSERT_EQ(charge(*charging, 5), Charge::Granted);
    {
        // Kept in a scope of its own, unlike in the helper above, so the test can look between the
        // charge and the hooks.
        OutboundMemory::Closings closings;
        // The sum is 90 and 60 more would make 150. Closing the 45 leaves 105, still too much;
        // closing the 30 leaves 75, which fits, so the account with 10 survives.
        EXPECT_EQ(charging->charge(60, closings), Charge::Granted) << "100 - 45 - 30 leaves room for 60";
        EXPECT_TRUE(closed.empty()) << "hooks wait until the closings are run";
    }
    EXPECT_EQ(closed, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(capture.lines(),
              (Lines{"[conn 2] not reading: 45 bytes queued while the server's outbound memory is spent: closing",
                     "[conn 3] not reading: 30 bytes queued while the server's outbound memory is spent: closing"}));
    EXPECT_EQ(memory.in_use(), 75u);
    EXPECT_TRUE(large->closed());
    // A closed account counts nothing more: neither new charges nor what its queue gives back.
    EXPECT_EQ(charge(*large, 1), Charge::Closed);
    // The 45 bytes left the sum when the account was closed; subtracting them again here would
    // take them from the other connections.
    large->release(45);
    EXPECT_EQ(memory.in_use(), 75u);
    EXPECT_FALSE(small->closed());
}

// Charges and releases from many threads at once, and closes racing them: the sum stays exactly
// the bytes of the accounts still open, and a closed account's bytes never leave the sum twice.
TEST(OutboundMemory, TheSumStaysExactUnderChargesReleasesAndClosesFromManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    // Far above what the threads can charge together, so no account is closed for lack of room and
    // the closer alone decides which ones go.
    OutboundMemory memory(std::size_t(1) << 40);
    std::vector<std::shared_ptr<OutboundMemory::Account>> accounts;
    for (int t = 0; t < kThreads; ++t) accounts.push_back(memory.open(std::uint64_t(t)));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            OutboundMemory::Account& account = *accounts[std::size_t(t)];
            // Counts what this thread was granted, so that it never releases more than it charged.
            std::size_t held = 0;  // granted and not yet given back
            for (int i = 0; i < kRounds; ++i) {
                // Spreads the sizes over 1 to 97, differently for each thread.
                const std::size_t bytes = std::size_t(1 + (i * 7 + t) % 97);
                if (charge(account, bytes) == Charge::Granted) held += bytes;
                if (i % 3 == 0 && held >= bytes) {
                    // After a close this may still release bytes granted before it, which must
                    // leave the sum alone.
                    account.release(bytes);
                    held -= bytes;
                }
            }
            // Only half is given back, so the open accounts end with bytes in them and the
            // comparison below is not zero against zero.
            account.release(held / 2);
        });
    }
    // Half of the accounts are closed while they charge and release.
    std::thread closer([&] {
        // Closes the even accounts; the odd ones stay open and make up the expected sum.
        for (int t = 0; t < kThreads; t += 2) {
            OutboundMemory::Closings closings;
            accounts[std::size_t(t)]->close("closed", closings);
        }
    });
    // Both kinds of thread must be done before the bytes are read, or the sum could change between
    // the two sides of the comparison.
    for (auto& th : threads) th.join();
    closer.join();
    std::size_t open_bytes = 0;
    for (int t = 0; t < kThreads; ++t) {
        const auto& account = accounts[std::size_t(t)];
        // Closed exactly when the index is even: no charge closed an account by itself.
        EXPECT_EQ(account->closed(), t % 2 == 0);
        if (!account->closed()) open_bytes += account->bytes();
    }
    EXPECT_GT(open_bytes, 0u);
    EXPECT_EQ(memory.in_use(), open_bytes);
    accounts.clear();
    EXPECT_EQ(memory.in_use(), 0u) << "every account gone, nothing is left in the sum";
}

// Past the capacity under charges from many threads, connections are closed one at a time: each
// closed once, with one line, and the sum never ends past the capacity.
TEST(OutboundMemory, ChargesPastTheCapacityFromManyThreadsCloseEachConnectionOnce) {
    logging::Capture capture;
    constexpr int kThreads = 8;
    OutboundMemory memory(10'000);
    // One list per account: a hook may run on the thread of whichever connection's charge forced
    // the close, so a shared vector could be written by two threads at once.
    std::vector<std::vector<std::uint64_t>> closed(kThreads);
    std::vector<std::shared_ptr<OutboundMemory::Account>> accounts;
    for (int t = 0; t < kThreads; ++t) accounts.push_back(open(memory, std::uint64_t(t), closed[std::size_t(t)]));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A full run would hold 1000 * 50 = 50,000 bytes, five times the capacity, and nothing
            // is released, so the loop can only end with a charge answered Closed.
            for (int i = 0; i < 1000 && charge(*accounts[std::size_t(t)], 50) == Charge::Granted; ++i) {
            }
        });
    }
    for (auto& th : threads) th.join();
    std::size_t closed_count = 0;
    std::size_t open_bytes = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_LE(closed[std::size_t(t)].size(), 1u) << "a hook runs once";
        closed_count += closed[std::size_t(t)].size();
        if (!accounts[std::size_t(t)]->closed()) open_bytes += accounts[std::size_t(t)]->bytes();
    }
    EXPECT_GE(closed_count, std::size_t(kThreads - 1)) << "each charged on until it was closed";
    // One line per hook run: neither a second closing of the same connection nor a silent one.
    EXPECT_EQ(capture.lines().size(), closed_count);
    EXPECT_EQ(memory.in_use(), open_bytes);
    EXPECT_LE(memory.in_use(), memory.capacity());
}

TEST(OutboundMemory, TheChargingConnectionIsClosedWhenItHoldsTheMost) {
    logging::Capture capture;
    OutboundMemory memory(100);
    std::vector<std::uint64_t> closed;
    auto other = open(memory, 7, closed);
    auto greedy = open(memory, 8, closed);
    ASSERT_EQ(charge(*other, 20), Charge::Granted);
    ASSERT_EQ(charge(*greedy, 70), Charge::Granted);
    // 20 + 70 + 30 = 120 passes 100 and the largest account is the one charging. It is closed, the
    // new 30 are never counted, and the log line names the 70 it held before.
    EXPECT_EQ(charge(*greedy, 30), Charge::Closed);
    EXPECT_EQ(closed, std::vector<std::uint64_t>{8});
    EXPECT_EQ(capture.lines(),
              Lines{"[conn 8] not reading: 70 bytes queued while the server's outbound memory is spent: closing"});
    EXPECT_EQ(memory.in_use(), 20u);
    // 20 + 80 = 100: filling the capacity exactly is still allowed.
    EXPECT_EQ(charge(*other, 80), Charge::Granted) << "the closed connection's bytes are free again";
}

// ---- A connection's outbound queue charging its account ----

std::size_t text_weight(const std::string& s) { return s.size(); }

// A queue of strings joined to an account as a connection would have it. One byte of text weighs
// one, at most 8 items and `max_weight` bytes may be queued, two requests may be in flight, and at
// least 10 bytes are kept free for the reply to each.
struct AccountedQueue {
    explicit AccountedQueue(OutboundMemory& memory, std::uint64_t id, std::size_t max_weight = 100) {
        account = memory.open(id);
        QueueLimits<std::string> l;
        l.capacity = 8;
        l.max_weight = max_weight;
        l.window = 2;
        l.weigh = &text_weight;
        l.account = account;
        l.reply_reserve = 10;
        auto q = make_bounded_queue<std::string>(l);
        tx = std::move(q.first);
        rx = std::move(q.second);
        gate = tx.gate();
        // The hook holds its own copy of the gate and no pointer to this struct. It lets the
        // account, closed from any connection's charge, shut this queue.
        account->set_close_hook([g = gate]() mutable { g.shut(); });
    }
    std::shared_ptr<OutboundMemory::Account> account;
    Sender<std::string> tx;
    Receiver<std::string> rx;
    Gate<std::string> gate;
};

TEST(OutboundQueue, AnItemCountsUntilItIsSentAndItsEncodingWithIt) {
    OutboundMemory memory(1000);
    AccountedQueue q(memory, 1);
    ASSERT_EQ(q.tx.try_send(std::string(60, 'a')), SendStatus::Sent);
    ASSERT_EQ(q.tx.try_send(std::string(30, 'b')), SendStatus::Sent);
    EXPECT_EQ(memory.in_use(), 90u);
    std::string out;
    // Receiving moves the text out but does not release its 60 bytes; they count until done(), the
    // next receive or a reset.
    ASSERT_EQ(q.rx.try_receive(out), RecvStatus::Item);
    // The encoding is charged on top of the item: 60 + 30 + 25 = 115.
    q.rx.hold(25);  // the item's encoding
    EXPECT_EQ(memory.in_use(), 115u) << "taken out, but still being sent";
    // The queue's own bound refuses this, not the server's: 60 being sent, 30 queued and 20 new
    // are already 110, past 100.
    EXPECT_EQ(q.tx.try_send(std::string(20, 'c')), SendStatus::Full) << "the item being sent still takes its room";
    // Gives back the item and its encoding together, 85 bytes, leaving the 30 still queued.
    q.rx.done();
    EXPECT_EQ(memory.in_use(), 30u);
    EXPECT_EQ(q.tx.try_send(std::string(20, 'c')), SendStatus::Sent);
    ASSERT_EQ(q.rx.try_receive(out), RecvStatus::Item);
    ASSERT_EQ(q.rx.try_receive(out), RecvStatus::Item);
    EXPECT_EQ(memory.in_use(), 20u) << "taking the next item finishes the one before";
    // Dropping the receiver ends the item being sent, so its last 20 bytes are not left in the
    // account.
    q.rx.reset();
    EXPECT_EQ(memory.in_use(), 0u);
}

TEST(OutboundQueue, AReplyPastTheBoundClosesTheConnectionAndTheGateKeepsRoomForReplies) {
    logging::Capture capture;
    OutboundMemory memory(1000);
    AccountedQueue q(memory, 5);
    // Each request in flight keeps 10 aside for its reply: with 75 queued, two may be let in.
    ASSERT_EQ(q.tx.try_send(std::string(75, 'a')), SendStatus::Sent);
    // room_or_wait only answers whether there is room; admit() then counts the request. The first
    // needs 75 + 10 = 85 and the second 75 + 20 = 95, both within 100.
    EXPECT_TRUE(q.gate.room_or_wait([] {}));
    q.gate.admit();
    EXPECT_TRUE(q.gate.room_or_wait([] {}));
    q.gate.admit();
    EXPECT_FALSE(q.gate.room_or_wait([] {})) << "the window is full";
    EXPECT_FALSE(q.gate.full_since()) << "waiting on the game loop, not on the client";
    ASSERT_EQ(q.tx.try_reply(std::string(20, 'r')), SendStatus::Sent) << "95: a reply within the bound";
    // Ends one of the two requests in flight. The window has a place again, so the refusal that
    // follows can only come from the bytes.
    q.tx.settle();
    EXPECT_FALSE(q.gate.room_or_wait([] {})) << "95 + the largest reply so far (20) for the one in flight";
    EXPECT_TRUE(q.gate.full_since()) << "now the client must take something";
    // A reply cannot be refused with Full as a plain send can: its request was already let in, so
    // the connection is closed instead.
    EXPECT_EQ(q.tx.try_reply(std::string(10, 'r')), SendStatus::Closed) << "105 would pass 100";
    EXPECT_EQ(capture.lines(),
              Lines{"[conn 5] not reading: 105 bytes queued, past the 100 bytes a connection may hold: closing"});
    EXPECT_TRUE(q.account->closed());
    EXPECT_EQ(memory.in_use(), 0u) << "the queued messages were dropped";
    std::string out;
    EXPECT_EQ(q.rx.try_receive(out), RecvStatus::Closed);
    EXPECT_EQ(q.tx.try_send(std::string("x")), SendStatus::Closed);
    // True although nothing can be sent any more: a reader left waiting here would never be woken
    // to notice the close.
    EXPECT_TRUE(q.gate.room_or_wait([] {})) << "a closed queue holds no reader back";
}

// A client that stops reading while the gate waits for room must be seen as not reading, whichever
// comes last: the gate's wait or the receiver's last take.
TEST(OutboundQueue, AGateStillWaitingAfterTheReceiversLastTakeKeepsTheQueueFull) {
    OutboundMemory memory(1000);
    AccountedQueue q(memory, 3);
    ASSERT_EQ(q.tx.try_send(std::string(60, 'a')), SendStatus::Sent);
    ASSERT_EQ(q.tx.try_send(std::string(35, 'b')), SendStatus::Sent);
    int woken = 0;
    EXPECT_FALSE(q.gate.room_or_wait([&] { ++woken; })) << "95 + 10 kept for a reply would pass 100";
    ASSERT_TRUE(q.gate.full_since());
    // Read before the take, so the check below can tell a restarted time from the one set when the
    // gate began to wait.
    const auto before_take = std::chrono::steady_clock::now();
    std::string out;
    ASSERT_EQ(q.rx.try_receive(out), RecvStatus::Item);
    const auto since = q.gate.full_since();
    ASSERT_TRUE(since.has_value()) << "the taken item is still being sent: the gate has no room, and no one "
                                      "else would say the queue is full again";
    EXPECT_GE(*since, before_take) << "the fullness starts anew at the take";
    // Taking the item frees nothing yet: the 60 still count while it is being sent.
    EXPECT_EQ(woken, 0);
    // Now 35 are left and 35 + 10 fits, so finishing the item is what wakes the waiting gate.
    q.rx.done();
    EXPECT_EQ(woken, 1) << "the item sent, the gate has room";
    EXPECT_FALSE(q.gate.full_since()) << "and the queue is no longer full";
}

TEST(OutboundQueue, TheServersCapClosesTheFullestQueueAndDropsWhatItHeld) {
    logging::Capture capture;
    OutboundMemory memory(150);
    AccountedQueue a(memory, 1);
    AccountedQueue b(memory, 2);
    ASSERT_EQ(a.tx.try_send(std::string(90, 'a')), SendStatus::Sent);
    ASSERT_EQ(b.tx.try_send(std::string(40, 'b')), SendStatus::Sent);
    // The send is on `b` but the close falls on `a`, which holds 90 against 40. `b` goes on with
    // 40 + 30 = 70, within its own bound of 100.
    ASSERT_EQ(b.tx.try_send(std::string(30, 'b')), SendStatus::Sent) << "160 > 150: the fuller queue goes";
    EXPECT_EQ(capture.lines(),
              Lines{"[conn 1] not reading: 90 bytes queued while the server's outbound memory is spent: closing"});
    EXPECT_EQ(memory.in_use(), 70u);
    std::string out;
    // The hook ran inside the send on `b`, so the receiver of `a` finds Closed rather than the 90
    // bytes.
    EXPECT_EQ(a.rx.try_receive(out), RecvStatus::Closed) << "its messages are gone at once";
    EXPECT_EQ(a.tx.try_send(std::string("x")), SendStatus::Closed);
    // The queue that forced the close keeps its messages and their order: the 40 sent first comes
    // out first.
    ASSERT_EQ(b.rx.try_receive(out), RecvStatus::Item);
    EXPECT_EQ(out.size(), 40u);
}

}  // namespace

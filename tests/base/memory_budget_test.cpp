/*
 * Checks how a MemoryBudget lends bytes out and takes them back. A take yields either a Ticket,
 * which holds its bytes until it is dropped, shrunk or absorbed by another, or a shared Request
 * that waits. Bytes coming back are handed to waiting requests that now fit, and the waker given
 * to the take then runs; claim() or withdraw() picks the ticket up. The first tests use a plain
 * capacity, the later ones a Config that adds a reserve, a share per holder and headroom. Since
 * in_use() follows ticket lifetimes, the scopes and temporaries in these tests are part of what is
 * checked.
 */
#include "base/memory_budget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

using Taken = std::variant<MemoryBudget::Ticket, std::shared_ptr<MemoryBudget::Request>>;

// A take whose waker counts its calls into `woken`.
Taken take(MemoryBudget& budget, std::size_t bytes, int* woken = nullptr) {
    // The waker keeps only the pointer, so the counter must outlive a request that may still be
    // granted.
    return budget.take(bytes, [woken] {
        if (woken) ++*woken;
    });
}

// Moves the ticket out but leaves the variant on its Ticket alternative, now without the bytes;
// std::get throws if the take is waiting instead.
MemoryBudget::Ticket ticket_of(Taken& t) { return std::move(std::get<MemoryBudget::Ticket>(t)); }
// The reference points into the request owned by `t`, so `t` must stay alive and unassigned while
// it is used.
MemoryBudget::Request& request_of(Taken& t) { return *std::get<std::shared_ptr<MemoryBudget::Request>>(t); }

TEST(MemoryBudget, TakesWhatFitsAndGivesItBackWithTheTicket) {
    MemoryBudget budget(100);
    auto a = take(budget, 60);
    auto b = take(budget, 40);
    ASSERT_TRUE(std::holds_alternative<MemoryBudget::Ticket>(a));
    ASSERT_TRUE(std::holds_alternative<MemoryBudget::Ticket>(b));
    EXPECT_EQ(budget.in_use(), 100u);
    {
        // The ticket leaves `a` here, so its 60 bytes come back at the end of this block and not
        // when `a` dies.
        auto t = ticket_of(a);
        EXPECT_EQ(t.bytes(), 60u);
        auto moved = std::move(t);  // a moved ticket gives back once
        EXPECT_EQ(budget.in_use(), 100u);
    }
    EXPECT_EQ(budget.in_use(), 40u);
    // Ticket is the variant's first alternative, so Taken{} holds an empty ticket; assigning it
    // drops the old one and its 40 bytes. Later tests give bytes back the same way.
    b = Taken{};
    EXPECT_EQ(budget.in_use(), 0u);
}

// An oversized take is cut to the capacity, 1000 to 100, since it could otherwise never be
// granted. The cut ticket fills the budget, so even a single byte then has to wait until it is
// dropped.
TEST(MemoryBudget, ARequestLargerThanTheBudgetAsksForAllOfIt) {
    MemoryBudget budget(100);
    auto t = take(budget, 1000);
    ASSERT_TRUE(std::holds_alternative<MemoryBudget::Ticket>(t));
    EXPECT_EQ(std::get<MemoryBudget::Ticket>(t).bytes(), 100u);
    int woken = 0;
    auto next = take(budget, 1, &woken);
    ASSERT_FALSE(std::holds_alternative<MemoryBudget::Ticket>(next));
    t = Taken{};
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(MemoryBudget::claim(request_of(next)).bytes(), 1u);
}

// With 90 of 100 held, the 80 has to wait (170), yet the 10 asked for after it is served at once:
// a waiting request does not block a later one that fits.
TEST(MemoryBudget, WaitingRequestsAreGrantedInOrderEachAsSoonAsItFits) {
    MemoryBudget budget(100);
    auto held = take(budget, 90);
    int big_woken = 0, small_woken = 0, later_woken = 0;
    auto big = take(budget, 80, &big_woken);
    auto small = take(budget, 10, &small_woken);  // fits beside the 90 at once
    ASSERT_TRUE(std::holds_alternative<MemoryBudget::Ticket>(small));
    auto later = take(budget, 15, &later_woken);
    ASSERT_FALSE(std::holds_alternative<MemoryBudget::Ticket>(big));
    ASSERT_FALSE(std::holds_alternative<MemoryBudget::Ticket>(later));
    EXPECT_EQ(budget.in_use(), 100u);
    // Not granted yet: an empty ticket.
    EXPECT_EQ(MemoryBudget::claim(request_of(later)).bytes(), 0u);

    held = Taken{};  // 10 in use: the 80 fits (90), then the 15 does not (105)
    EXPECT_EQ(big_woken, 1);
    EXPECT_EQ(later_woken, 0);
    // The 80 counts from the moment of the grant, before anyone claims it: 10 + 80 = 90. Otherwise
    // the same bytes could be lent twice between waker and claim.
    EXPECT_EQ(budget.in_use(), 90u);
    small = Taken{};  // 80 in use: the 15 fits
    EXPECT_EQ(later_woken, 1);
    EXPECT_EQ(budget.in_use(), 95u);
    {
        // The early claim of `later` above returned an empty ticket without using the request up,
        // so claiming it again after the grant still yields its 15 bytes.
        auto b = MemoryBudget::claim(request_of(big));
        auto l = MemoryBudget::claim(request_of(later));
        EXPECT_EQ(b.bytes(), 80u);
        EXPECT_EQ(l.bytes(), 15u);
    }
    EXPECT_EQ(budget.in_use(), 0u);
    // A take served at once never calls its waker; the caller already has the ticket.
    EXPECT_EQ(small_woken, 0);
}

TEST(MemoryBudget, TicketsGoBackFromAnyThread) {
    MemoryBudget budget(8);
    std::vector<MemoryBudget::Ticket> tickets;
    // ticket_of needs an lvalue, which the dereferenced unique_ptr provides; the ticket is moved
    // into the vector before the temporary goes.
    for (int i = 0; i < 8; ++i) tickets.push_back(ticket_of(*std::make_unique<Taken>(take(budget, 1))));
    // Atomic because the tickets are given back, and the wakers set off, on another thread.
    std::atomic<int> woken{0};
    std::vector<std::shared_ptr<MemoryBudget::Request>> waiting;
    for (int i = 0; i < 8; ++i) {
        auto t = budget.take(1, [&woken] { ++woken; });
        waiting.push_back(std::get<std::shared_ptr<MemoryBudget::Request>>(std::move(t)));
    }
    std::thread giver([&] { tickets.clear(); });
    giver.join();
    EXPECT_EQ(woken.load(), 8);
    // Still 8: the bytes passed from the dropped tickets straight to the waiting requests.
    EXPECT_EQ(budget.in_use(), 8u);
    // The claimed ticket is a temporary that dies with the statement, so the loop itself empties
    // the budget.
    for (auto& r : waiting) EXPECT_EQ(MemoryBudget::claim(*r).bytes(), 1u);
    EXPECT_EQ(budget.in_use(), 0u);
}

// ---- The reserve, each connection's share and the headroom for decoding ----

// capacity 100: the top 20 are the reserve; one holder keeps at most 30 of the rest; bytes still
// arriving leave 40 free.
MemoryBudget::Config shared_config() {
    // This leaves a common part of 80. Arriving bytes may fill it only up to 80 - 40 = 40, while
    // decoding may use the whole 80.
    return {.capacity = 100, .reserve = 20, .per_holder = 30, .partial_headroom = 40};
}

Taken take_for(MemoryBudget& budget, const std::shared_ptr<MemoryBudget::Holder>& holder, std::size_t bytes,
               MemoryBudget::Use use, int* woken = nullptr) {
    return budget.take(holder, bytes, use, [woken] {
        if (woken) ++*woken;
    });
}

bool granted(const Taken& t) { return std::holds_alternative<MemoryBudget::Ticket>(t); }

TEST(MemoryBudget, EachUseFitsWhereItMay) {
    using Use = MemoryBudget::Use;
    // One take against a prepared budget. `from_reserve` is checked only when the take fits.
    struct Case {
        const char* name;
        std::size_t common_used;  // by other holders, below the reserve
        std::size_t mine;         // held already by the holder asking
        std::size_t bytes;
        Use use;
        bool fits;
        std::size_t from_reserve;
    };
    // Most rows sit right at a limit: 25 + 15 = 40 just fits beside the headroom and 30 + 11 = 41
    // does not; 30 + 50 = 80 fills the common part and 70 + 11 = 81 would reach the reserve. In
    // the share row, 10 + 21 = 31 is under 40, so only the share of 30 can refuse it.
    const std::vector<Case> cases = {
        {"partial within the headroom and the share", 0, 0, 30, Use::Partial, true, 0},
        {"partial past the share", 0, 10, 21, Use::Partial, false, 0},
        {"partial into the headroom", 30, 0, 11, Use::Partial, false, 0},
        {"partial exactly up to the headroom", 25, 0, 15, Use::Partial, true, 0},
        {"decoding takes the headroom and passes the share", 30, 0, 50, Use::Decode, true, 0},
        {"decoding never takes the reserve", 70, 0, 11, Use::Decode, false, 0},
        {"small from the common part first", 60, 0, 10, Use::Small, true, 0},
        {"small from the reserve when the common part is spent", 80, 0, 15, Use::Small, true, 15},
        {"small from the reserve past the holder's share", 0, 30, 5, Use::Small, true, 5},
        {"small larger than the reserve left", 80, 0, 21, Use::Small, false, 0},
    };
    for (const auto& c : cases) {
        MemoryBudget budget(shared_config());
        auto me = budget.open_holder();
        std::vector<MemoryBudget::Ticket> held;
        // Others' bytes as decoding shares (not held to a share), mine as arriving bytes.
        for (std::size_t left = c.common_used; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 30);
            // Decoding is the use that can fill the common part past 40, which the rows with 60
            // and more need. The holder is a temporary, but its bytes stay counted for as long as
            // the ticket is held.
            auto t = take_for(budget, budget.open_holder(), n, Use::Decode);
            ASSERT_TRUE(granted(t)) << c.name;
            held.push_back(ticket_of(t));
            left -= n;
        }
        if (c.mine > 0) {
            auto t = take_for(budget, me, c.mine, Use::Partial);
            ASSERT_TRUE(granted(t)) << c.name;
            held.push_back(ticket_of(t));
        }
        auto t = take_for(budget, me, c.bytes, c.use);
        ASSERT_EQ(granted(t), c.fits) << c.name;
        if (c.fits) {
            EXPECT_EQ(std::get<MemoryBudget::Ticket>(t).reserve_bytes(), c.from_reserve) << c.name;
            EXPECT_EQ(budget.reserve_in_use(), c.from_reserve) << c.name;
            // For the row with 30 held and 5 from the reserve this is 30 + 5 - 5 = 30: the
            // holder's count does not move.
            EXPECT_EQ(me->bytes(), c.mine + c.bytes - c.from_reserve) << c.name << ": the reserve is no holder's share";
        }
    }
}

TEST(MemoryBudget, AHolderAtItsShareWaitsWhileAnotherIsServed) {
    using Use = MemoryBudget::Use;
    MemoryBudget budget(shared_config());
    auto greedy = budget.open_holder();
    auto other = budget.open_holder();
    auto first = take_for(budget, greedy, 30, Use::Partial);
    ASSERT_TRUE(granted(first));
    int woken = 0;
    // 30 + 10 = 40 would still respect the headroom, so it is the holder's share alone that makes
    // this wait.
    auto more = take_for(budget, greedy, 10, Use::Partial, &woken);
    ASSERT_FALSE(granted(more)) << "past its share of 30";
    // The granted ticket is a temporary, so these 10 bytes are back before the next step.
    EXPECT_TRUE(granted(take_for(budget, other, 10, Use::Partial))) << "another connection is not held up";

    // Giving back part of its share lets the waiting request in, with its bytes counted to the holder.
    auto ticket = ticket_of(first);
    // 15 + 10 = 25 is within the share again, so shrinking a ticket wakes waiters just as dropping
    // one does.
    ticket.shrink_to(15);
    EXPECT_EQ(woken, 1);
    auto granted_more = MemoryBudget::claim(request_of(more));
    EXPECT_EQ(granted_more.bytes(), 10u);
    EXPECT_EQ(greedy->bytes(), 25u);
    // Absorbing moves the 10 bytes into this ticket without giving them back in between; one drop
    // then returns all 25.
    ticket.absorb(std::move(granted_more));
    EXPECT_EQ(ticket.bytes(), 25u);
    ticket = MemoryBudget::Ticket();
    EXPECT_EQ(greedy->bytes(), 0u);
    EXPECT_EQ(budget.in_use(), 0u) << "the other holder's ticket was dropped at once";
}

TEST(MemoryBudget, ShrinkingGivesTheReserveBackFirstAndAWithdrawnRequestIsNeverGranted) {
    using Use = MemoryBudget::Use;
    MemoryBudget budget(shared_config());
    auto me = budget.open_holder();
    auto common = take_for(budget, me, 30, Use::Partial);
    auto reserve = take_for(budget, me, 10, Use::Small);  // past the share: from the reserve
    ASSERT_TRUE(granted(common) && granted(reserve));
    auto ticket = ticket_of(common);
    ticket.absorb(ticket_of(reserve));
    EXPECT_EQ(ticket.reserve_bytes(), 10u);
    // The ticket holds 30 common and 10 reserve bytes. Going from 40 to 35 takes 5 off the reserve
    // part only, so the holder's count stays at 30.
    ticket.shrink_to(35);
    EXPECT_EQ(ticket.reserve_bytes(), 5u);
    EXPECT_EQ(me->bytes(), 30u);
    // From 35 to 20 gives back 15: the last 5 of the reserve, then 10 common bytes, which brings
    // the holder from 30 to 20.
    ticket.shrink_to(20);
    EXPECT_EQ(ticket.reserve_bytes(), 0u);
    EXPECT_EQ(me->bytes(), 20u);
    EXPECT_EQ(budget.in_use(), 20u);

    int woken = 0;
    auto blocked = take_for(budget, me, 20, Use::Partial, &woken);
    ASSERT_FALSE(granted(blocked));
    EXPECT_EQ(budget.withdraw(request_of(blocked)).bytes(), 0u) << "not granted yet: nothing to give";
    // The holder is now at zero, so the 20 bytes would fit if the request were still waiting; the
    // silent waker shows that withdrawing removed it.
    ticket = MemoryBudget::Ticket();
    EXPECT_EQ(woken, 0) << "a withdrawn request is not granted";
    EXPECT_EQ(budget.in_use(), 0u);

    // Withdrawing a request already granted hands over its ticket.
    auto hold = take_for(budget, me, 30, Use::Partial);
    // 30 + 5 passes the share, so this waits until `hold` is dropped.
    auto later = take_for(budget, me, 5, Use::Partial, &woken);
    ASSERT_FALSE(granted(later));
    hold = Taken{};
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(budget.withdraw(request_of(later)).bytes(), 5u);
    EXPECT_EQ(budget.in_use(), 0u) << "the withdrawn ticket was dropped";
}

}  // namespace

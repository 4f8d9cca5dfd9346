/*
 * Exercises a byte budget that hands out tickets and takes the bytes back when a ticket is
 * destroyed. A take that fits yields a ticket at once; otherwise it yields a shared request that
 * is granted later, when returned bytes make room. The grant runs the request's callback, and the
 * holder then claims the ticket from it. Granted bytes count as in use even before they are
 * claimed.
 */
#include "memory_budget.hpp"

#include <gtest/gtest.h>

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
    return budget.take(bytes, [woken] {
        if (woken) ++*woken;
    });
}

// Moves the ticket out, so the variant left behind no longer accounts for any bytes.
MemoryBudget::Ticket ticket_of(Taken& t) { return std::move(std::get<MemoryBudget::Ticket>(t)); }
MemoryBudget::Request& request_of(Taken& t) { return *std::get<std::shared_ptr<MemoryBudget::Request>>(t); }

TEST(MemoryBudget, TakesWhatFitsAndGivesItBackWithTheTicket) {
    MemoryBudget budget(100);
    auto a = take(budget, 60);
    auto b = take(budget, 40);
    ASSERT_TRUE(std::holds_alternative<MemoryBudget::Ticket>(a));
    ASSERT_TRUE(std::holds_alternative<MemoryBudget::Ticket>(b));
    EXPECT_EQ(budget.in_use(), 100u);
    {
        auto t = ticket_of(a);
        EXPECT_EQ(t.bytes(), 60u);
        auto moved = std::move(t);  // a moved ticket gives back once
        EXPECT_EQ(budget.in_use(), 100u);
    }
    EXPECT_EQ(budget.in_use(), 40u);
    // A default Taken holds an empty ticket, so assigning it destroys the old one and returns its
    // 40 bytes.
    b = Taken{};
    EXPECT_EQ(budget.in_use(), 0u);
}

// Capping 1000 to the full 100 lets an oversized request be served alone instead of waiting for
// room that can never exist.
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
    // Shows the reservation before any claim: 10 held plus 80 granted.
    EXPECT_EQ(budget.in_use(), 90u);
    small = Taken{};  // 80 in use: the 15 fits
    EXPECT_EQ(later_woken, 1);
    EXPECT_EQ(budget.in_use(), 95u);
    {
        auto b = MemoryBudget::claim(request_of(big));
        auto l = MemoryBudget::claim(request_of(later));
        EXPECT_EQ(b.bytes(), 80u);
        EXPECT_EQ(l.bytes(), 15u);
    }
    // Both claimed tickets ended with the block above, returning 80 + 15.
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_EQ(small_woken, 0);
}

TEST(MemoryBudget, TicketsGoBackFromAnyThread) {
    MemoryBudget budget(8);
    std::vector<MemoryBudget::Ticket> tickets;
    // The helper needs an lvalue, which the dereferenced pointer supplies until the end of the
    // statement.
    for (int i = 0; i < 8; ++i) tickets.push_back(ticket_of(*std::make_unique<Taken>(take(budget, 1))));
    // Atomic because the callbacks run on the thread that returns the tickets.
    std::atomic<int> woken{0};
    std::vector<std::shared_ptr<MemoryBudget::Request>> waiting;
    for (int i = 0; i < 8; ++i) {
        auto t = budget.take(1, [&woken] { ++woken; });
        waiting.push_back(std::get<std::shared_ptr<MemoryBudget::Request>>(std::move(t)));
    }
    std::thread giver([&] { tickets.clear(); });
    giver.join();
    EXPECT_EQ(woken.load(), 8);
    // The total stays at 8 because each returned byte passes straight to a waiting request. The
    // claims below produce temporary tickets, which then bring it to 0.
    EXPECT_EQ(budget.in_use(), 8u);
    for (auto& r : waiting) EXPECT_EQ(MemoryBudget::claim(*r).bytes(), 1u);
    EXPECT_EQ(budget.in_use(), 0u);
}

}  // namespace

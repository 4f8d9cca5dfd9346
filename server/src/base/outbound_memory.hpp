#pragma once
// The memory that messages waiting for clients hold, summed over the whole server. Every connection's
// outbound queue charges one account here with the real bytes of what it holds (a shared state update
// counted in full for each queue that holds it), and gives them back as its writer sends them. When a
// charge would take the sum past the capacity, the connection holding the most bytes is closed first
// (its line is written, its queued messages are dropped at once and its close hook runs), until the
// charge fits; when the connection to close is the one charging, the charge fails as closed.
//
// A charge or a release that fits costs a few atomic operations and no lock: every queue charges
// and every writer gives back for each message, from many threads at once, and one lock for all of
// them made the game loop wait on the network's threads. Only a charge past the capacity takes the
// lock, to choose and close connections one at a time.
//
// Like the queues, it knows nothing of the asynchronous runtime: an account's close hook (set by the
// network code) does the closing. Closings are handed back to the caller, who runs them once it holds
// no lock: a queue charges under its own lock, and a close hook takes the closed queue's lock.
//
//   OutboundMemory memory(256 << 20);
//   auto account = memory.open(conn_id);
//   account->set_close_hook([] { ... });
//   OutboundMemory::Closings closings;
//   if (account->charge(n, closings) == OutboundMemory::Charge::Granted) { ... }
//   closings.run();

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

class OutboundMemory {
    struct State;

public:
    enum class Charge {
        Granted,
        Closed,  // this account's connection was closed for it (the server's memory is spent)
    };

    // Connections to close, gathered under locks and run (their lines written, their hooks called)
    // once none is held.
    class Closings {
    public:
        Closings() = default;
        Closings(const Closings&) = delete;
        Closings& operator=(const Closings&) = delete;
        ~Closings() { run(); }
        void run();
        bool empty() const { return pending_.empty(); }

    private:
        friend class OutboundMemory;
        struct Pending {
            std::string line;
            std::function<void()> hook;
        };
        std::vector<Pending> pending_;
    };

    // One connection's share. Thread-safe; it leaves the sum when destroyed.
    class Account {
    public:
        Account(const Account&) = delete;
        Account& operator=(const Account&) = delete;
        ~Account();

        // Called once, when the connection is to be closed for its memory (from whichever thread
        // charged): it must drop the queue's messages and have the connection closed.
        void set_close_hook(std::function<void()> hook);

        // Adds `bytes` to this account and the sum. Past the capacity, connections are closed, the one
        // holding the most first, until the bytes fit; Closed when this account's turn came (its bytes
        // then no longer count). An account already closed answers Closed and counts nothing.
        Charge charge(std::size_t bytes, Closings& closings);
        // Gives back `bytes` charged earlier.
        void release(std::size_t bytes);
        // Closes this account's connection as over its own bound, with `line`.
        void close(std::string line, Closings& closings);

        std::uint64_t conn_id() const { return conn_id_; }
        std::size_t bytes() const;
        bool closed() const;

    private:
        friend class OutboundMemory;
        Account(std::shared_ptr<State> state, std::uint64_t conn_id) : state_(std::move(state)), conn_id_(conn_id) {}

        // This account's bytes, and kClosed once it is closed: one word, so that a release or a charge
        // and a close racing it agree on whether those bytes are still in the sum.
        static constexpr std::size_t kClosed = std::size_t(1) << (8 * sizeof(std::size_t) - 1);
        // Marks the account closed; true when this call closed it, its bytes (then in `bytes`) to leave
        // the sum.
        bool mark_closed(std::size_t& bytes);

        std::shared_ptr<State> state_;
        const std::uint64_t conn_id_;
        std::atomic<std::size_t> word_{0};
        std::function<void()> hook_;  // guarded by the state's mutex
    };

    explicit OutboundMemory(std::size_t capacity) : state_(std::make_shared<State>(capacity)) {}

    std::shared_ptr<Account> open(std::uint64_t conn_id);

    // Bytes charged by accounts not closed.
    std::size_t in_use() const;
    std::size_t capacity() const { return state_->capacity; }

    // "[conn {}] not reading: {} bytes queued while the server's outbound memory is spent: closing".
    static std::string spent_line(std::uint64_t conn_id, std::size_t bytes);

private:
    struct State {
        explicit State(std::size_t cap) : capacity(cap) {}
        // Guards `accounts`, the hooks, and the choice of the connections to close.
        mutable std::mutex mutex;
        const std::size_t capacity;
        std::atomic<std::size_t> used{0};
        std::unordered_set<Account*> accounts;
    };

    // Marks `victim` closed (its bytes leave the sum) and gathers its closing, unless it was closed
    // already. Under the lock.
    static void close_locked(State& state, Account& victim, std::string line, Closings& closings);
    // Adds `bytes` to the sum when they fit under the capacity (or `always`).
    static bool add_used(State& state, std::size_t bytes, bool always);

    std::shared_ptr<State> state_;
};

#pragma once
// A number of bytes that several tasks draw on together: how much memory client messages may take
// while they are decoded and while they wait for the game loop. A connection task takes its share
// before it decodes a message and holds it, as a ticket inside the command, until the game loop has
// handled the message; so however many clients send at once and however fast, the decoded messages
// in flight never hold more than the budget.
//
// Like the queues, the budget knows nothing of the asynchronous runtime: a take that does not fit
// leaves a request with a waker, which is called (outside the lock) once the request has been
// granted; the task then claims its ticket (a granted request that is never claimed keeps its bytes).
//
//   MemoryBudget budget(320 << 20);
//   auto taken = budget.take(n, waker);
//   if (auto* ticket = std::get_if<MemoryBudget::Ticket>(&taken)) { ... }
//   else { /* once the waker has been called */ auto ticket = MemoryBudget::claim(*std::get<1>(taken)); }

#include "command_queue.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

class MemoryBudget {
    struct State;

public:
    // A share of the budget; it goes back when the ticket is destroyed. Move-only.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept : state_(std::move(other.state_)), bytes_(std::exchange(other.bytes_, 0)) {}
        Ticket& operator=(Ticket&& other) noexcept {
            if (this != &other) {
                release();
                state_ = std::move(other.state_);
                bytes_ = std::exchange(other.bytes_, 0);
            }
            return *this;
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { release(); }

        std::size_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Ticket(std::shared_ptr<State> state, std::size_t bytes) : state_(std::move(state)), bytes_(bytes) {}
        void release();

        std::shared_ptr<State> state_;
        std::size_t bytes_ = 0;
    };

    // A take that waits. Its waker is called once, when the bytes have been set aside for it.
    class Request {
    public:
        std::size_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        std::size_t bytes_ = 0;
        QueueWaker waker_;
        std::shared_ptr<State> granted_by_;  // set when granted
    };

    explicit MemoryBudget(std::size_t capacity) : state_(std::make_shared<State>(capacity)) {}

    // `bytes` (a request larger than the whole budget asks for all of it) at once when they fit;
    // otherwise the request, queued, whose waker is called when it is granted. Waiting requests are
    // granted in order, each as soon as it fits, so a small one is not held up behind a large one
    // that cannot be served yet.
    std::variant<Ticket, std::shared_ptr<Request>> take(std::size_t bytes, QueueWaker waker);

    // The ticket of a granted request (an empty ticket for one not granted yet).
    static Ticket claim(Request& request);

    // Bytes handed out and not yet given back.
    std::size_t in_use() const;
    std::size_t capacity() const { return state_->capacity; }

private:
    struct State {
        explicit State(std::size_t cap) : capacity(cap) {}

        mutable std::mutex mutex;
        const std::size_t capacity;
        std::size_t used = 0;
        std::deque<std::shared_ptr<Request>> waiting;
    };

    // Gives `bytes` back and grants the waiting requests that now fit; gives their wakers.
    static std::vector<QueueWaker> give_back(const std::shared_ptr<State>& state, std::size_t bytes);

    std::shared_ptr<State> state_;
};

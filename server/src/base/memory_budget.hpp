#pragma once
// A number of bytes that several tasks draw on together: how much memory client messages may take
// while they arrive, while they are decoded and while they wait for the game loop. A connection task
// charges a message's bytes as they arrive, grows the charge to the message's decoding share before
// it decodes it, and then keeps what the decoded command really holds, as a ticket inside the
// command, until the game loop has handled it; so however many clients send at once and however fast,
// the messages in flight never hold more than the budget.
//
// Three rules keep one kind of client from starving another:
// - a reserve at the top of the budget serves only small messages (Use::Small), so that small
//   messages of well-behaved clients never wait behind large ones;
// - beyond the reserve, one holder (a connection) holds at most `per_holder` bytes, the decoding of
//   a single message excepted;
// - bytes of messages still arriving (Use::Partial) leave `partial_headroom` bytes free, so that a
//   complete message can always be decoded and the budget cannot fill with messages that all wait
//   for their decoding share.
//
// Like the queues, the budget knows nothing of the asynchronous runtime: a take that does not fit
// leaves a request with a waker, which is called (outside the lock) once the request has been
// granted; the task then claims its ticket (a granted request that is never claimed keeps its bytes,
// unless it is withdrawn).
//
//   MemoryBudget budget({.capacity = 320 << 20, .reserve = 32 << 20, .per_holder = 20 << 20});
//   auto holder = budget.open_holder();
//   auto taken = budget.take(holder, n, MemoryBudget::Use::Partial, waker);
//   if (auto* ticket = std::get_if<MemoryBudget::Ticket>(&taken)) { ... }
//   else { /* once the waker has been called */ auto ticket = MemoryBudget::claim(*std::get<1>(taken)); }

#include "base/bounded_queue.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

class MemoryBudget {
    struct State;

public:
    struct Config {
        std::size_t capacity = 0;
        std::size_t reserve = 0;               // at the top of the capacity, for Use::Small alone
        std::size_t per_holder = SIZE_MAX;     // beyond the reserve, per holder
        std::size_t partial_headroom = 0;      // left free by Use::Partial
    };

    enum class Use {
        Small,    // bytes of a message known to be small: beyond the holder's share, from the reserve
        Partial,  // bytes of a large message as they arrive
        Decode,   // a large message's decoding share: not held to the holder's share
    };

    // What one connection holds beyond the reserve. Shared by the connection and its tickets.
    class Holder {
    public:
        std::size_t bytes() const;

    private:
        friend class MemoryBudget;
        explicit Holder(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
        std::size_t general_ = 0;  // guarded by the state's mutex
    };

    // A share of the budget; it goes back when the ticket is destroyed. Move-only.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept
            : state_(std::move(other.state_)),
              holder_(std::move(other.holder_)),
              general_(std::exchange(other.general_, 0)),
              reserve_(std::exchange(other.reserve_, 0)) {}
        Ticket& operator=(Ticket&& other) noexcept {
            if (this != &other) {
                release();
                state_ = std::move(other.state_);
                holder_ = std::move(other.holder_);
                general_ = std::exchange(other.general_, 0);
                reserve_ = std::exchange(other.reserve_, 0);
            }
            return *this;
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { release(); }

        std::size_t bytes() const { return general_ + reserve_; }
        // The part drawn from the reserve.
        std::size_t reserve_bytes() const { return reserve_; }

        // Adds another ticket of the same budget and holder to this one.
        void absorb(Ticket&& other);
        // Gives back all but `bytes` (the reserve first); nothing when it holds no more.
        void shrink_to(std::size_t bytes);

    private:
        friend class MemoryBudget;
        Ticket(std::shared_ptr<State> state, std::shared_ptr<Holder> holder, std::size_t general, std::size_t reserve)
            : state_(std::move(state)), holder_(std::move(holder)), general_(general), reserve_(reserve) {}
        void release();

        std::shared_ptr<State> state_;
        std::shared_ptr<Holder> holder_;
        std::size_t general_ = 0;
        std::size_t reserve_ = 0;
    };

    // A take that waits. Its waker is called once, when the bytes have been set aside for it.
    class Request {
    public:
        std::size_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        std::size_t bytes_ = 0;
        Use use_ = Use::Decode;
        std::shared_ptr<Holder> holder_;
        QueueWaker waker_;
        std::shared_ptr<State> granted_by_;  // set when granted
        std::size_t granted_reserve_ = 0;    // of the bytes granted, those from the reserve
    };

    explicit MemoryBudget(Config config) : state_(std::make_shared<State>(config)) {}
    // A budget without a reserve, holders or headroom.
    explicit MemoryBudget(std::size_t capacity) : MemoryBudget(Config{.capacity = capacity}) {}

    std::shared_ptr<Holder> open_holder();

    // `bytes` for `holder` (none: held to no share) at once when they fit; otherwise the request,
    // queued, whose waker is called when it is granted. A request larger than all that its use may
    // ever have asks for all of it. Waiting requests are granted in order, each as soon as it fits,
    // so a small one is not held up behind a large one that cannot be served yet.
    std::variant<Ticket, std::shared_ptr<Request>> take(const std::shared_ptr<Holder>& holder, std::size_t bytes,
                                                        Use use, QueueWaker waker);
    // A take for no holder, of a large message's decoding share.
    std::variant<Ticket, std::shared_ptr<Request>> take(std::size_t bytes, QueueWaker waker) {
        return take(nullptr, bytes, Use::Decode, std::move(waker));
    }

    // The ticket of a granted request (an empty ticket for one not granted yet).
    static Ticket claim(Request& request);
    // Takes the request back: it will not be granted any more; gives its ticket if it already was.
    Ticket withdraw(Request& request);

    // Bytes handed out and not yet given back, in all and from the reserve.
    std::size_t in_use() const;
    std::size_t reserve_in_use() const;
    std::size_t capacity() const { return state_->config.capacity; }
    const Config& config() const { return state_->config; }

private:
    struct State {
        explicit State(Config c) : config(c) {}

        mutable std::mutex mutex;
        const Config config;
        std::size_t general = 0;  // used below the reserve
        std::size_t reserve = 0;  // used of the reserve
        std::deque<std::shared_ptr<Request>> waiting;

        std::size_t general_capacity() const { return config.capacity - config.reserve; }
        // Where `bytes` of `use` for `holder` would go now: false when they do not fit; else whether
        // they come from the reserve.
        bool fits(const Holder* holder, std::size_t bytes, Use use, bool& from_reserve) const;
        // The most a request of `use` can ever be granted.
        std::size_t most_for(Use use) const;
        void grant(Holder* holder, std::size_t bytes, bool from_reserve);
    };

    // Gives back and grants the waiting requests that now fit; gives their wakers.
    static std::vector<QueueWaker> give_back(const std::shared_ptr<State>& state, Holder* holder, std::size_t general,
                                             std::size_t reserve);

    std::shared_ptr<State> state_;
};

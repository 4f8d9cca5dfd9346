#pragma once
// A bounded first-in first-out queue between tasks: any number of sending ends, one receiving end.
//
// The queue knows nothing of the asynchronous runtime. A task that has to wait (a sender on a full
// queue, the receiver on an empty one) hands the queue a waker; the queue calls it, outside its lock,
// once the wait may be over (room was made, an item arrived, or the other side went away). The
// network code turns that into a coroutine resumption; tests call the non-waiting forms directly.
//
//   auto [tx, rx] = make_bounded_queue<int>(256);
//   int v = 7;
//   if (tx.try_send(v) != SendStatus::Sent) { /* full or closed: v is untouched */ }
//   int out;
//   if (rx.try_receive(out) == RecvStatus::Item) { ... }
//
// Closing: the queue is closed for the receiver once every sending end is gone and every queued item
// has been taken; it is closed for senders as soon as the receiving end is gone (queued items are
// then discarded). Unlike a channel that drops its buffer on close, items queued before the last
// sender went away are still delivered.
//
// Flow control (QueueLimits, for a queue of replies): besides its item capacity a queue may bound the
// total weight of its items (bytes they hold, say). A third party, the admitting side, holds a Gate:
// it waits for room before it lets in a request whose reply will come through the queue, and counts
// the request as in flight until the sender settles it. Replies (try_reply) may use a few places
// beyond the capacity, as many as requests may be in flight, so that the reply to an admitted request
// always has a place; ordinary sends stop at the capacity and the weight bound.
//
// Memory accounting (QueueLimits::account, for a connection's outbound queue): the weight is then the
// memory an item really holds, charged to a server-wide account (OutboundMemory) as it goes in and
// given back as it leaves; an item taken out keeps its weight until the receiver is done with it
// (it is still being sent), and the receiver may hold more (its encoding of the item). The gate keeps
// room aside for the reply of every request in flight, and a reply that would still take a non-empty
// queue past its bound closes the connection instead: the bound is true.

#include "base/outbound_memory.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

enum class SendStatus { Sent, Full, Closed };
enum class RecvStatus { Item, Empty, Closed };

// Called once, from whichever thread made the change; it must not block.
using QueueWaker = std::function<void()>;

namespace queue_detail {
// Where this thread's wake-ups go while a WakeDeferral is active on it; none: they are made at once.
inline thread_local std::vector<QueueWaker>* t_deferred_wakes = nullptr;
}  // namespace queue_detail

// While one is alive, the wake-ups that queue operations on this thread owe are appended to `into`
// instead of being made at once; whoever owns `into` makes them later, on any thread. A thread that
// queues many items in a burst (the game loop in its tick) so hands the resumption of every waiting
// receiver to another thread in one piece. Nested deferrals: the innermost collects.
class WakeDeferral {
public:
    explicit WakeDeferral(std::vector<QueueWaker>& into) : previous_(queue_detail::t_deferred_wakes) {
        queue_detail::t_deferred_wakes = &into;
    }
    ~WakeDeferral() { queue_detail::t_deferred_wakes = previous_; }
    WakeDeferral(const WakeDeferral&) = delete;
    WakeDeferral& operator=(const WakeDeferral&) = delete;

private:
    std::vector<QueueWaker>* previous_;
};

template <class T>
struct QueueLimits {
    std::size_t capacity = 0;                     // items an ordinary send may fill
    std::size_t max_weight = SIZE_MAX;            // total weight an ordinary send may fill
    std::size_t window = SIZE_MAX;                // requests a Gate lets in at once
    std::size_t (*weigh)(const T&) = nullptr;     // an item's weight; none: every item weighs 0
    // Memory accounting (see the top of this file); none: replies may pass the weight bound, and an
    // item's weight leaves with it.
    std::shared_ptr<OutboundMemory::Account> account;
    std::size_t reply_reserve = 0;                // weight the gate keeps aside per request in flight
};

namespace queue_detail {

// The queue's items in order, each with its weight: a ring whose storage is kept from one item to
// the next (an item of a connection's outbound queue is large, and a queue that a writer keeps empty
// would otherwise allocate and free a block for every other message). It grows by doubling and lets
// a large block go once it is empty again.
template <class T>
class Ring {
public:
    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() {
        clear();
        release();
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& front() { return slots_[head_].item; }
    std::size_t front_weight() const { return slots_[head_].weight; }

    void push_back(T&& value, std::size_t weight) {
        if (size_ == capacity_) grow();
        ::new (static_cast<void*>(&slots_[(head_ + size_) & (capacity_ - 1)])) Slot{std::move(value), weight};
        ++size_;
    }

    void pop_front() {
        std::destroy_at(&slots_[head_]);
        head_ = (head_ + 1) & (capacity_ - 1);
        if (--size_ == 0) {
            head_ = 0;
            if (capacity_ > kKeptSlots) release();
        }
    }

    void clear() {
        while (size_ > 0) pop_front();
    }

    void swap(Ring& other) noexcept {
        std::swap(slots_, other.slots_);
        std::swap(capacity_, other.capacity_);
        std::swap(head_, other.head_);
        std::swap(size_, other.size_);
    }

private:
    struct Slot {
        T item;
        std::size_t weight;
    };
    // Slots an empty ring keeps (the steady case: a message or two waiting at a time).
    static constexpr std::size_t kKeptSlots = 8;

    void grow() {
        const std::size_t bigger = capacity_ == 0 ? 4 : 2 * capacity_;
        Slot* moved = std::allocator<Slot>().allocate(bigger);
        for (std::size_t i = 0; i < size_; ++i) {
            Slot& from = slots_[(head_ + i) & (capacity_ - 1)];
            ::new (static_cast<void*>(&moved[i])) Slot{std::move(from.item), from.weight};
            std::destroy_at(&from);
        }
        release();
        slots_ = moved;
        capacity_ = bigger;
        head_ = 0;
    }

    void release() {
        if (slots_) std::allocator<Slot>().deallocate(slots_, capacity_);
        slots_ = nullptr;
        capacity_ = 0;
    }

    Slot* slots_ = nullptr;
    std::size_t capacity_ = 0;  // zero or a power of two
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

// The fields a send reads and writes come first and together: a send finds the queue's lines in the
// cache of the receiver's thread, which took the last item, and each line costs a transfer.
template <class T>
struct alignas(64) State {
    explicit State(QueueLimits<T> l) : limits(l) {}

    std::mutex mutex;
    Ring<T> items;                    // with the weight of each, when the limits weigh them
    std::size_t weight = 0;           // queued items, and with an account what the receiver holds
    std::size_t held = 0;             // with an account: the part of `weight` the receiver holds
    bool shut = false;                // closed for its memory: nothing goes in or comes out
    bool receiver_alive = true;
    const QueueLimits<T> limits;
    std::size_t largest_reply = 0;    // the weight of the largest reply so far
    // Since when the queue has been full without the receiver taking anything.
    std::optional<std::chrono::steady_clock::time_point> full_since;
    QueueWaker receiver_waker;               // the one waiting receiver, if any
    std::size_t in_flight = 0;        // requests let in by the gate and not yet settled
    QueueWaker room_waker;            // the gate, waiting for room
    std::size_t senders = 0;
    std::deque<QueueWaker> sender_wakers;    // senders waiting for room, first come first served
    // True only while an ordinary send would surely be refused (full, or closed); read without the
    // lock, so that a sender with many queues to offer an item passes over the full ones for nothing.
    // Set under the lock when the queue is found full, cleared whenever it may have room again. On a
    // line of its own, written only when it changes: the sender's look costs no transfer of the
    // lines the receiver writes at every take.
    alignas(64) std::atomic<bool> refusing{false};

    static void wake(QueueWaker w) {
        if (!w) return;
        if (auto* deferred = t_deferred_wakes) {
            deferred->push_back(std::move(w));
            return;
        }
        w();
    }

    bool full() const { return items.size() >= limits.capacity || weight >= limits.max_weight; }
    // Under the lock, after a change: whether ordinary sends are refused from now on.
    void note_refusing(bool now) {
        if (refusing.load(std::memory_order_relaxed) != now) refusing.store(now, std::memory_order_relaxed);
    }
    // Room for the gate to let one more request in: fewer than `window` in flight, and the queue,
    // counting a reply for each request in flight and the new one, below its capacity and its weight
    // bound (with a reply reserve: the weight kept aside for each of those replies within it).
    bool room_for_request() const {
        return in_flight < limits.window && items.size() + in_flight < limits.capacity &&
               (limits.reply_reserve == 0 ? weight < limits.max_weight
                                          : weight + (in_flight + 1) * reply_room() <= limits.max_weight);
    }
    // The weight kept aside for the reply of a request in flight: the reserve, or the largest reply
    // so far when that is larger.
    std::size_t reply_room() const {
        return limits.reply_reserve == 0 ? 0 : std::max(limits.reply_reserve, largest_reply);
    }
    // Nothing queued and nothing held by the receiver: an item of any weight may go in alone.
    bool empty_of_weight() const { return items.empty() && held == 0; }
    // Takes the receiver's holding out of the weight and the account.
    void release_held() {
        if (held == 0) return;
        weight -= held;
        if (limits.account) limits.account->release(held);
        held = 0;
    }
    void note_full() {
        if (!full_since) full_since = std::chrono::steady_clock::now();
    }
    // After a change that may have made room: the waiting gate's waker when there is room for its
    // request now (its wait is over, and with it the queue's fullness); otherwise, while it waits on
    // the client rather than on requests in flight, the queue counts as full from now on, if it did
    // not already (nothing else would tell it so again).
    QueueWaker room_for_gate() {
        if (!room_waker) return nullptr;
        if (room_for_request()) {
            full_since.reset();
            return std::exchange(room_waker, nullptr);
        }
        if (in_flight < limits.window) note_full();
        return nullptr;
    }
    // Replies may go past the capacity by as many places as requests may be in flight.
    std::size_t reply_capacity() const {
        return limits.window == SIZE_MAX ? limits.capacity : limits.capacity + limits.window;
    }
};

}  // namespace queue_detail

template <class T>
class Receiver;
template <class T>
class Gate;

namespace queue_detail {

template <class T>
void settle_request(State<T>& st) {
    QueueWaker room;
    {
        std::lock_guard lock(st.mutex);
        if (st.in_flight > 0) --st.in_flight;
        room = st.room_for_gate();
    }
    State<T>::wake(std::move(room));
}

}  // namespace queue_detail

// One sending end. Copies are further sending ends of the same queue.
template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    bool valid() const { return state_ != nullptr; }

    // Puts `value` at the back without waiting. On Full or Closed `value` is left as it was. Full
    // also when the items' weight would pass the bound (an item alone may weigh more than it).
    SendStatus try_send(T& value) { return push_now(value, false); }
    SendStatus try_send(T&& value) { return try_send(value); }

    // The reply to a request the gate let in: like try_send, but without the weight bound and with
    // the places kept for replies beyond the capacity.
    SendStatus try_reply(T& value) { return push_now(value, true); }
    SendStatus try_reply(T&& value) { return try_reply(value); }

    // One request that the gate let in is done (answered or not): it no longer counts as in flight.
    void settle() {
        if (state_) settle_request(*state_);
    }

    // Like try_send, but on Full the waker is stored and called once room has been made or the
    // receiver has gone; the caller then tries again. Never Full without storing the waker, so no
    // wake-up is lost between the test and the wait.
    SendStatus send_or_wait(T& value, QueueWaker waker) {
        QueueWaker w;
        SendStatus s = push_locked(value, &waker, w, false);
        queue_detail::State<T>::wake(std::move(w));
        return s;
    }

    // The admitting side of this queue (see Gate).
    Gate<T> gate() const { return Gate<T>(state_); }

    // True when an ordinary send would be refused for certain now (the queue was found full, or is
    // closed), without taking the lock; false says nothing, try_send decides. For a sender that
    // offers one item to many queues: a full one costs it a load, not a lock and a copy.
    bool refuses_sends() const {
        return !state_ || state_->refusing.load(std::memory_order_relaxed);
    }

    // True once the receiving end is gone.
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    // Releases this sending end now (as the destructor would).
    void reset() { release(); }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_bounded_queue(QueueLimits<U> limits);

    explicit Sender(std::shared_ptr<queue_detail::State<T>> s) : state_(std::move(s)) { attach(); }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    void release() {
        if (!state_) return;
        QueueWaker w;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0 && state_->items.empty()) w = std::move(state_->receiver_waker);
        }
        // A receiver waiting on an empty queue learns that the queue is now closed.
        queue_detail::State<T>::wake(std::move(w));
        state_.reset();
    }

    SendStatus push_now(T& value, bool reply) {
        QueueWaker w;
        SendStatus s = push_locked(value, nullptr, w, reply);
        queue_detail::State<T>::wake(std::move(w));
        return s;
    }

    SendStatus push_locked(T& value, QueueWaker* waker, QueueWaker& to_wake, bool reply) {
        if (!state_) return SendStatus::Closed;
        const std::size_t weight = state_->limits.weigh ? state_->limits.weigh(value) : 0;
        // Connections closed for their memory, run once no lock is held.
        OutboundMemory::Closings closings;
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        if (!st.receiver_alive || st.shut) return SendStatus::Closed;
        const bool over_weight = !st.empty_of_weight() && (st.weight >= st.limits.max_weight ||
                                                           weight > st.limits.max_weight - st.weight);
        const bool refused = reply ? st.items.size() >= st.reply_capacity()
                                   : st.items.size() >= st.limits.capacity || over_weight;
        if (refused) {
            st.note_full();
            if (!reply && st.full()) st.note_refusing(true);
            if (waker) st.sender_wakers.push_back(std::move(*waker));
            return SendStatus::Full;
        }
        if (st.limits.account) {
            // A reply the gate let in has no other place to go: past the bound the client is not
            // reading what it asked for, and is closed rather than held to more memory.
            if (reply && over_weight) {
                st.limits.account->close(
                    fmt::format("[conn {}] not reading: {} bytes queued, past the {} bytes a connection may "
                                "hold: closing",
                                st.limits.account->conn_id(), st.weight + weight, st.limits.max_weight),
                    closings);
                return SendStatus::Closed;
            }
            if (st.limits.account->charge(weight, closings) != OutboundMemory::Charge::Granted) {
                return SendStatus::Closed;
            }
        }
        st.items.push_back(std::move(value), weight);
        if (reply) st.largest_reply = std::max(st.largest_reply, weight);
        st.weight += weight;
        if (st.full()) {
            st.note_full();
            st.note_refusing(true);
        }
        to_wake = std::move(st.receiver_waker);
        return SendStatus::Sent;
    }

    std::shared_ptr<queue_detail::State<T>> state_;
};

// The one receiving end. Move-only; releasing it closes the queue for senders.
template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    bool valid() const { return state_ != nullptr; }

    // Takes the front item without waiting.
    RecvStatus try_receive(T& out) {
        return take_locked(out, nullptr);
    }

    // Like try_receive, but on Empty the waker is stored (replacing an earlier one) and called once
    // an item has arrived or the last sender has gone; the caller then tries again.
    RecvStatus receive_or_wait(T& out, QueueWaker waker) { return take_locked(out, &waker); }

    std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

    // With an account: the receiver holds `bytes` more while it sends the item it took (its encoding),
    // charged like a queued item (which may close this connection, or another, for the server's
    // memory).
    void hold(std::size_t bytes) {
        if (!state_ || bytes == 0) return;
        OutboundMemory::Closings closings;
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        if (!st.limits.account || st.shut) return;
        if (st.limits.account->charge(bytes, closings) != OutboundMemory::Charge::Granted) return;
        st.held += bytes;
        st.weight += bytes;
    }

    // With an account: the item taken is sent; its weight, and what was held for it, is free again.
    void done() {
        if (!state_) return;
        QueueWaker room;
        QueueWaker w;
        {
            std::lock_guard lock(state_->mutex);
            auto& st = *state_;
            st.release_held();
            st.note_refusing(st.full() || st.shut);
            room = st.room_for_gate();
            if (!st.sender_wakers.empty()) {
                w = std::move(st.sender_wakers.front());
                st.sender_wakers.pop_front();
            }
        }
        queue_detail::State<T>::wake(std::move(w));
        queue_detail::State<T>::wake(std::move(room));
    }

    // Releases the receiving end now (as the destructor would).
    void reset() { release(); }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_bounded_queue(QueueLimits<U> limits);

    explicit Receiver(std::shared_ptr<queue_detail::State<T>> s) : state_(std::move(s)) {}

    RecvStatus take_locked(T& out, QueueWaker* waker) {
        if (!state_) return RecvStatus::Closed;
        QueueWaker w;
        QueueWaker room;
        RecvStatus s;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->shut) {
                s = RecvStatus::Closed;
            } else if (!state_->items.empty()) {
                auto& st = *state_;
                out = std::move(st.items.front());
                const std::size_t taken = st.items.front_weight();
                st.items.pop_front();
                if (st.limits.weigh) {
                    if (st.limits.account) {
                        // Taking the next item means the one before is sent.
                        st.release_held();
                        st.held = taken;
                    } else {
                        st.weight -= taken;
                    }
                }
                // The receiver made progress: whatever fullness comes next starts anew.
                st.full_since.reset();
                st.note_refusing(false);
                if (!st.sender_wakers.empty()) {
                    w = std::move(st.sender_wakers.front());
                    st.sender_wakers.pop_front();
                }
                // The gate's room, or, while it still has none, the fullness anew from now: else a
                // receiver that stops after this item would hold its queue for good.
                room = st.room_for_gate();
                s = RecvStatus::Item;
            } else if (state_->senders == 0) {
                s = RecvStatus::Closed;
            } else {
                if (waker) state_->receiver_waker = std::move(*waker);
                s = RecvStatus::Empty;
            }
        }
        queue_detail::State<T>::wake(std::move(w));
        queue_detail::State<T>::wake(std::move(room));
        return s;
    }

    void release() {
        if (!state_) return;
        std::deque<QueueWaker> wakers;
        queue_detail::Ring<T> dropped;
        QueueWaker room;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->note_refusing(true);
            state_->receiver_waker = nullptr;
            wakers.swap(state_->sender_wakers);
            dropped.swap(state_->items);
            if (state_->limits.account) state_->limits.account->release(state_->weight);
            state_->weight = 0;
            state_->held = 0;
            room = std::move(state_->room_waker);
        }
        // Items are destroyed outside the lock: they may hold sending ends of other queues.
        dropped.clear();
        for (auto& w : wakers) queue_detail::State<T>::wake(std::move(w));
        // A gate waiting for room learns that nothing will be sent any more.
        queue_detail::State<T>::wake(std::move(room));
        state_.reset();
    }

    std::shared_ptr<queue_detail::State<T>> state_;
};

// The admitting side of a queue with flow control (see the top of this file). It is neither a
// sending nor a receiving end: holding it keeps the queue neither open nor alive for the others.
template <class T>
class Gate {
public:
    Gate() = default;

    // True when one more request may be let in now, or when the queue is closed for senders (its
    // replies would be refused anyway); otherwise the waker is stored (replacing an earlier one) and
    // called once room has been made, the receiver has gone or `interrupt` was called.
    bool room_or_wait(QueueWaker waker) {
        auto st = state_.lock();
        if (!st) return true;
        std::lock_guard lock(st->mutex);
        if (!st->receiver_alive || st->shut || st->room_for_request()) return true;
        // Waiting on the client (not on the game loop's requests in flight): from now on the
        // receiver must take something.
        if (st->in_flight < st->limits.window) st->note_full();
        st->room_waker = std::move(waker);
        return false;
    }

    // Closes the queue for its memory: the queued items are dropped at once, nothing more goes in,
    // and the receiver finds it closed; whoever waits is woken.
    void shut() {
        auto st = state_.lock();
        if (!st) return;
        queue_detail::Ring<T> dropped;
        std::deque<QueueWaker> wakers;
        QueueWaker receiver;
        QueueWaker room;
        {
            std::lock_guard lock(st->mutex);
            st->shut = true;
            st->note_refusing(true);
            dropped.swap(st->items);
            if (st->limits.account) st->limits.account->release(st->weight - st->held);
            st->weight = st->held;
            wakers.swap(st->sender_wakers);
            receiver = std::move(st->receiver_waker);
            room = std::move(st->room_waker);
        }
        dropped.clear();
        for (auto& w : wakers) queue_detail::State<T>::wake(std::move(w));
        queue_detail::State<T>::wake(std::move(receiver));
        queue_detail::State<T>::wake(std::move(room));
    }

    // A request was let in: it counts as in flight until settled.
    void admit() {
        if (auto st = state_.lock()) {
            std::lock_guard lock(st->mutex);
            ++st->in_flight;
        }
    }
    // The request will have no reply after all (it was dropped on its way).
    void settle() {
        if (auto st = state_.lock()) queue_detail::settle_request(*st);
    }

    // Calls the stored waker now, if any (the admitting side is being stopped).
    void interrupt() {
        QueueWaker w;
        if (auto st = state_.lock()) {
            std::lock_guard lock(st->mutex);
            w = std::move(st->room_waker);
        }
        queue_detail::State<T>::wake(std::move(w));
    }

    // Since when the queue has been full while its receiver took nothing; none when it is not full
    // or has made progress since.
    std::optional<std::chrono::steady_clock::time_point> full_since() const {
        auto st = state_.lock();
        if (!st) return std::nullopt;
        std::lock_guard lock(st->mutex);
        return st->full_since;
    }

private:
    template <class U>
    friend class Sender;
    explicit Gate(std::weak_ptr<queue_detail::State<T>> s) : state_(std::move(s)) {}

    std::weak_ptr<queue_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_queue(QueueLimits<T> limits) {
    auto state = std::make_shared<queue_detail::State<T>>(limits);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_queue(std::size_t capacity) {
    QueueLimits<T> limits;
    limits.capacity = capacity;
    return make_bounded_queue<T>(limits);
}

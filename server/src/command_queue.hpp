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

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

enum class SendStatus { Sent, Full, Closed };
enum class RecvStatus { Item, Empty, Closed };

// Called once, from whichever thread made the change; it must not block.
using QueueWaker = std::function<void()>;

namespace queue_detail {

template <class T>
struct State {
    explicit State(std::size_t cap) : capacity(cap) {}

    std::mutex mutex;
    const std::size_t capacity;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
    QueueWaker receiver_waker;               // the one waiting receiver, if any
    std::deque<QueueWaker> sender_wakers;    // senders waiting for room, first come first served

    static void wake(QueueWaker w) {
        if (w) w();
    }
};

}  // namespace queue_detail

template <class T>
class Receiver;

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

    // Puts `value` at the back without waiting. On Full or Closed `value` is left as it was.
    SendStatus try_send(T& value) {
        QueueWaker w;
        SendStatus s = push_locked(value, nullptr, w);
        queue_detail::State<T>::wake(std::move(w));
        return s;
    }
    SendStatus try_send(T&& value) { return try_send(value); }

    // Like try_send, but on Full the waker is stored and called once room has been made or the
    // receiver has gone; the caller then tries again. Never Full without storing the waker, so no
    // wake-up is lost between the test and the wait.
    SendStatus send_or_wait(T& value, QueueWaker waker) {
        QueueWaker w;
        SendStatus s = push_locked(value, &waker, w);
        queue_detail::State<T>::wake(std::move(w));
        return s;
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
    friend std::pair<Sender<U>, Receiver<U>> make_bounded_queue(std::size_t capacity);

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

    SendStatus push_locked(T& value, QueueWaker* waker, QueueWaker& to_wake) {
        if (!state_) return SendStatus::Closed;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return SendStatus::Closed;
        if (state_->items.size() >= state_->capacity) {
            if (waker) state_->sender_wakers.push_back(std::move(*waker));
            return SendStatus::Full;
        }
        state_->items.push_back(std::move(value));
        to_wake = std::move(state_->receiver_waker);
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

    // Releases the receiving end now (as the destructor would).
    void reset() { release(); }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_bounded_queue(std::size_t capacity);

    explicit Receiver(std::shared_ptr<queue_detail::State<T>> s) : state_(std::move(s)) {}

    RecvStatus take_locked(T& out, QueueWaker* waker) {
        if (!state_) return RecvStatus::Closed;
        QueueWaker w;
        RecvStatus s;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->items.empty()) {
                out = std::move(state_->items.front());
                state_->items.pop_front();
                if (!state_->sender_wakers.empty()) {
                    w = std::move(state_->sender_wakers.front());
                    state_->sender_wakers.pop_front();
                }
                s = RecvStatus::Item;
            } else if (state_->senders == 0) {
                s = RecvStatus::Closed;
            } else {
                if (waker) state_->receiver_waker = std::move(*waker);
                s = RecvStatus::Empty;
            }
        }
        queue_detail::State<T>::wake(std::move(w));
        return s;
    }

    void release() {
        if (!state_) return;
        std::deque<QueueWaker> wakers;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->receiver_waker = nullptr;
            wakers.swap(state_->sender_wakers);
            dropped.swap(state_->items);
        }
        // Items are destroyed outside the lock: they may hold sending ends of other queues.
        dropped.clear();
        for (auto& w : wakers) queue_detail::State<T>::wake(std::move(w));
        state_.reset();
    }

    std::shared_ptr<queue_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_queue(std::size_t capacity) {
    auto state = std::make_shared<queue_detail::State<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

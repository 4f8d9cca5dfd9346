#pragma once
// Waiting on the bounded queues from a coroutine: the queue hands a waker to the waiting side, and
// a one-shot signal turns that waker into the coroutine's resumption.

#include "base/bounded_queue.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace network {

namespace asio = boost::asio;

// A one-shot wake-up between a queue (which calls fire from any thread) and one coroutine (which
// awaits it). Firing before the wait starts is not lost.
class Signal : public std::enable_shared_from_this<Signal> {
public:
    void fire() {
        std::function<void()> resume;
        {
            std::lock_guard lock(mutex_);
            fired_ = true;
            resume = std::move(resume_);
        }
        if (resume) resume();
    }

    // Makes a signal whose wait is over (fired, and its waiter resumed) ready for the next wait, so
    // that a task waiting again and again (a writer between messages) keeps one signal.
    void rearm() {
        std::lock_guard lock(mutex_);
        fired_ = false;
        resume_ = nullptr;
    }

    // An ordinary function (not a coroutine) that hands back the operation to await.
    asio::awaitable<void> wait() {
        return asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [self = shared_from_this()](auto handler) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                // Deferred, not posted: the waker usually runs on a runtime thread that is busy with
                // a burst of them (the game loop's wake-ups after its tick), and a deferred
                // resumption joins that thread's own queue instead of waking another thread per
                // message (which cost about 30 us per subscriber per update).
                std::function<void()> resume = [shared = std::move(shared)]() mutable {
                    auto ex = asio::get_associated_executor(*shared);
                    asio::defer(ex, [shared = std::move(shared)] { std::move (*shared)(); });
                };
                bool already;
                {
                    std::lock_guard lock(self->mutex_);
                    already = self->fired_;
                    if (!already) self->resume_ = std::move(resume);
                }
                if (already) resume();
            },
            asio::use_awaitable);
    }

private:
    std::mutex mutex_;
    bool fired_ = false;
    std::function<void()> resume_;
};

// The queue's waiting send, for a coroutine: Sent, or Closed (the value is then left to the caller
// to drop). The value is taken by reference: g++ 12 mishandles non-trivial temporaries inside a
// co_await expression, so callers pass a named local.
template <class T>
asio::awaitable<SendStatus> send_waiting(Sender<T>& tx, T& value) {
    std::shared_ptr<Signal> signal;
    SendStatus status = SendStatus::Full;
    while (status == SendStatus::Full) {
        signal = std::make_shared<Signal>();
        status = tx.send_or_wait(value, [signal] { signal->fire(); });
        if (status == SendStatus::Full) co_await signal->wait();
    }
    co_return status;
}

// The queue's waiting receive: Item (into `out`) or Closed. `signal` (not shared with any other
// wait) serves every wait of the call and is left ready for the receiver's next call.
template <class T>
asio::awaitable<RecvStatus> receive_waiting(Receiver<T>& rx, T& out, const std::shared_ptr<Signal>& signal) {
    RecvStatus status = RecvStatus::Empty;
    while (status == RecvStatus::Empty) {
        status = rx.receive_or_wait(out, [signal] { signal->fire(); });
        if (status == RecvStatus::Empty) {
            co_await signal->wait();
            signal->rearm();
        }
    }
    co_return status;
}

}  // namespace network

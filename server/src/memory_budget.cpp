/*
 * Shares one byte counter among tickets and waiting requests: a take either raises the counter or
 * queues, and a released ticket lowers it and passes the room straight on to requests that fit.
 */
#include "memory_budget.hpp"

#include <algorithm>

void MemoryBudget::Ticket::release() {
    // A moved-from ticket has no state, so its bytes go back only once.
    if (!state_) return;
    auto wakers = give_back(state_, bytes_);
    state_.reset();
    bytes_ = 0;
    for (auto& w : wakers) {
        if (w) w();
    }
}

std::vector<QueueWaker> MemoryBudget::give_back(const std::shared_ptr<State>& state, std::size_t bytes) {
    std::vector<QueueWaker> wakers;
    std::lock_guard lock(state->mutex);
    state->used -= bytes;
    for (auto it = state->waiting.begin(); it != state->waiting.end();) {
        Request& r = **it;
        // With capacity 100 and 60 still used, a waiting 50 is passed over and a 40 behind it
        // granted.
        if (state->used + r.bytes_ > state->capacity) {
            ++it;
            continue;
        }
        // Counted before the waker runs, so no other take can grab these bytes first.
        state->used += r.bytes_;
        r.granted_by_ = state;
        wakers.push_back(std::move(r.waker_));
        it = state->waiting.erase(it);
    }
    return wakers;
}

std::variant<MemoryBudget::Ticket, std::shared_ptr<MemoryBudget::Request>> MemoryBudget::take(std::size_t bytes,
                                                                                              QueueWaker waker) {
    // Unclamped, an oversized request would never fit, even with nothing in use.
    bytes = std::min(bytes, state_->capacity);
    std::lock_guard lock(state_->mutex);
    if (state_->used + bytes <= state_->capacity) {
        state_->used += bytes;
        return Ticket(state_, bytes);
    }
    auto request = std::make_shared<Request>();
    request->bytes_ = bytes;
    request->waker_ = std::move(waker);
    state_->waiting.push_back(request);
    return request;
}

MemoryBudget::Ticket MemoryBudget::claim(Request& request) {
    if (!request.granted_by_) return Ticket();
    // The move empties granted_by_, so a second claim yields an empty ticket.
    return Ticket(std::move(request.granted_by_), request.bytes_);
}

std::size_t MemoryBudget::in_use() const {
    std::lock_guard lock(state_->mutex);
    return state_->used;
}

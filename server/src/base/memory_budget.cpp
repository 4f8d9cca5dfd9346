/*
 * Shares out a limited number of bytes among holders and makes a request wait when it does not
 * fit. take either charges the bytes at once and returns a Ticket or queues a Request; when a
 * ticket returns bytes, give_back charges the waiting requests that now fit, and claim turns such
 * a request into its ticket. The totals, the holders' general_ counts and the waiting list are
 * guarded by one mutex in State. Bytes come from a general part or from a reserve that only
 * Use::Small draws on.
 */
#include "base/memory_budget.hpp"

#include <algorithm>

std::size_t MemoryBudget::Holder::bytes() const {
    std::lock_guard lock(state_->mutex);
    return general_;
}

// The fields are cleared and give_back has dropped its lock before the wakers run, so a waker may
// call the budget again. A second release does nothing.
void MemoryBudget::Ticket::release() {
    if (!state_) return;
    auto wakers = give_back(state_, holder_.get(), general_, reserve_);
    state_.reset();
    holder_.reset();
    general_ = 0;
    reserve_ = 0;
    for (auto& w : wakers) {
        if (w) w();
    }
}

void MemoryBudget::Ticket::absorb(Ticket&& other) {
    if (!other.state_) return;
    if (!state_) {
        *this = std::move(other);
        return;
    }
    // The sum is later given back to this ticket's holder, so both tickets must be charged to the
    // same one.
    general_ += std::exchange(other.general_, 0);
    reserve_ += std::exchange(other.reserve_, 0);
    other.state_.reset();
    other.holder_.reset();
}

void MemoryBudget::Ticket::shrink_to(std::size_t bytes) {
    if (!state_ || bytes >= this->bytes()) return;
    std::size_t excess = this->bytes() - bytes;
    // The reserve is refilled first: 10 general and 6 reserve bytes shrunk to 8 return 6 to the
    // reserve and 2 to general.
    const std::size_t from_reserve = std::min(excess, reserve_);
    const std::size_t from_general = excess - from_reserve;
    reserve_ -= from_reserve;
    general_ -= from_general;
    auto wakers = give_back(state_, holder_.get(), from_general, from_reserve);
    for (auto& w : wakers) {
        if (w) w();
    }
}

bool MemoryBudget::State::fits(const Holder* holder, std::size_t bytes, Use use, bool& from_reserve) const {
    from_reserve = false;
    const std::size_t general_cap = general_capacity();
    const bool holder_room = !holder || holder->general_ + bytes <= config.per_holder;
    switch (use) {
        case Use::Decode:
            return general + bytes <= general_cap;
        case Use::Partial:
            // The capacity test keeps the subtraction from wrapping. With a capacity of 100, a
            // headroom of 20 and 70 in use, 10 more bytes fit and 11 do not.
            return holder_room && general_cap >= config.partial_headroom &&
                   general + bytes <= general_cap - config.partial_headroom;
        case Use::Small:
            if (holder_room && general + bytes <= general_cap) return true;
            // A holder at its limit can still draw here, as reserve bytes are not counted against
            // it.
            from_reserve = reserve + bytes <= config.reserve;
            return from_reserve;
    }
    return false;
}

std::size_t MemoryBudget::State::most_for(Use use) const {
    const std::size_t general_cap = general_capacity();
    switch (use) {
        case Use::Decode:
            return general_cap;
        case Use::Partial:
            return std::min(general_cap - std::min(general_cap, config.partial_headroom), config.per_holder);
        case Use::Small:
            return std::max(std::min(general_cap, config.per_holder), config.reserve);
    }
    return 0;
}

void MemoryBudget::State::grant(Holder* holder, std::size_t bytes, bool from_reserve) {
    if (from_reserve) {
        reserve += bytes;
        return;
    }
    general += bytes;
    if (holder) holder->general_ += bytes;
}

std::vector<QueueWaker> MemoryBudget::give_back(const std::shared_ptr<State>& shared, Holder* holder,
                                                std::size_t general, std::size_t reserve) {
    std::vector<QueueWaker> wakers;
    State& state = *shared;
    std::lock_guard lock(state.mutex);
    state.general -= general;
    state.reserve -= reserve;
    if (holder) holder->general_ -= general;
    // A request that does not fit is passed over, so later ones may overtake it. Each grant is
    // charged before the next request is tested.
    for (auto it = state.waiting.begin(); it != state.waiting.end();) {
        Request& r = **it;
        bool from_reserve = false;
        if (!state.fits(r.holder_.get(), r.bytes_, r.use_, from_reserve)) {
            ++it;
            continue;
        }
        state.grant(r.holder_.get(), r.bytes_, from_reserve);
        r.granted_reserve_ = from_reserve ? r.bytes_ : 0;
        r.granted_by_ = shared;
        wakers.push_back(std::move(r.waker_));
        it = state.waiting.erase(it);
    }
    return wakers;
}

std::shared_ptr<MemoryBudget::Holder> MemoryBudget::open_holder() {
    return std::shared_ptr<Holder>(new Holder(state_));
}

std::variant<MemoryBudget::Ticket, std::shared_ptr<MemoryBudget::Request>> MemoryBudget::take(
    const std::shared_ptr<Holder>& holder, std::size_t bytes, Use use, QueueWaker waker) {
    std::lock_guard lock(state_->mutex);
    // A request larger than its use could ever be granted would wait for ever, so it is cut down
    // and the ticket may hold less than asked.
    bytes = std::min(bytes, state_->most_for(use));
    bool from_reserve = false;
    if (state_->fits(holder.get(), bytes, use, from_reserve)) {
        state_->grant(holder.get(), bytes, from_reserve);
        return from_reserve ? Ticket(state_, holder, 0, bytes) : Ticket(state_, holder, bytes, 0);
    }
    auto request = std::make_shared<Request>();
    request->bytes_ = bytes;
    request->use_ = use;
    request->holder_ = holder;
    request->waker_ = std::move(waker);
    state_->waiting.push_back(request);
    return request;
}

MemoryBudget::Ticket MemoryBudget::claim(Request& request) {
    if (!request.granted_by_) return Ticket();
    const std::size_t reserve = request.granted_reserve_;
    return Ticket(std::move(request.granted_by_), std::move(request.holder_), request.bytes_ - reserve, reserve);
}

// A request still queued holds no bytes, so removing it yields an empty ticket. One granted
// meanwhile is already charged, and its bytes go to the caller as a ticket.
MemoryBudget::Ticket MemoryBudget::withdraw(Request& request) {
    {
        std::lock_guard lock(state_->mutex);
        auto it = std::find_if(state_->waiting.begin(), state_->waiting.end(),
                               [&](const auto& r) { return r.get() == &request; });
        if (it != state_->waiting.end()) {
            state_->waiting.erase(it);
            return Ticket();
        }
    }
    return claim(request);
}

std::size_t MemoryBudget::in_use() const {
    std::lock_guard lock(state_->mutex);
    return state_->general + state_->reserve;
}

std::size_t MemoryBudget::reserve_in_use() const {
    std::lock_guard lock(state_->mutex);
    return state_->reserve;
}

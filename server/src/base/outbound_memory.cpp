#include "base/outbound_memory.hpp"

#include "log.hpp"

#include <fmt/format.h>

#include <utility>

void OutboundMemory::Closings::run() {
    // Taken out first: a hook may gather closings of its own.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& p : pending) {
        logging::write_line(p.line);
        if (p.hook) p.hook();
    }
}

OutboundMemory::Account::~Account() {
    std::lock_guard lock(state_->mutex);
    if (!closed_) state_->used -= bytes_;
    state_->accounts.erase(this);
}

void OutboundMemory::Account::set_close_hook(std::function<void()> hook) {
    std::lock_guard lock(state_->mutex);
    hook_ = std::move(hook);
}

OutboundMemory::Charge OutboundMemory::Account::charge(std::size_t bytes, Closings& closings) {
    State& st = *state_;
    std::lock_guard lock(st.mutex);
    if (closed_) return Charge::Closed;
    while (st.used + bytes > st.capacity) {
        Account* victim = nullptr;
        for (Account* a : st.accounts) {
            if (!a->closed_ && a->bytes_ > 0 && (!victim || a->bytes_ > victim->bytes_)) victim = a;
        }
        // Nothing left to close but this charge: it is larger than all the server may hold, and
        // goes in alone.
        if (!victim) break;
        if (victim == this) {
            close_locked(st, *this, spent_line(conn_id_, bytes_), closings);
            return Charge::Closed;
        }
        close_locked(st, *victim, spent_line(victim->conn_id_, victim->bytes_), closings);
    }
    bytes_ += bytes;
    st.used += bytes;
    return Charge::Granted;
}

void OutboundMemory::Account::release(std::size_t bytes) {
    std::lock_guard lock(state_->mutex);
    bytes_ -= bytes;
    if (!closed_) state_->used -= bytes;
}

void OutboundMemory::Account::close(std::string line, Closings& closings) {
    std::lock_guard lock(state_->mutex);
    if (!closed_) close_locked(*state_, *this, std::move(line), closings);
}

std::size_t OutboundMemory::Account::bytes() const {
    std::lock_guard lock(state_->mutex);
    return bytes_;
}

bool OutboundMemory::Account::closed() const {
    std::lock_guard lock(state_->mutex);
    return closed_;
}

std::shared_ptr<OutboundMemory::Account> OutboundMemory::open(std::uint64_t conn_id) {
    std::shared_ptr<Account> account(new Account(state_, conn_id));
    std::lock_guard lock(state_->mutex);
    state_->accounts.insert(account.get());
    return account;
}

std::size_t OutboundMemory::in_use() const {
    std::lock_guard lock(state_->mutex);
    return state_->used;
}

std::string OutboundMemory::spent_line(std::uint64_t conn_id, std::size_t bytes) {
    return fmt::format("[conn {}] not reading: {} bytes queued while the server's outbound memory is spent: closing",
                       conn_id, bytes);
}

void OutboundMemory::close_locked(State& state, Account& victim, std::string line, Closings& closings) {
    victim.closed_ = true;
    state.used -= victim.bytes_;
    closings.pending_.push_back({std::move(line), std::move(victim.hook_)});
}

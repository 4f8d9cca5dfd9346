/*
 * Keeps a server-wide sum of queued bytes in step with one atomic word per account. A charge
 * enters the sum first and the account second; a release goes the other way. Whoever sets an
 * account's closed bit takes its bytes out of the sum, and later releases leave the sum alone. The
 * mutex serializes closing and guards the account set, while the lines and hooks of closed
 * accounts wait in a Closings.
 */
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
    // The lock keeps a charge that is scanning `accounts` from reading this account while it goes
    // away.
    std::lock_guard lock(state_->mutex);
    std::size_t bytes = 0;
    if (mark_closed(bytes)) state_->used.fetch_sub(bytes, std::memory_order_relaxed);
    state_->accounts.erase(this);
}

bool OutboundMemory::Account::mark_closed(std::size_t& bytes) {
    // The old word shows who set the bit: of several racing closers just one sees it clear, so the
    // bytes are subtracted once.
    const std::size_t word = word_.fetch_or(kClosed, std::memory_order_acq_rel);
    bytes = word & ~kClosed;
    return (word & kClosed) == 0;
}

void OutboundMemory::Account::set_close_hook(std::function<void()> hook) {
    // A close moves the hook out, so one set after the close is never run.
    std::lock_guard lock(state_->mutex);
    hook_ = std::move(hook);
}

bool OutboundMemory::add_used(State& st, std::size_t bytes, bool always) {
    std::size_t used = st.used.load(std::memory_order_relaxed);
    do {
        if (!always && used + bytes > st.capacity) return false;
    } while (!st.used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

OutboundMemory::Charge OutboundMemory::Account::charge(std::size_t bytes, Closings& closings) {
    State& st = *state_;
    if (word_.load(std::memory_order_acquire) & kClosed) return Charge::Closed;
    if (!add_used(st, bytes, false)) {
        std::lock_guard lock(st.mutex);
        // Tried again under the lock, since releases take none and may have made room meanwhile.
        // With capacity 100, A holding 60 and B 30, B's charge of 20 closes A, and the sum goes
        // from 30 to 50.
        while (!add_used(st, bytes, false)) {
            Account* victim = nullptr;
            std::size_t most = 0;
            for (Account* a : st.accounts) {
                const std::size_t word = a->word_.load(std::memory_order_acquire);
                // Empty accounts are passed over because closing them would free nothing. The
                // charging account competes with what it already holds, without the new bytes.
                if ((word & kClosed) == 0 && word > 0 && (!victim || word > most)) {
                    victim = a;
                    most = word;
                }
            }
            // Nothing left to close but this charge: it is larger than all the server may hold, and
            // goes in alone.
            if (!victim) {
                add_used(st, bytes, true);
                break;
            }
            if (victim == this) {
                close_locked(st, *this, spent_line(conn_id_, most), closings);
                return Charge::Closed;
            }
            close_locked(st, *victim, spent_line(victim->conn_id_, most), closings);
        }
    }
    // The bytes are in the sum; they join the account unless it was closed meanwhile (a close counts
    // the bytes the account held when it closed, and these were not among them).
    if (word_.fetch_add(bytes, std::memory_order_acq_rel) & kClosed) {
        word_.fetch_sub(bytes, std::memory_order_relaxed);
        st.used.fetch_sub(bytes, std::memory_order_relaxed);
        return Charge::Closed;
    }
    return Charge::Granted;
}

void OutboundMemory::Account::release(std::size_t bytes) {
    // Bytes of a closed account left the sum when it closed.
    if ((word_.fetch_sub(bytes, std::memory_order_acq_rel) & kClosed) == 0) {
        state_->used.fetch_sub(bytes, std::memory_order_relaxed);
    }
}

void OutboundMemory::Account::close(std::string line, Closings& closings) {
    std::lock_guard lock(state_->mutex);
    close_locked(*state_, *this, std::move(line), closings);
}

// Still counts a closed account's unreleased bytes, though they have left the sum.
std::size_t OutboundMemory::Account::bytes() const { return word_.load(std::memory_order_acquire) & ~kClosed; }

bool OutboundMemory::Account::closed() const { return (word_.load(std::memory_order_acquire) & kClosed) != 0; }

std::shared_ptr<OutboundMemory::Account> OutboundMemory::open(std::uint64_t conn_id) {
    std::shared_ptr<Account> account(new Account(state_, conn_id));
    std::lock_guard lock(state_->mutex);
    // The set holds a plain pointer and does not keep the account alive; the destructor removes
    // it.
    state_->accounts.insert(account.get());
    return account;
}

std::size_t OutboundMemory::in_use() const { return state_->used.load(std::memory_order_relaxed); }

std::string OutboundMemory::spent_line(std::uint64_t conn_id, std::size_t bytes) {
    return fmt::format("[conn {}] not reading: {} bytes queued while the server's outbound memory is spent: closing",
                       conn_id, bytes);
}

void OutboundMemory::close_locked(State& state, Account& victim, std::string line, Closings& closings) {
    // Subtracts what the word held at the moment of closing, which may differ from the figure in
    // `line` if a charge or release came between.
    std::size_t bytes = 0;
    if (!victim.mark_closed(bytes)) return;
    state.used.fetch_sub(bytes, std::memory_order_relaxed);
    closings.pending_.push_back({std::move(line), std::move(victim.hook_)});
}

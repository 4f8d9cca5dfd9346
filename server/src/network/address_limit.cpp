/*
 * Bounds the open connections of each client address with a mutex-guarded table of counts. An
 * address is reduced to a key, taking a place raises that key's count, and the deleter of the
 * returned handle lowers it again, so a caller releases a place by dropping the handle. A refusal
 * leaves the open count alone and feeds a running total and an occasional log line, which the
 * caller writes.
 */
#include "network/address_limit.hpp"

#include "network/time_limits.hpp"

#include <fmt/format.h>

#include <utility>

namespace network {

AddressKey address_key(const boost::asio::ip::address& address) {
    if (address.is_v4()) return AddressKey{address.to_v4().to_uint(), false};
    const auto v6 = address.to_v6();
    // The first 64 bits of a mapped address are zero, so without this case all of them would share
    // one count.
    if (v6.is_v4_mapped()) {
        return AddressKey{boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_uint(), false};
    }
    const auto bytes = v6.to_bytes();
    std::uint64_t prefix = 0;
    // Most significant byte first: 2001:db8:1:2::5 gives 0x20010db800010002.
    for (std::size_t i = 0; i < 8; ++i) prefix = (prefix << 8) | bytes[i];
    return AddressKey{prefix, true};
}

AddressPlace AddressLimit::take(const boost::asio::ip::address& address, Clock::time_point now,
                                std::optional<std::string>& line) {
    const AddressKey key = address_key(address);
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[key];
    if (entry.open >= per_address_) {
        ++refused_;
        ++entry.unreported;
        if (!entry.last_line || now - *entry.last_line >= kAddressLinePeriod || now < *entry.last_line) {
            line = fmt::format("[net] {}: too many connections from this address (at most {}): closing",
                               address.to_string(), per_address_);
            // The number includes this refusal: with a one-second period, refusals at 0, 0.4, 0.8
            // and 1.2 s give lines at 0 and 1.2, the second reporting 3.
            if (entry.unreported > 1) *line += fmt::format(" ({} closed since the last line)", entry.unreported);
            entry.last_line = now;
            entry.unreported = 0;
        }
        return nullptr;
    }
    ++entry.open;
    // Any non-null pointer serves: the place is its deleter.
    return AddressPlace(this, [key](AddressLimit* table) { table->give_back(key); });
}

void AddressLimit::give_back(AddressKey key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.open == 0) return;
    // An address with nothing open is forgotten, its refusals not reported since with it: the next
    // refusal from it writes its line at once.
    if (--it->second.open == 0) entries_.erase(it);
}

std::size_t AddressLimit::open(const boost::asio::ip::address& address) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(address_key(address));
    return it == entries_.end() ? 0 : it->second.open;
}

std::size_t AddressLimit::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

}  // namespace network

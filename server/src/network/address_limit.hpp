#pragma once
// How many connections one client address may hold open: without a bound one address could take
// every descriptor the server has (idle handshakes cost little to open), and every other client
// would wait in the listen backlog until it gave up. An IPv6 client is counted by its /64, the
// smallest block a site is usually given, so that it cannot spread over the addresses it owns.

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace network {

// What connections are counted by: an IPv4 address (an IPv4-mapped IPv6 address counts as the IPv4
// address), or the first 64 bits of an IPv6 address.
struct AddressKey {
    std::uint64_t bits = 0;
    bool v6 = false;
    friend bool operator==(const AddressKey&, const AddressKey&) = default;
};

AddressKey address_key(const boost::asio::ip::address& address);

// A connection's place in its address's count; the place is given back when the last copy goes.
using AddressPlace = std::shared_ptr<const void>;

// The open connections of every client address. Thread-safe: places are taken by the accept loop
// and given back wherever a connection's socket ends.
class AddressLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit AddressLimit(std::size_t per_address) : per_address_(per_address) {}
    AddressLimit(const AddressLimit&) = delete;
    AddressLimit& operator=(const AddressLimit&) = delete;

    // A place for one more connection from `address`, or none when the address holds its bound;
    // a refusal is counted, and `line` is then set to the line to write at `now` unless one was
    // written for the address within the last second (the refusals since are counted in the next).
    // The places must not outlive this table.
    AddressPlace take(const boost::asio::ip::address& address, Clock::time_point now,
                      std::optional<std::string>& line);

    // Connections open from the address's key.
    std::size_t open(const boost::asio::ip::address& address) const;
    // Connections refused since the start.
    std::size_t refused() const;

private:
    struct Hash {
        std::size_t operator()(const AddressKey& k) const noexcept {
            return std::hash<std::uint64_t>{}(k.bits * 2 + (k.v6 ? 1 : 0));
        }
    };
    struct Entry {
        std::size_t open = 0;
        std::optional<Clock::time_point> last_line;
        std::size_t unreported = 0;  // refusals since the last line
    };

    void give_back(AddressKey key);

    const std::size_t per_address_;
    mutable std::mutex mutex_;
    std::unordered_map<AddressKey, Entry, Hash> entries_;
    std::size_t refused_ = 0;
};

}  // namespace network

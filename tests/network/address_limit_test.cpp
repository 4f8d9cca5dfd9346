/*
 * Exercises the per-address connection limit without sockets: addresses are built from text and
 * the time is passed in, so no test has to sleep. A successful take gives a shared place that
 * counts against its address until the last copy is gone. A refused one gives null and may fill
 * the caller's optional log line. The tests cover which addresses share a count, when places come
 * back, and how often a refusal is logged.
 */
#include "network/address_limit.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using boost::asio::ip::make_address;
using network::AddressLimit;
using network::AddressPlace;

TEST(AddressLimit, AddressesAreCountedByIpv4AddressOrIpv6Slash64) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<Case> cases{
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"10.0.0.1", "::ffff:10.0.0.1", true},  // IPv4-mapped
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"::1", "::2", true},
        {"0.0.0.1", "::1", false},  // the same low bits, another family
    };
    for (const Case& c : cases) {
        // Only equality of the keys is checked, so their representation may change freely.
        EXPECT_EQ(network::address_key(make_address(c.a)) == network::address_key(make_address(c.b)), c.same)
            << c.a << " / " << c.b;
    }
}

TEST(AddressLimit, AFullAddressRefusesAndOthersAndFreedPlacesAreServed) {
    AddressLimit table(3);
    const auto now = AddressLimit::Clock::now();
    std::optional<std::string> line;
    std::vector<AddressPlace> held;
    for (const char* a : {"2001:db8::1", "2001:db8::2", "2001:db8::3"}) {
        held.push_back(table.take(make_address(a), now, line));
        ASSERT_NE(held.back(), nullptr) << a;
    }
    EXPECT_FALSE(line);
    EXPECT_EQ(table.take(make_address("2001:db8::4"), now, line), nullptr) << "the same /64";
    // The line names the full address that was refused, not the /64 it is counted under.
    EXPECT_EQ(line, "[net] 2001:db8::4: too many connections from this address (at most 3): closing");
    line.reset();
    AddressPlace other = table.take(make_address("2001:db8:0:1::1"), now, line);
    EXPECT_NE(other, nullptr) << "another /64";
    // ::9 never took a place; it reads the count of its /64, which neither the refused ::4 nor the
    // other /64 has changed.
    EXPECT_EQ(table.open(make_address("2001:db8::9")), 3u);

    // A copy of a place keeps it; the last one gives it back.
    AddressPlace copy = held[0];
    // The copy still holds this place, so the count stays at 3 and the next take is refused.
    held[0].reset();
    EXPECT_EQ(table.take(make_address("2001:db8::5"), now, line), nullptr);
    copy.reset();
    held[0] = table.take(make_address("2001:db8::5"), now, line);
    EXPECT_NE(held[0], nullptr);
    // The refusals of ::4 and of the first ::5.
    EXPECT_EQ(table.refused(), 2u);

    held.clear();
    other.reset();
    EXPECT_EQ(table.open(make_address("2001:db8::1")), 0u);
    EXPECT_EQ(table.open(make_address("2001:db8:0:1::1")), 0u);
}

TEST(AddressLimit, TheRefusalLineIsWrittenOnceASecondPerAddressWithTheCountSince) {
    AddressLimit table(1);
    const auto t0 = AddressLimit::Clock::now();
    const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    std::optional<std::string> line;
    // Both stay held to the end, so with a limit of 1 every take in the steps is refused.
    AddressPlace a = table.take(make_address("192.0.2.1"), at(0), line);
    AddressPlace b = table.take(make_address("192.0.2.2"), at(0), line);
    ASSERT_TRUE(a && b);
    const std::string text = "[net] 192.0.2.1: too many connections from this address (at most 1): closing";
    struct Step {
        const char* address;
        int ms;
        std::optional<std::string> line;
    };
    // The count includes the refusal being logged: at 1000 ms it covers those at 10, 999 and 1000.
    // The next line, at 500, covers 1500 and itself.
    const std::vector<Step> steps{
        {"192.0.2.1", 0, text},
        {"192.0.2.1", 10, std::nullopt},
        {"192.0.2.2", 20, "[net] 192.0.2.2: too many connections from this address (at most 1): closing"},
        {"192.0.2.1", 999, std::nullopt},
        {"192.0.2.1", 1000, text + " (3 closed since the last line)"},
        {"192.0.2.1", 1500, std::nullopt},
        {"192.0.2.1", 500, text + " (2 closed since the last line)"},  // the clock went back
    };
    for (const Step& step : steps) {
        // Cleared so that an earlier step's text cannot pass for this one's.
        line.reset();
        EXPECT_EQ(table.take(make_address(step.address), at(step.ms), line), nullptr);
        EXPECT_EQ(line, step.line) << step.address << " at " << step.ms << " ms";
    }
    // Refusals that wrote no line count too.
    EXPECT_EQ(table.refused(), steps.size());
}

}  // namespace

#pragma once
// The bytes that end a plain run inside a JSON string, for reader and writer alike: the quotation mark,
// the backslash and the control characters below 0x20.

#include <cstdint>

namespace json {

// True when one of the eight bytes of `x` (in any order) is such a byte.
constexpr bool has_string_special_byte(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::uint64_t quote = x ^ (kOnes * '"');
    const std::uint64_t backslash = x ^ (kOnes * '\\');
    const std::uint64_t zero_in_quote = (quote - kOnes) & ~quote;
    const std::uint64_t zero_in_backslash = (backslash - kOnes) & ~backslash;
    const std::uint64_t below_space = (x - kOnes * 0x20) & ~x;
    return ((zero_in_quote | zero_in_backslash | below_space) & kHigh) != 0;
}

}  // namespace json

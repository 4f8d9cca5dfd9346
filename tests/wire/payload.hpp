#pragma once
// Small helpers to write MessagePack test payloads: raw hex bytes, texts, and concatenation.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_payload {

using Bytes = std::vector<std::uint8_t>;

// "81 a4 50" -> {0x81, 0xa4, 0x50}; blanks are ignored.
inline Bytes H(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ') continue;
        else throw std::invalid_argument("bad hex");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex");
    return out;
}

// A MessagePack text in its smallest form.
inline Bytes S(std::string_view s) {
    Bytes out;
    if (s.size() < 32) {
        out.push_back(static_cast<std::uint8_t>(0xa0 | s.size()));
    } else if (s.size() < 256) {
        out = {0xd9, static_cast<std::uint8_t>(s.size())};
    } else {
        out = {0xda, static_cast<std::uint8_t>(s.size() >> 8), static_cast<std::uint8_t>(s.size())};
    }
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// A bin 8 value holding `s`.
inline Bytes B(std::string_view s) {
    Bytes out = {0xc4, static_cast<std::uint8_t>(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A one-entry map from the variant name to `body`.
inline Bytes msg(std::string_view name, const Bytes& body) { return H("81") + S(name) + body; }

}  // namespace test_payload

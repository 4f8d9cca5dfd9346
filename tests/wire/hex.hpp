#pragma once
// Byte strings as spaced lower-case hex ("81 a5 45"), so that a failing comparison shows where
// two encodings part.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/msgpack_writer.hpp"

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The hex of a text's bytes: hex_of("Ok") is "4f 6b".
inline std::string hex_of(std::string_view text) {
    return hex(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A string's full MessagePack form for short texts (fixstr): "a2 4f 6b" for "Ok".
inline std::string fixstr(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "a";
    out += digits[text.size() & 15];
    if (text.size() >= 16) out[0] = 'b';
    return text.empty() ? out : out + " " + hex_of(text);
}

template <class T>
std::string packed(const T& value) {
    std::vector<std::uint8_t> out;
    {
        wire::MsgpackWriter w(out);
        wire::write(w, value);
    }
    return hex(out);
}

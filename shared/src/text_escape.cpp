/*
 * Rewrites control characters as visible escapes in one pass over the bytes, and shortens ids to a
 * prefix that is a view into the caller's string.
 */
#include "text_escape.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace {

void append_escape(std::string& out, std::uint32_t cp) {
    switch (cp) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default: out += fmt::format("\\u{{{:x}}}", cp); break;
    }
}

}  // namespace

std::string escape_control(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            append_escape(out, b);
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<std::uint8_t>(text[i + 1]) >= 0x80 &&
                   static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls, encoded as C2 80..C2 9F.
            append_escape(out, static_cast<std::uint8_t>(text[i + 1]));
            // The second byte alone equals the code point (C2 85 is U+0085); without this skip it
            // would be output again, raw.
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string_view short_id(std::string_view id) {
    constexpr std::size_t kChars = 8;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(id[i]) & 0xC0u) == 0x80u;
        // Only a ninth lead byte finds chars at 8, so "abcdefghij" is cut at index 8.
        if (!continuation && chars++ == kChars) return id.substr(0, i);
    }
    return id;
}

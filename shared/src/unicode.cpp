/*
 * Decodes UTF-8 one character at a time and builds validation, counting, prefix cutting, lossy
 * repair and white-space trimming on that single step. decode_at reports either a character or how
 * the sequence fails. check_utf8 and the trimming stop at a failure, while counting, prefixes and
 * lossy conversion step over it by its span, so these agree on what counts as one character. No
 * state is kept between calls, and returned views point into the caller's text, which must outlive
 * them.
 */
#include "unicode.hpp"

namespace unicode {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xc0) == 0x80; }

// The length of the sequence a lead byte starts, 0 for a byte that starts none.
int sequence_width(unsigned char b) {
    if (b < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b >= 0xc2 && b <= 0xdf) return 2;
    if (b >= 0xe0 && b <= 0xef) return 3;
    if (b >= 0xf0 && b <= 0xf4) return 4;
    return 0;
}

// The second byte is narrower after these leads: it rules out overlong forms, surrogates and code
// points above U+10FFFF.
bool valid_second(unsigned char first, unsigned char second) {
    switch (first) {
    case 0xe0: return second >= 0xa0 && second <= 0xbf;
    case 0xed: return second >= 0x80 && second <= 0x9f;
    case 0xf0: return second >= 0x90 && second <= 0xbf;
    case 0xf4: return second >= 0x80 && second <= 0x8f;
    default: return is_continuation(second);
    }
}

}  // namespace

Decoded decode_at(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const int width = sequence_width(b0);
    if (width == 1) return Decoded{b0, 1, 0};
    if (width == 0) return Decoded{0, 0, 1};
    // The shift leaves just the payload bits of the lead: width 2 gives the mask 0x1f, so C3 A9
    // starts as 3 and ends as (3 << 6) | 0x29 = 0xE9.
    char32_t c = b0 & (0x7f >> width);
    for (int k = 1; k < width; ++k) {
        const std::size_t at = i + static_cast<std::size_t>(k);
        if (at >= text.size()) return Decoded{0, 0, 0};
        const auto next = static_cast<unsigned char>(text[at]);
        const bool ok = k == 1 ? valid_second(b0, next) : is_continuation(next);
        // The failing byte is not counted, so E2 82 41 gives an error length of 2 and a caller can
        // resume at 41.
        if (!ok) return Decoded{0, 0, static_cast<std::uint8_t>(k)};
        c = (c << 6) | (next & 0x3f);
    }
    return Decoded{c, static_cast<std::size_t>(width), 0};
}

Utf8Check check_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Plain ASCII runs are the common case.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decode_at(bytes, i);
        if (!d.ok()) return Utf8Check{false, i, d.error_length};
        i += d.length;
    }
    return Utf8Check{};
}

bool is_valid_utf8(std::string_view text) { return check_utf8(text).valid; }

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for_each_char(text, [&n](char32_t, std::string_view) { ++n; });
    return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    // The span is at least 1 while text remains, so the loop advances even over bad bytes and
    // never passes the end.
    for (; n > 0 && i < text.size(); --n) i += decode_at(text, i).span(text.size() - i);
    return text.substr(0, i);
}

std::string utf8_error_text(const Utf8Check& check) {
    std::string out;
    if (check.error_len == 0) {
        out = "incomplete utf-8 byte sequence from index ";
    } else {
        out = "invalid utf-8 sequence of ";
        out += std::to_string(check.error_len);
        out += " bytes from index ";
    }
    out += std::to_string(check.valid_up_to);
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for_each_char(bytes, [&](char32_t, std::string_view b) { out.append(b); });
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decode_at(text, begin);
        if (!d.ok() || !is_white_space(d.code_point)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character (at most 4 bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        const Decoded d = decode_at(text, start);
        // For "a", a blank and a stray 80, the step back lands on the blank, whose length of 1
        // falls short of the end; the length test stops there, so the bad byte is kept.
        if (!d.ok() || start + d.length != end || !is_white_space(d.code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace unicode

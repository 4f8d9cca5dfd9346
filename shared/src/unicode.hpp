#pragma once
// UTF-8 and the few Unicode properties the server needs. Every check, decoding step and white-space
// test of text goes through here.
//
//   unicode::is_valid_utf8("caf\xc3\xa9")                  true
//   unicode::decode_at("\xc3\xa9!", 0)                    {U+00E9, 2 bytes}
//   unicode::trim_white_space("\xe3\x80\x80 Isle \t")     "Isle"
//
// Well-formed means what the Unicode standard says (table 3-7): no overlong forms, no surrogates,
// nothing above U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace unicode {

// One step of decoding. A well-formed character has `length` 1 to 4; an ill-formed sequence has
// `length` 0 and `error_length` the bytes of its longest start that could still have begun a
// character (1 to 3), or 0 when the text ends inside a character that had been well-formed so far.
struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;
    std::uint8_t error_length = 0;

    bool ok() const { return length != 0; }
    // The bytes this step covers, `rest` being those from its start to the end of the text: the
    // character, the ill-formed sequence, or for a text that ends inside a character all the rest.
    std::size_t span(std::size_t rest) const { return ok() ? length : error_length == 0 ? rest : error_length; }
};

// The character that starts at byte `i` (which must be below text.size()).
Decoded decode_at(std::string_view text, std::size_t i);

// Calls f(code point, bytes) for every character of `text` in order. Each ill-formed sequence is
// one U+FFFD, whose bytes are given as its UTF-8 form "\xef\xbf\xbd"; a text that ends inside a
// character ends with one U+FFFD.
template <class F>
void for_each_char(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Decoded d = decode_at(text, i);
        if (d.ok()) {
            f(d.code_point, text.substr(i, d.length));
        } else {
            f(char32_t{0xfffd}, std::string_view("\xef\xbf\xbd"));
        }
        i += d.span(text.size() - i);
    }
}

// The number of characters of `text`, counted as for_each_char gives them (an ill-formed sequence
// is one).
std::size_t char_count(std::string_view text);

// The first `n` characters of `text` (all of it when it has fewer), counted as for_each_char gives
// them: first_chars("\xc3\xa9t\xc3\xa9", 2) is "\xc3\xa9t".
std::string_view first_chars(std::string_view text, std::size_t n);

// Whether the byte continues a character (10xxxxxx) instead of starting one.
inline bool is_continuation_byte(char b) { return (static_cast<unsigned char>(b) & 0xc0) == 0x80; }

// Result of checking bytes for UTF-8. On failure, `valid_up_to` is the number of valid bytes before the
// first bad sequence and `error_len` its length (1 to 3), or 0 when the bytes end inside a sequence.
struct Utf8Check {
    bool valid = true;
    std::size_t valid_up_to = 0;
    std::uint8_t error_len = 0;
};
Utf8Check check_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view text);

// The words of a failed check: "invalid utf-8 sequence of 1 bytes from index 0" or
// "incomplete utf-8 byte sequence from index 3".
std::string utf8_error_text(const Utf8Check& check);

// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The White_Space property: tab to carriage return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// the line and paragraph separators, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// The text without leading and trailing white space. Trimming stops at an ill-formed sequence.
std::string_view trim_white_space(std::string_view text);

}  // namespace unicode

// UTF-8 checking and decoding, and the white-space property.

#include "unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// For a bad text, valid_up_to is the number of bytes before the first bad sequence. An error_len
// of 0 means the text ends inside a character; otherwise it is the number of bytes the bad
// sequence covers.
struct Utf8Row {
    std::string bytes;
    bool valid;
    std::size_t valid_up_to;
    int error_len;
    const char* text;
};

// The error length counts the bytes that still formed a possible start. In e2 82 28 the first two
// do and 28 breaks them, giving 2; in e0 80 80 the second byte can never follow e0, giving 1. The
// same reasoning gives 1 for ed a0 80 and f4 90 80 80.
const Utf8Row kUtf8[] = {
    {"", true, 0, 0, nullptr},
    {"abc \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, 0, 0, nullptr},
    {"\xff", false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
    {"abc\xc3", false, 3, 0, "incomplete utf-8 byte sequence from index 3"},
    {"ab\x80", false, 2, 1, "invalid utf-8 sequence of 1 bytes from index 2"},
    {"\xc0\x80", false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
    {"\xc3\x28", false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
    {"\xe2\x82", false, 0, 0, "incomplete utf-8 byte sequence from index 0"},
    {"\xe2\x82\x28", false, 0, 2, "invalid utf-8 sequence of 2 bytes from index 0"},
    {"\xe0\x80\x80", false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
    {"\xed\xa0\x80", false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
    {"x\xf0\x9f\x98", false, 1, 0, "incomplete utf-8 byte sequence from index 1"},
    {"x\xf0\x9f\x98\x28", false, 1, 3, "invalid utf-8 sequence of 3 bytes from index 1"},
    {"\xf4\x90\x80\x80", false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
    {"\xf5", false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
    {"\xf0\x28", false, 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
};

TEST(Utf8, ValidityPositionAndText) {
    for (const Utf8Row& row : kUtf8) {
        // Names the row in a failure with its unprintable bytes escaped.
        SCOPED_TRACE(testing::PrintToString(row.bytes));
        const auto check = unicode::check_utf8(row.bytes);
        EXPECT_EQ(check.valid, row.valid);
        // The remaining fields describe an error. Valid rows hold a null text, which must not be
        // compared with a string.
        if (row.valid) continue;
        EXPECT_EQ(check.valid_up_to, row.valid_up_to);
        EXPECT_EQ(check.error_len, row.error_len);
        EXPECT_EQ(unicode::utf8_error_text(check), row.text);
    }
}

// The replacements follow the same sequence lengths as the error table: e2 82 28 gives one U+FFFD
// for two bytes and then 28, which is the bracket, while c0 80 gives two because neither byte can
// start or continue anything. A character cut off by the end of the text gives one, however many
// of its bytes are there.
TEST(Utf8, LossyReplacesEachBadSequenceOnce) {
    const std::string fffd = "\xef\xbf\xbd";
    EXPECT_EQ(unicode::utf8_lossy("Connect"), "Connect");
    EXPECT_EQ(unicode::utf8_lossy("P\xffg"), "P" + fffd + "g");
    EXPECT_EQ(unicode::utf8_lossy("\xe2\x82\x28"), fffd + "(");
    EXPECT_EQ(unicode::utf8_lossy("\xf0\x9f\x98"), fffd);
    EXPECT_EQ(unicode::utf8_lossy("\xc0\x80"), fffd + fffd);
    EXPECT_EQ(unicode::utf8_lossy("\xc3\xa9\xff\xfe"), "\xc3\xa9" + fffd + fffd);
}

TEST(Utf8, IsValidTable) {
    // The two f4 rows lie on either side of the upper limit: f4 8f bf bf is the last code point
    // allowed and f4 90 80 80 would be U+110000, the next one.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9t\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
        {"\xf4\x90\x80\x80", false},         // above U+10FFFF
        {"\xc0\xaf", false},                 // overlong
        {"\xe0\x80\xaf", false},             // overlong
        {"\xed\xa0\x80", false},             // surrogate
        {"\xc3", false},                     // truncated
        {"\xe2\x82", false},
        {"\x80", false},                     // lone continuation
        {"a\xc3(", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(unicode::is_valid_utf8(text), ok) << testing::PrintToString(text);
}

// A length of 0 marks a row whose decoding must fail; its code_point is then not compared. Only in
// that case does error_length count, with 0 again meaning that the text ends too early.
struct DecodeRow {
    std::string text;
    std::size_t at;
    char32_t code_point;
    std::size_t length;
    int error_length;
};

TEST(Utf8, DecodesOneCharacterAtAnOffset) {
    // The offset is in bytes, so the second row starts at 1 to skip the x and reads c3 a9 as
    // U+00E9 with length 2.
    const DecodeRow rows[] = {
        {"a", 0, U'a', 1, 0},
        {"x\xc3\xa9", 1, 0xe9, 2, 0},
        {"\xe2\x82\xac!", 0, 0x20ac, 3, 0},
        {"\xf0\x9f\x98\x80", 0, 0x1f600, 4, 0},
        {"\xf4\x8f\xbf\xbf", 0, 0x10ffff, 4, 0},
        {"\x80", 0, 0, 0, 1},              // lone continuation
        {"\xc0\x80", 0, 0, 0, 1},          // overlong
        {"\xed\xa0\x80", 0, 0, 0, 1},      // surrogate
        {"\xe2\x82\x28", 0, 0, 0, 2},      // broken after two bytes
        {"\xe2\x82", 0, 0, 0, 0},          // the text ends inside the character
        {"\xf0\x9f\x98", 0, 0, 0, 0},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text));
        const unicode::Decoded d = unicode::decode_at(row.text, row.at);
        EXPECT_EQ(d.ok(), row.length != 0);
        EXPECT_EQ(d.length, row.length);
        if (d.ok()) {
            // Compared as plain integers, so a failure shows the code point as a number.
            EXPECT_EQ(static_cast<std::uint32_t>(d.code_point), static_cast<std::uint32_t>(row.code_point));
        } else {
            EXPECT_EQ(d.error_length, row.error_length);
        }
    }
}

// The input holds a good one-byte and a good two-byte character, a stray ff and a cut-off e2 82.
// Each of the two bad sequences arrives as one U+FFFD, and the bytes handed over are the encoding
// of U+FFFD, not the bad bytes from the text.
TEST(Utf8, ForEachCharGivesEveryCharacterWithItsBytes) {
    std::vector<std::pair<std::uint32_t, std::string>> seen;
    unicode::for_each_char("a\xc3\xa9\xff\xe2\x82", [&](char32_t c, std::string_view bytes) {
        // Copied into a string, so the collected result does not depend on how long the bytes
        // behind the view live.
        seen.emplace_back(static_cast<std::uint32_t>(c), std::string(bytes));
    });
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {0x61, "a"}, {0xe9, "\xc3\xa9"}, {0xfffd, "\xef\xbf\xbd"}, {0xfffd, "\xef\xbf\xbd"}};
    EXPECT_EQ(seen, expected);
}

// Counts code points, not what a reader sees as one letter: e followed by a combining accent is 2.
// Ill-formed input still has a count, one for each bad sequence.
TEST(Utf8, CharCountCountsCharactersNotBytes) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"abc", 3},
        {"a\xc3\xa9\xf0\x9d\x84\x9e", 3},     // one, two and four bytes
        {"e\xcc\x81", 2},                       // a letter and its combining mark
        {"\xff\xc3", 2},                        // two ill-formed sequences, one character each
        {std::string(300, 'x'), 300},
    };
    for (const auto& [text, n] : cases) EXPECT_EQ(unicode::char_count(text), n) << testing::PrintToString(text);
    // Continuation bytes run from 80 to bf, and both ends are tried. The two bytes that must be
    // refused are a lead byte and plain ASCII.
    EXPECT_TRUE(unicode::is_continuation_byte('\x80'));
    EXPECT_TRUE(unicode::is_continuation_byte('\xbf'));
    EXPECT_FALSE(unicode::is_continuation_byte('\xc3'));
    EXPECT_FALSE(unicode::is_continuation_byte('a'));
}

// The prefix keeps the original bytes, including ill-formed ones, with no replacement. In e0 80 a
// b the first two bytes are separate bad sequences, so one character is just e0 and two are e0 80.
// In a e2 82 the tail is a single unfinished character, so two characters take all three bytes.
TEST(Utf8, FirstCharsCutsAtACharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"", 3, ""},
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 5, "abc"},                                          // fewer characters: all of it
        {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t"},
        {"a\xf0\x9d\x84\x9e" "b", 2, "a\xf0\x9d\x84\x9e"},            // a four-byte character is one
        {"\xe0\x80" "ab", 1, "\xe0"},                              // an ill-formed sequence counts as one
        {"\xe0\x80" "ab", 2, "\xe0\x80"},
        {"a\xe2\x82", 2, "a\xe2\x82"},                             // the cut end is one character
    };
    // The second check ties the cut to char_count: asking for 5 characters of abc must leave
    // min(5, 3) = 3.
    for (const auto& [text, n, prefix] : cases) {
        EXPECT_EQ(unicode::first_chars(text, n), prefix) << testing::PrintToString(text) << " " << n;
        // The same count as char_count, character by character.
        EXPECT_EQ(unicode::char_count(unicode::first_chars(text, n)), std::min(n, unicode::char_count(text)))
            << testing::PrintToString(text) << " " << n;
    }
}

TEST(WhiteSpace, ThePropertyAndNothingElse) {
    // Holds both ends of each run, such as 09 and 0d or 2000 and 200a, together with the
    // white-space characters that stand alone.
    const char32_t white[] = {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000,
                              0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000};
    // The cast makes the failure message print a number, as C++20 streams do not accept char32_t.
    for (char32_t c : white) EXPECT_TRUE(unicode::is_white_space(c)) << static_cast<std::uint32_t>(c);
    // Neighbours of the ranges, and look-alikes that are not white space (zero-width space, BOM).
    const char32_t other[] = {0x08, 0x0e, 0x1f, 0x21, 0x84, 0x86, 0x9f, 0xa1, 0x167f, 0x1fff,
                              0x200b, 0x2027, 0x202a, 0x2060, 0xfeff, U'a'};
    for (char32_t c : other) EXPECT_FALSE(unicode::is_white_space(c)) << static_cast<std::uint32_t>(c);
}

// Trimming goes by whole characters: the fourth row loses a three-byte space in front and a
// two-byte one behind. A text made up only of white space becomes empty. Ill-formed bytes are not
// white space, so they end the trimming and stay in the result unchanged.
TEST(WhiteSpace, TrimTakesItFromBothEnds) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"Isle", "Isle"},
        {"  Isle\t\n", "Isle"},
        {"\xe3\x80\x80Isle\xc2\xa0", "Isle"},         // ideographic space, no-break space
        {"\xe2\x80\xa8 a b \xe2\x80\xa9", "a b"},      // white space inside stays
        {" \xe2\x80\x8b ", "\xe2\x80\x8b"},           // a zero-width space is not white space
        {" \t \xe3\x80\x80", ""},
        {" \xff ", "\xff"},                           // trimming stops at an ill-formed byte
        {" x\xe2\x82", "x\xe2\x82"},
    };
    for (const auto& [text, trimmed] : rows) {
        EXPECT_EQ(unicode::trim_white_space(text), trimmed) << testing::PrintToString(text);
    }
}

}  // namespace

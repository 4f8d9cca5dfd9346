/*
 * Walks a JSON text with a single forward-moving cursor, `p_`, and hands tokens to the caller or
 * checks and passes over them. Callers look at the next byte with `peek()`, then call the matching
 * scalar reader, or `open()` followed by a loop of `next_element` or `next_key` and a final
 * `close()`. Strings without escapes come back as views into the text; those with escapes are
 * built in the shared `scratch_`, which the next such string overwrites. Numbers are checked
 * against the grammar first and converted in a second pass. Errors pass up as false or -1, and the
 * first one recorded keeps its message and offset.
 */
#include "json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "json/string_bytes.hpp"
#include "text_form.hpp"

namespace json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The -1 for a byte that is no hex digit is what `read_hex4` tests, so it must stay outside 0..15.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits the code point into six-bit groups behind a lead byte that tells the length. 0x20ac takes
// the three-byte branch: 0xe0 | 2, 0x80 | 0x02, 0x80 | 0x2c, which gives e2 82 ac. Surrogates are
// not checked here; `read_escaped` refuses or combines them before calling.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// Shared by `read_escaped` and `skip_string`, so a string gives the same message whether it is
// decoded or read over.
constexpr const char* kControlInString = "control character (\\u0000-\\u001F) found while parsing a string";

}  // namespace

// ---- Errors ------------------------------------------------------------------------------------------

bool Reader::fail_at(const char* at, std::string message) {
    // A later failure, raised while callers unwind, must not replace the message and offset of the
    // first one.
    if (!failed_) {
        failed_ = true;
        error_offset_ = static_cast<std::size_t>(at - begin_);
        message_ = std::move(message);
    }
    return false;
}

std::size_t Reader::error_line() const {
    // Counts the line feeds before the error: in "{\n  x" with the error at the x (offset 4) there
    // is one, so the line is 2, and `error_column` gives 3.
    return 1 + static_cast<std::size_t>(std::count(begin_, begin_ + error_offset_, '\n'));
}

std::size_t Reader::error_column() const {
    const char* at = begin_ + error_offset_;
    const char* line_start = at;
    while (line_start > begin_ && line_start[-1] != '\n') --line_start;
    return static_cast<std::size_t>(at - line_start) + 1;
}

std::string Reader::error_text() const {
    return message_ + " at line " + std::to_string(error_line()) + " column " + std::to_string(error_column());
}

std::string Reader::describe(const Number& n) {
    std::string out;
    switch (n.kind) {
    case Number::Kind::Unsigned: out = "integer `" + std::to_string(n.u); break;
    case Number::Kind::Negative: out = "integer `" + std::to_string(n.i); break;
    // Neither `u` nor `i` can hold a Huge number, so its digits are quoted as they were written.
    case Number::Kind::Huge: out = "integer `" + std::string(n.text); break;
    case Number::Kind::Float: out = "floating point `" + text_form::json_float(n.f); break;
    }
    out += '`';
    return out;
}

bool Reader::fail_type_at(const char* at, std::string_view found, std::string_view expected) {
    std::string message = "invalid type: ";
    message += found;
    message += ", expected ";
    message += expected;
    return fail_at(at, std::move(message));
}

bool Reader::fail_value_at(const char* at, std::string_view found, std::string_view expected) {
    std::string message = "invalid value: ";
    message += found;
    message += ", expected ";
    message += expected;
    return fail_at(at, std::move(message));
}

// Scalars are read in full to be quoted in the message, so a syntax error inside one is reported
// instead of the type error. Arrays and objects are named from their first byte alone and their
// contents are not looked at.
bool Reader::fail_invalid_type(std::string_view expected) {
    const int c = peek();
    // Saved before the value is read, because the reads below move `p_` past it; the error belongs
    // at the value's first byte.
    const char* at = p_;
    std::string found;
    switch (c) {
    case kEnd: return fail("EOF while parsing a value");
    case 'n':
        if (!read_word("null")) return false;
        found = "null";
        break;
    case 't':
    case 'f': {
        bool value = false;
        if (!read_bool(value)) return false;
        found = value ? "boolean `true`" : "boolean `false`";
        break;
    }
    case '"': {
        std::string_view text;
        if (!read_str(text)) return false;
        found = "string ";
        text_form::append_quoted(found, text);
        break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
        if (c != '-' && !is_digit(static_cast<char>(c))) return fail("expected value");
        Number n;
        if (!read_number(n)) return false;
        found = describe(n);
        break;
    }
    }
    return fail_type_at(at, found, expected);
}

// ---- Scalars -----------------------------------------------------------------------------------------

bool Reader::read_word(std::string_view word) {
    // Fails at the first byte that differs, so "nul]" is reported at the bracket. What follows the
    // word is not checked: "nullx" passes and leaves the x for the next step.
    for (const char expected : word) {
        if (p_ == end_) return fail("EOF while parsing a value");
        if (*p_ != expected) return fail("expected ident");
        ++p_;
    }
    return true;
}

bool Reader::read_bool(bool& out) {
    // Needs `p_` on an existing byte. Anything but 't' is taken as false for now, and `read_word`
    // then checks the spelling; `out` is written even when that fails.
    out = *p_ == 't';
    return read_word(out ? "true" : "false");
}

bool Reader::read_str(std::string_view& out) {
    const char* start = ++p_;
    std::uint64_t chunk = 0;
    // Jumps eight bytes at a time while nothing in the chunk needs attention. The break leaves
    // `p_` at the start of the flagged chunk, and the byte loop below finds the exact spot.
    // `memcpy` allows the load from an unaligned address.
    while (end_ - p_ >= 8) {
        std::memcpy(&chunk, p_, 8);
        if (has_string_special_byte(chunk)) break;
        p_ += 8;
    }
    while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            out = std::string_view(start, static_cast<std::size_t>(p_ - start));
            ++p_;
            return true;
        }
        // The first escape ends the copy-free path: the bytes from `start` to here go to
        // `read_escaped` as a prefix. A control character takes the same path and is refused
        // there.
        if (c == '\\' || c < 0x20) return read_escaped(start, out);
        ++p_;
    }
    return fail("EOF while parsing a string");
}

bool Reader::read_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ == end_) return fail("EOF while parsing a string");
        const int v = hex_value(*p_);
        // The string closing before the fourth digit cuts the escape short; any other byte spoils it.
        if (v < 0) return fail(*p_ == '"' ? "unexpected end of hex escape" : "invalid escape");
        // Each digit pushes the earlier ones up four bits: "00e9" gives 0, 0, 0xe, 0xe9. Four
        // digits reach 0xffff at most.
        out = out << 4 | static_cast<std::uint32_t>(v);
        ++p_;
    }
    return true;
}

bool Reader::read_escaped(const char* run_start, std::string_view& out) {
    // Replaces the previous contents, which ends the life of any view of an earlier decoded
    // string.
    scratch_.assign(run_start, p_);
    for (;;) {
        if (p_ == end_) return fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            out = scratch_;
            return true;
        }
        if (c < 0x20) return fail(kControlInString);
        if (c != '\\') {
            // Ordinary bytes are appended as one run. The byte at `p_` has already been found
            // ordinary, so the run is never empty and the loop always advances.
            const char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
            scratch_.append(run, p_);
            continue;
        }
        ++p_;
        if (p_ == end_) return fail("EOF while parsing a string");
        // Steps past the escape letter, so from here the backslash is at `p_ - 2` and the letter
        // at `p_ - 1`, the places the errors below point to.
        const char escape = *p_++;
        switch (escape) {
        case '"': scratch_ += '"'; break;
        case '\\': scratch_ += '\\'; break;
        case '/': scratch_ += '/'; break;
        case 'b': scratch_ += '\b'; break;
        case 'f': scratch_ += '\f'; break;
        case 'n': scratch_ += '\n'; break;
        case 'r': scratch_ += '\r'; break;
        case 't': scratch_ += '\t'; break;
        case 'u': {
            const char* escape_at = p_ - 2;
            std::uint32_t cp = 0;
            if (!read_hex4(cp)) return false;
            // A trailing surrogate with no leading one before it names no character and has no
            // UTF-8 form.
            if (cp >= 0xdc00 && cp <= 0xdfff) return fail_at(escape_at, "invalid unicode code point");
            if (cp >= 0xd800 && cp <= 0xdbff) {
                // A leading surrogate names a character only together with the trailing one after it.
                if (p_ == end_ || (p_[0] == '\\' && end_ - p_ == 1)) return fail("EOF while parsing a string");
                // Reading `p_[1]` stays in bounds because the check above has already returned
                // when the backslash is the last byte.
                if (p_[0] != '\\' || p_[1] != 'u') return fail("lone leading surrogate in hex escape");
                const char* pair_at = p_;
                p_ += 2;
                std::uint32_t low = 0;
                if (!read_hex4(low)) return false;
                if (low < 0xdc00 || low > 0xdfff) return fail_at(pair_at, "lone leading surrogate in hex escape");
                cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
            }
            append_utf8(scratch_, cp);
            break;
        }
        default: return fail_at(p_ - 1, "invalid escape");
        }
    }
}

// `skip_number` first moves `p_` past the whole number, and the digits between `start` and `p_`
// are then converted without further syntax checks.
bool Reader::read_number(Number& out) {
    const char* start = p_;
    if (!skip_number()) return false;
    // The grammar holds: a sign, then the integer part, then a fraction or an exponent, if any.
    const bool negative = *start == '-';
    const char* q = start + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; q < p_ && is_digit(*q); ++q) {
        const auto d = static_cast<std::uint64_t>(*q - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With
        // 1844674407370955161 gathered, a next digit of 5 lands exactly on the 64-bit maximum,
        // while 6 sets `overflow`.
        if (overflow || magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
            overflow = true;
        } else {
            magnitude = magnitude * 10 + d;
        }
    }
    // Digits that stop short of `p_` mean a fraction or exponent follows, so 1.0 and 1e2 are
    // floats even though their values are whole.
    if (q != p_) return parse_float(start, negative, out);
    // A whole number: an integer field takes it when it lies within the field's width, and refuses
    // its value, not its type, when it does not.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (!overflow && (!negative || magnitude == 0)) {
        out.kind = Number::Kind::Unsigned;
        out.u = magnitude;
        out.negative_zero = negative;
        return true;
    }
    // Only nonzero negatives get here without overflow. One below -2^63 falls through to Huge.
    if (!overflow && magnitude <= kMinMagnitude) {
        out.kind = Number::Kind::Negative;
        // 2^63 does not fit a signed 64-bit integer, so it cannot be cast and then negated like
        // the smaller magnitudes.
        out.i = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(magnitude);
        return true;
    }
    out.kind = Number::Kind::Huge;
    out.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    // A float can still hold many integers past 64 bits. One too large even for that is no error
    // here; it only clears `in_range`.
    const auto res = std::from_chars(start, p_, out.f);
    out.in_range = res.ec == std::errc{};
    return true;
}

// `from_chars` reports overflow and underflow with the same error code. Overflow is refused, while
// underflow becomes a zero that keeps its sign.
bool Reader::parse_float(const char* start, bool negative, Number& out) {
    double value = 0;
    const auto res = std::from_chars(start, p_, value);
    out.kind = Number::Kind::Float;
    if (res.ec == std::errc{}) {
        out.f = value;
        return true;
    }
    // Out of range: too large, or too small to be anything but zero. The decimal exponent of the first
    // significant digit tells which.
    const char* q = start + (negative ? 1 : 0);
    // Place of the first nonzero digit relative to the decimal point: 123.4 gives 3, 0.5 gives 0
    // and 0.001 gives -2.
    std::int64_t position = 0;
    bool seen_nonzero = false;
    for (; q < p_ && is_digit(*q); ++q) {
        if (*q != '0') seen_nonzero = true;
        if (seen_nonzero) ++position;
    }
    if (q < p_ && *q == '.') {
        for (++q; q < p_ && is_digit(*q); ++q) {
            if (seen_nonzero) continue;
            if (*q != '0') {
                seen_nonzero = true;
            } else {
                --position;
            }
        }
    }
    std::int64_t exponent = 0;
    if (q < p_ && (*q == 'e' || *q == 'E')) {
        ++q;
        // Reading `*q` is in bounds because `skip_number` has made sure that a digit follows the
        // 'e' and its optional sign.
        const bool exp_negative = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        // The cap keeps an exponent of any length from overflowing the 64-bit integer, while its
        // sign and rough size survive.
        for (; q < p_; ++q) exponent = std::min<std::int64_t>(exponent * 10 + (*q - '0'), 1'000'000'000);
        if (exp_negative) exponent = -exponent;
    }
    // Conversion fails only far from 1, so the sign of the sum decides: 1e400 gives 1 + 400 and is
    // refused, 0.001e-400 gives -2 - 400 and becomes zero.
    if (position + exponent > 0) return fail_at(start, "number out of range");
    out.f = negative ? -0.0 : 0.0;
    return true;
}

// ---- Arrays and objects ------------------------------------------------------------------------------

bool Reader::open() {
    // `skip_value` recurses once per level, so this limit also bounds its use of the stack.
    // `close()` gives the level back.
    if (--depth_left_ == 0) return fail("recursion limit exceeded");
    ++p_;
    return true;
}

// Leaves the closing bracket for the caller, who must call `close()` to consume it and restore the
// depth. When it returns 1, `p_` stands on an existing byte.
int Reader::next_item(bool& first, char closing, const char* eof_text, const char* separator_text) {
    int c = peek();
    if (c == closing) return 0;
    if (c == kEnd) return refuse(eof_text);
    if (!first) {
        // The separator is demanded only after the first item. In "[,1]" the comma is therefore
        // handed on as if it began an element, and the value reader refuses it.
        if (c != ',') return refuse(separator_text);
        ++p_;
        c = peek();
        // Looking past the comma lets "[1,]" fail here, at the bracket, instead of as a missing
        // value.
        if (c == closing) return refuse("trailing comma");
        // Cut short after a comma: the text ends inside the array or object.
        if (c == kEnd) return refuse(eof_text);
    }
    first = false;
    return 1;
}

int Reader::next_element(bool& first) {
    return next_item(first, ']', "EOF while parsing a list", "expected `,` or `]`");
}

bool Reader::close_fixed_array() {
    const int c = peek();
    if (c == ']') {
        close();
        return true;
    }
    // A comma means either a stray separator, as in "[1,2,]", or more elements than the record
    // takes, as in "[1,2,3]". `peek()` moves on, so the error points at the bracket or at the
    // extra element.
    if (c == ',') {
        ++p_;
        if (peek() == ']') return fail("trailing comma");
        return fail("trailing characters");
    }
    if (c == kEnd) return fail("EOF while parsing a list");
    return fail("trailing characters");
}

int Reader::next_entry(bool& first) {
    const int item = next_item(first, '}', "EOF while parsing an object", "expected `,` or `}`");
    // Only an item of 1 guarantees a byte to look at, so `item` is tested before `*p_`.
    if (item == 1 && *p_ != '"') return refuse("key must be a string");
    return item;
}

bool Reader::expect_colon() {
    const int c = peek();
    if (c == ':') {
        ++p_;
        return true;
    }
    if (c == kEnd) return fail("EOF while parsing an object");
    return fail("expected `:`");
}

// The caller must consume the entry's value before calling again. `key` follows the lifetime rule
// of `read_str`, so it has to be used or copied before a string value is read.
int Reader::next_key(bool& first, std::string_view& key, const char*& key_at) {
    const int entry = next_entry(first);
    if (entry <= 0) return entry;
    // Taken before `read_str` moves on, so it marks the key's opening quote.
    key_at = p_;
    if (!read_str(key) || !expect_colon()) return -1;
    return 1;
}

// ---- Reading over values -----------------------------------------------------------------------------

bool Reader::skip_string() {
    // Decodes nothing and leaves `scratch_` alone, so a key read earlier stays valid while its
    // value is skipped.
    ++p_;
    for (;;) {
        std::uint64_t chunk = 0;
        while (end_ - p_ >= 8) {
            std::memcpy(&chunk, p_, 8);
            if (has_string_special_byte(chunk)) break;
            p_ += 8;
        }
        if (p_ == end_) return fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c < 0x20) return fail(kControlInString);
        ++p_;
        // An ordinary byte goes back to the eight-byte jumps; only a backslash needs the byte
        // after it examined.
        if (c != '\\') continue;
        if (p_ == end_) return fail("EOF while parsing a string");
        switch (*p_++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': break;
        case 'u': {
            std::uint32_t ignored = 0;
            // Only the four hex digits are checked; surrogates are paired where the text is
            // decoded, in `read_escaped`.
            if (!read_hex4(ignored)) return false;
            break;
        }
        default: return fail_at(p_ - 1, "invalid escape");
        }
    }
}

bool Reader::skip_number() {
    // Only the grammar counts here (read_number works out the value after it): a value nobody reads is
    // never out of range.
    if (*p_ == '-') ++p_;
    // Catches a lone "-" as well as a sign followed by something other than a digit.
    if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
    // A leading zero must be the whole integer part: "0.5" passes, "01" fails at the 1.
    if (*p_ == '0') {
        ++p_;
        if (p_ < end_ && is_digit(*p_)) return fail("invalid number");
    } else {
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        // `parse_float` relies on this digit being there when it reads the exponent.
        if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    return true;
}

bool Reader::skip_value() {
    const int c = peek();
    switch (c) {
    case kEnd: return fail("EOF while parsing a value");
    case 'n': return read_word("null");
    case 't': return read_word("true");
    case 'f': return read_word("false");
    case '"': return skip_string();
    case '[': {
        if (!open()) return false;
        bool first = true;
        for (;;) {
            // Returns to the separator check after each element; the recursive call below leaves
            // `p_` just past the element it read.
            const int e = next_element(first);
            if (e < 0) return false;
            if (e == 0) break;
            if (!skip_value()) return false;
        }
        close();
        return true;
    }
    case '{': {
        if (!open()) return false;
        bool first = true;
        for (;;) {
            const int e = next_entry(first);
            if (e < 0) return false;
            if (e == 0) break;
            // The order follows the text, key, colon, value, and the short circuit stops at the
            // first part that fails.
            if (!skip_string() || !expect_colon() || !skip_value()) return false;
        }
        close();
        return true;
    }
    default:
        if (c == '-' || is_digit(static_cast<char>(c))) return skip_number();
        return fail("expected value");
    }
}

bool Reader::end_document() {
    // Reading the top-level value stops right after it, so without this call the x in "{} x" would
    // go unnoticed.
    if (peek() != kEnd) return fail("trailing characters");
    return true;
}

}  // namespace json

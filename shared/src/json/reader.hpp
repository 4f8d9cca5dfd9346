#pragma once
// The JSON reader of save files: one pass over the text, no document tree. Typed readers (json/codec.hpp)
// pull tokens from it and build their records as they go; values that no record wants are read over.
//
// White space is space, tab, line feed and carriage return. Arrays and objects count as one level of
// nesting each; the value that opens the 128th level fails. The first error ends the reading: every
// call after it returns false, and `error_text()` gives the message with the line (from 1) and the
// column (from 1, in bytes) of the byte where the reader stopped, worked out only then.
//
//   json::Reader r(text);
//   bool first = true;
//   std::string_view key;
//   const char* key_at = nullptr;
//   if (r.peek() == '{' && r.open()) {
//       while (int k = r.next_key(first, key, key_at)) { if (k < 0) break; r.skip_value(); }
//       ...
//   }

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace json {

// A JSON number as the text wrote it: a whole number (no fraction, no exponent) that fits 64 bits, a
// whole number past 64 bits, or anything else as a float. -0 is the whole number 0.
struct Number {
    enum class Kind : std::uint8_t { Unsigned, Negative, Huge, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;          // Unsigned
    std::int64_t i = 0;           // Negative (always below 0)
    double f = 0;                 // Float (finite); Huge, when `in_range`
    bool negative_zero = false;   // Unsigned 0 written -0: a float field keeps its sign
    bool in_range = true;         // Huge: false when no f64 holds it
    std::string_view text;        // Huge: the digits as written, sign included
};

class Reader {
public:
    static constexpr int kEnd = -1;
    static constexpr int kDepthLimit = 128;

    explicit Reader(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // ---- Errors ----

    bool failed() const { return failed_; }
    // The message of the first error, without its position.
    const std::string& error_message() const { return message_; }
    std::size_t error_line() const;
    std::size_t error_column() const;
    // "{message} at line {line} column {column}".
    std::string error_text() const;

    // Records an error at `at` unless one is recorded already; always returns false.
    bool fail_at(const char* at, std::string message);
    bool fail(std::string message) { return fail_at(p_, std::move(message)); }
    // "invalid type: {what the value at the reader is}, expected {expected}", or the syntax error that
    // reading that value runs into ("expected value" for a byte that begins no value).
    bool fail_invalid_type(std::string_view expected);
    // "invalid type: {found}, expected {expected}" / "invalid value: ..." at `at`.
    bool fail_type_at(const char* at, std::string_view found, std::string_view expected);
    bool fail_value_at(const char* at, std::string_view found, std::string_view expected);
    // How the messages name a number: "integer `-1`", "floating point `5.0`".
    static std::string describe(const Number& n);

    // ---- Position ----

    // Skips white space and returns the next byte (0..255), or kEnd at the end of the text.
    int peek() {
        while (p_ < end_ && is_space(*p_)) ++p_;
        return p_ < end_ ? static_cast<unsigned char>(*p_) : kEnd;
    }
    const char* here() const { return p_; }

    // ---- Scalars: each starts where `peek()` stopped, at the value's first byte ----

    // The word null, true or false (the rest of it after its first byte must follow).
    bool read_word(std::string_view word);
    bool read_bool(bool& out);
    // The string's text with its escapes decoded. The view points into the text or into the reader's
    // scratch buffer and stays valid until the next string is read.
    bool read_str(std::string_view& out);
    bool read_number(Number& out);

    // ---- Arrays and objects ----

    // Takes the '[' or '{' at the reader as one more level of nesting.
    bool open();
    // Leaves a level after its closing ']' or '}' (consumes it).
    void close() {
        ++p_;
        ++depth_left_;
    }
    // Before each element of an open array: 1 when an element follows (the reader stands at it), 0 at
    // the closing bracket (not consumed), -1 on error. `first` starts true for each array.
    int next_element(bool& first);
    // After the last field of a record or tuple in array form: the closing bracket must follow.
    bool close_fixed_array();
    // Before each entry of an open object: 1 with the decoded key read and its colon passed (`key_at`
    // is where the key began), 0 at the closing brace (not consumed), -1 on error.
    int next_key(bool& first, std::string_view& key, const char*& key_at);

    // The colon after a key.
    bool expect_colon();

    // Reads over one value of any kind, checking that it is well-formed.
    bool skip_value();
    // After the document: only white space may follow.
    bool end_document();

private:
    static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
    // fail() for the int-valued steps: always -1.
    int refuse(std::string message) {
        fail(std::move(message));
        return -1;
    }
    // The step before each element or entry: the separator, or the end of the array or object.
    int next_item(bool& first, char closing, const char* eof_text, const char* separator_text);
    int next_entry(bool& first);
    bool read_escaped(const char* run_start, std::string_view& out);
    bool read_hex4(std::uint32_t& out);
    bool skip_string();
    bool skip_number();
    bool parse_float(const char* start, bool negative, Number& out);

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_left_ = kDepthLimit;
    bool failed_ = false;
    std::size_t error_offset_ = 0;
    std::string message_;
    std::string scratch_;
};

}  // namespace json

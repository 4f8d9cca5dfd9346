#pragma once
// Pull reader over the bytes of one MessagePack payload, for input we do not trust.
//
// Every read checks the bytes that remain first; the first error met is kept (kind and one-line text)
// and every later call fails at once, so callers just propagate `false`. Nesting is limited by a depth
// budget, and declared element counts are never trusted for allocation (see `reserve_count`).
//
//     MsgpackReader r(bytes);
//     Head h;
//     if (!r.read_head(h)) return r.take_error();       // marker plus its length or number bytes
//     if (h.family == Family::Str) { std::string_view s; if (!r.read_str_bytes(h, s)) ... }

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wire {

enum class DecodeErrorKind : std::uint8_t {
    MarkerRead,      // the payload ends where a value should begin
    DataRead,        // the payload ends inside a value
    WrongMarker,     // a format that the expected value never takes
    LengthMismatch,  // an entry count or element count that does not fit
    InvalidType,
    InvalidValue,
    InvalidLength,   // an array that ends before a required field
    UnknownVariant,
    MissingField,
    DuplicateField,
    InvalidUtf8,
    DepthLimit,
};

// A refused payload: its kind and the exact one-line text written to the log.
struct DecodeError {
    DecodeErrorKind kind{};
    std::string text;

    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// The broad type of a value, as its first byte gives it.
enum class Family : std::uint8_t { Nil, Reserved, Bool, UInt, Int, Float, Str, Bin, Array, Map, Ext };

// What `read_head` learned of a value: its first byte, its family and its scalar, or the length or count
// of what follows (the bytes of a text, bin or extension value are not read yet).
struct Head {
    std::uint8_t marker = 0;
    Family family = Family::Nil;
    bool boolean = false;
    std::uint64_t uint = 0;  // Family::UInt
    std::int64_t sint = 0;   // Family::Int
    double real = 0;         // Family::Float (float 32 widened)
    std::uint32_t length = 0;  // Str / Bin / Ext: bytes; Array: elements; Map: entries
    bool sized = true;         // false while the length bytes of a str/bin/array/map/ext are unread
};

// The format name of a first byte, as "wrong msgpack marker" prints it: "FixPos(5)", "Str8", "FixNeg(-1)".
std::string marker_name(std::uint8_t marker);

// "unit value", "boolean `true`", "integer `-3`", "floating point `2.0`", "byte array", "sequence",
// "map", "newtype struct" (texts are described by the caller, who holds their bytes).
std::string describe_value(const Head& head);

class MsgpackReader {
public:
    static constexpr int kDepthBudget = 1024;
    static constexpr std::size_t kReserveBytes = std::size_t{1} << 20;

    explicit MsgpackReader(std::span<const std::uint8_t> bytes) : data_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool failed() const { return error_.has_value(); }
    const std::optional<DecodeError>& error() const { return error_; }
    DecodeError take_error();

    // The next byte without consuming it.
    std::optional<std::uint8_t> peek() const;

    // Reads one marker byte (marker read error at the end of the payload).
    bool read_marker(std::uint8_t& marker);
    // Reads a marker and the length or number bytes that belong to it. 0xc1 is a wrong marker error.
    bool read_head(Head& head);
    // The same, for a marker that has already been consumed.
    bool read_head_after(std::uint8_t marker, Head& head);
    // Reads a marker and the bytes of its number, but leaves the length bytes of a text, bin, array, map
    // or extension value unread: a reader that refuses those forms by their marker alone does so before
    // anything else is read. `complete` then reads the length.
    bool read_head_lazy(Head& head);
    bool complete(Head& head);

    // The contents of a text or bin value whose head was just read ("unexpected end of file" when short).
    bool read_payload(std::uint32_t length, std::string_view& out);

    // Reads and discards one whole value (nested values included, to the depth budget).
    bool skip_value();
    // Discards what follows a head that was just read.
    bool skip_after(const Head& head);

    // Depth budget: `enter` takes a level when an array, map or extension value is opened.
    bool enter();
    void leave() { ++depth_left_; }

    // How many elements to reserve for a declared count of elements of `element_size` bytes each: never
    // more than fit in kReserveBytes, nor more than the bytes left (every element takes one at least).
    std::size_t reserve_count(std::uint64_t declared, std::size_t element_size) const;

    // Error helpers: record the error (unless one is already kept) and return false.
    bool fail(DecodeErrorKind kind, std::string text);
    bool fail_wrong_marker(std::uint8_t marker);
    bool fail_length_mismatch(std::uint64_t count);
    bool fail_invalid_type(std::string_view found, std::string_view expected);
    bool fail_invalid_value(std::string_view found, std::string_view expected);
    bool fail_invalid_utf8(std::string_view bytes);
    // Invalid type for a value whose head was just read, `expected` being the wanted form: reads what the
    // description needs (a text's bytes, which must be UTF-8) or opens the container first.
    bool fail_unexpected(const Head& head, std::string_view expected);

private:
    bool need(std::size_t n);  // "failed to fill whole buffer" when fewer than n bytes remain
    std::uint64_t take_be(std::size_t n);

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    int depth_left_ = kDepthBudget;
    std::optional<DecodeError> error_;
};

}  // namespace wire

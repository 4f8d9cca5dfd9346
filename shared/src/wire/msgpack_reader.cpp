/*
 * Reads MessagePack step by step from a byte range: a marker, then a Head with family and scalar
 * value or length, then payload bytes on request. Typed decoding uses read_head_lazy and complete,
 * while skip_value passes over whole values. The methods share the position, the remaining depth
 * and the first error; once an error is kept, further reads return false, so a caller can chain
 * calls and look at the error at the end.
 */
#include "wire/msgpack_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "text_form.hpp"
#include "unicode.hpp"

namespace wire {
namespace {

// Missing markers, lengths and numbers give the first text; a string, bin or extension body cut
// short gives the second.
constexpr const char* kShortBuffer = "failed to fill whole buffer";
constexpr const char* kShortPayload = "unexpected end of file";

}  // namespace

// The tests run upward through the ranges that carry their value in the marker, so what remains
// for the table is 0xc0 to 0xdf, its 32 entries. Examples: 0x93 gives "FixArray(3)", 0xff gives
// "FixNeg(-1)" and 0xca, entry 10, gives "F32".
std::string marker_name(std::uint8_t m) {
    if (m <= 0x7f) return "FixPos(" + std::to_string(m) + ")";
    if (m <= 0x8f) return "FixMap(" + std::to_string(m & 0x0f) + ")";
    if (m <= 0x9f) return "FixArray(" + std::to_string(m & 0x0f) + ")";
    if (m <= 0xbf) return "FixStr(" + std::to_string(m & 0x1f) + ")";
    if (m >= 0xe0) return "FixNeg(" + std::to_string(static_cast<int>(static_cast<std::int8_t>(m))) + ")";
    static constexpr std::array<const char*, 32> kNames = {
        "Null",  "Reserved", "False",   "True",    "Bin8",    "Bin16",    "Bin32", "Ext8",
        "Ext16", "Ext32",    "F32",     "F64",     "U8",      "U16",      "U32",   "U64",
        "I8",    "I16",      "I32",     "I64",     "FixExt1", "FixExt2",  "FixExt4", "FixExt8",
        "FixExt16", "Str8",  "Str16",   "Str32",   "Array16", "Array32",  "Map16", "Map32"};
    return kNames[m - 0xc0];
}

std::string describe_value(const Head& h) {
    switch (h.family) {
    case Family::Nil: return "unit value";
    case Family::Bool: return h.boolean ? "boolean `true`" : "boolean `false`";
    case Family::UInt: return "integer `" + std::to_string(h.uint) + "`";
    case Family::Int: return "integer `" + std::to_string(h.sint) + "`";
    case Family::Float: {
        std::string out = "floating point `";
        text_form::append_fixed_with_point(out, h.real);
        out += '`';
        return out;
    }
    case Family::Str: return "string";
    case Family::Bin: return "byte array";
    case Family::Array: return "sequence";
    case Family::Map: return "map";
    case Family::Ext: return "newtype struct";
    case Family::Reserved: return "reserved";
    }
    return {};
}

// Moves the error out and clears it, so a second call returns a default DecodeError.
DecodeError MsgpackReader::take_error() {
    DecodeError e = error_ ? std::move(*error_) : DecodeError{};
    error_.reset();
    return e;
}

std::optional<std::uint8_t> MsgpackReader::peek() const {
    if (pos_ >= data_.size()) return std::nullopt;
    return data_[pos_];
}

// The first error wins; later calls leave it unchanged. The constant false lets callers write
// `return fail(...)`.
bool MsgpackReader::fail(DecodeErrorKind kind, std::string text) {
    if (!error_) error_ = DecodeError{kind, std::move(text)};
    return false;
}

bool MsgpackReader::fail_wrong_marker(std::uint8_t marker) {
    return fail(DecodeErrorKind::WrongMarker, "wrong msgpack marker " + marker_name(marker));
}

bool MsgpackReader::fail_length_mismatch(std::uint64_t count) {
    return fail(DecodeErrorKind::LengthMismatch, "array had incorrect length, expected " + std::to_string(count));
}

bool MsgpackReader::fail_invalid_type(std::string_view found, std::string_view expected) {
    std::string text = "invalid type: ";
    text += found;
    text += ", expected ";
    text += expected;
    return fail(DecodeErrorKind::InvalidType, std::move(text));
}

bool MsgpackReader::fail_invalid_value(std::string_view found, std::string_view expected) {
    std::string text = "invalid value: ";
    text += found;
    text += ", expected ";
    text += expected;
    return fail(DecodeErrorKind::InvalidValue, std::move(text));
}

bool MsgpackReader::fail_invalid_utf8(std::string_view bytes) {
    return fail(DecodeErrorKind::InvalidUtf8,
                "string found to be invalid utf8: " + unicode::utf8_error_text(unicode::check_utf8(bytes)));
}

// Reads on before it refuses the value, so that damaged input is reported as such: a string cut
// short gives the read error, bad UTF-8 gives the UTF-8 error, and a container with no depth left
// gives the depth error. Only an intact value gets the "invalid type" text. It works on a copy of
// the head and returns false on every path.
bool MsgpackReader::fail_unexpected(const Head& given, std::string_view expected) {
    Head h = given;
    if (!complete(h)) return false;
    switch (h.family) {
    case Family::Str: {
        std::string_view bytes;
        if (!read_payload(h.length, bytes)) return false;
        if (!unicode::check_utf8(bytes).valid) return fail_invalid_utf8(bytes);
        std::string found = "string ";
        text_form::append_quoted(found, bytes);
        return fail_invalid_type(found, expected);
    }
    case Family::Bin: {
        std::string_view bytes;
        if (!read_payload(h.length, bytes)) return false;
        return fail_invalid_type("byte array", expected);
    }
    case Family::Array:
    case Family::Map:
    case Family::Ext:
        if (!enter()) return false;
        return fail_invalid_type(describe_value(h), expected);
    case Family::Reserved: return fail_wrong_marker(h.marker);
    default: return fail_invalid_type(describe_value(h), expected);
    }
}

// Must succeed before take_be or any direct step of the position, as those do not check the
// bounds. On a shortfall the remaining bytes are given up and the position moves to the end.
bool MsgpackReader::need(std::size_t n) {
    if (failed()) return false;
    if (remaining() < n) {
        pos_ = data_.size();
        return fail(DecodeErrorKind::DataRead, std::string("IO error while reading data: ") + kShortBuffer);
    }
    return true;
}

// Builds the number from the most significant byte down: 0x01 0x2c gives 1 * 256 + 44 = 300. At
// most 8 bytes fit the result.
std::uint64_t MsgpackReader::take_be(std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += n;
    return v;
}

bool MsgpackReader::read_marker(std::uint8_t& marker) {
    if (failed()) return false;
    if (pos_ >= data_.size())
        return fail(DecodeErrorKind::MarkerRead, std::string("IO error while reading marker: ") + kShortBuffer);
    marker = data_[pos_++];
    return true;
}

bool MsgpackReader::read_head(Head& head) {
    std::uint8_t marker = 0;
    return read_marker(marker) && read_head_after(marker, head);
}

// For formats with separate length bytes this reads the marker alone and leaves `sized` false. A
// caller that wants another type can then refuse the value by its marker, without an error about a
// length it never needed. All other formats are read in full.
bool MsgpackReader::read_head_lazy(Head& head) {
    std::uint8_t marker = 0;
    if (!read_marker(marker)) return false;
    switch (marker) {
    case 0xc4: case 0xc5: case 0xc6:
    case 0xc7: case 0xc8: case 0xc9:
    case 0xd9: case 0xda: case 0xdb:
    case 0xdc: case 0xdd: case 0xde: case 0xdf:
        head = Head{};
        head.marker = marker;
        head.sized = false;
        // The markers of each family are adjacent, so comparing with the last of each group is
        // enough; the order of the tests matters.
        head.family = marker <= 0xc6   ? Family::Bin
                      : marker <= 0xc9 ? Family::Ext
                      : marker <= 0xdb ? Family::Str
                      : marker <= 0xdd ? Family::Array
                                       : Family::Map;
        return true;
    default: return read_head_after(marker, head);
    }
}

// Reads the length bytes a lazy head left behind. They must still be next in the payload, so
// nothing may be read between read_head_lazy and this call. A head that is already complete is
// left alone, so calling it again does no harm.
bool MsgpackReader::complete(Head& head) {
    if (failed()) return false;
    if (head.sized) return true;
    return read_head_after(head.marker, head);
}

// The marker comes by value because complete passes the marker of the same head that is reset
// here.
bool MsgpackReader::read_head_after(std::uint8_t m, Head& h) {
    h = Head{};
    h.marker = m;
    auto length_of = [&](Family family, std::size_t bytes) {
        h.family = family;
        if (!need(bytes)) return false;
        h.length = static_cast<std::uint32_t>(take_be(bytes));
        return true;
    };
    if (m <= 0x7f) {
        h.family = Family::UInt;
        h.uint = m;
        return true;
    }
    // The marker is itself the number in two's complement: 0xe0 is -32 and 0xff is -1. Taking this
    // range early lets the tests below use upper bounds alone.
    if (m >= 0xe0) {
        h.family = Family::Int;
        h.sint = static_cast<std::int8_t>(m);
        return true;
    }
    if (m <= 0x8f) {
        h.family = Family::Map;
        // Counts key and value pairs, not single values: 0x82 has two entries, hence four values.
        h.length = m & 0x0f;
        return true;
    }
    if (m <= 0x9f) {
        h.family = Family::Array;
        h.length = m & 0x0f;
        return true;
    }
    if (m <= 0xbf) {
        h.family = Family::Str;
        h.length = m & 0x1f;
        return true;
    }
    switch (m) {
    case 0xc0: h.family = Family::Nil; return true;
    // 0xc1 is the one marker MessagePack never uses, so the read fails here at once.
    case 0xc1: h.family = Family::Reserved; return fail_wrong_marker(m);
    case 0xc2:
    case 0xc3:
        h.family = Family::Bool;
        h.boolean = m == 0xc3;
        return true;
    case 0xc4: return length_of(Family::Bin, 1);
    case 0xc5: return length_of(Family::Bin, 2);
    case 0xc6: return length_of(Family::Bin, 4);
    case 0xc7: return length_of(Family::Ext, 1);
    case 0xc8: return length_of(Family::Ext, 2);
    case 0xc9: return length_of(Family::Ext, 4);
    case 0xca: {
        h.family = Family::Float;
        if (!need(4)) return false;
        h.real = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(take_be(4))));
        return true;
    }
    case 0xcb: {
        h.family = Family::Float;
        if (!need(8)) return false;
        h.real = std::bit_cast<double>(take_be(8));
        return true;
    }
    case 0xcc:
    case 0xcd:
    case 0xce:
    case 0xcf: {
        h.family = Family::UInt;
        // The four markers stand for 1, 2, 4 and 8 bytes: 0xce is 2 above 0xcc, so n is 1 << 2 =
        // 4.
        const std::size_t n = std::size_t{1} << (m - 0xcc);
        if (!need(n)) return false;
        h.uint = take_be(n);
        return true;
    }
    case 0xd0:
    case 0xd1:
    case 0xd2:
    case 0xd3: {
        h.family = Family::Int;
        const std::size_t n = std::size_t{1} << (m - 0xd0);
        if (!need(n)) return false;
        const std::uint64_t raw = take_be(n);
        // take_be gives an unsigned number, so the sign must be restored at the width that was
        // sent. The bytes 0xff 0x38 read as 65336 and become -200 as a 16-bit value; a direct cast
        // to 64 bits would keep 65336.
        switch (n) {
        case 1: h.sint = static_cast<std::int8_t>(raw); break;
        case 2: h.sint = static_cast<std::int16_t>(raw); break;
        case 4: h.sint = static_cast<std::int32_t>(raw); break;
        default: h.sint = static_cast<std::int64_t>(raw); break;
        }
        return true;
    }
    // Extension lengths count the data alone; the type byte comes on top and is consumed
    // separately in skip_after.
    case 0xd4: h.family = Family::Ext; h.length = 1; return true;
    case 0xd5: h.family = Family::Ext; h.length = 2; return true;
    case 0xd6: h.family = Family::Ext; h.length = 4; return true;
    case 0xd7: h.family = Family::Ext; h.length = 8; return true;
    case 0xd8: h.family = Family::Ext; h.length = 16; return true;
    case 0xd9: return length_of(Family::Str, 1);
    case 0xda: return length_of(Family::Str, 2);
    case 0xdb: return length_of(Family::Str, 4);
    case 0xdc: return length_of(Family::Array, 2);
    case 0xdd: return length_of(Family::Array, 4);
    case 0xde: return length_of(Family::Map, 2);
    default: return length_of(Family::Map, 4);  // 0xdf
    }
}

// Hands out a view into the payload without copying, valid only as long as the bytes behind the
// reader. The length is compared with what remains before the position moves, so a huge declared
// length can't carry it past the end.
bool MsgpackReader::read_payload(std::uint32_t length, std::string_view& out) {
    if (failed()) return false;
    if (remaining() < length) {
        pos_ = data_.size();
        return fail(DecodeErrorKind::DataRead, std::string("IO error while reading data: ") + kShortPayload);
    }
    out = std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), length);
    pos_ += length;
    return true;
}

// The last unit of the budget is never spent: with 3 left, two nested levels open and the third is
// refused. Each successful call needs a matching leave once the container is read.
bool MsgpackReader::enter() {
    if (failed()) return false;
    if (depth_left_ <= 1) return fail(DecodeErrorKind::DepthLimit, "depth limit exceeded");
    --depth_left_;
    return true;
}

// Limits how much is reserved on the word of the payload. An element takes at least one byte, so
// 4000000000 declared elements with 20 bytes left reserve at most 20; kReserveBytes caps large
// element types further. An element size of 0 counts as 1 to avoid a division by zero.
std::size_t MsgpackReader::reserve_count(std::uint64_t declared, std::size_t element_size) const {
    const std::uint64_t by_cap = kReserveBytes / std::max<std::size_t>(element_size, 1);
    return static_cast<std::size_t>(std::min({declared, by_cap, static_cast<std::uint64_t>(remaining())}));
}

bool MsgpackReader::skip_value() {
    Head h;
    return read_head(h) && skip_after(h);
}

bool MsgpackReader::skip_after(const Head& first) {
    // Iterative, so that deep nesting costs no stack: one pending-count per open container.
    std::array<std::uint64_t, kDepthBudget> pending;
    int open = 0;
    Head h = first;
    if (!complete(h)) return false;
    for (;;) {
        switch (h.family) {
        case Family::Str:
        case Family::Bin: {
            std::string_view ignored;
            if (!read_payload(h.length, ignored)) return false;
            break;
        }
        case Family::Ext: {
            std::string_view ignored;
            // An extension holds no nested values, but takes a depth level while it is read, so at
            // the limit it fails like a container.
            if (!enter() || !need(1)) return false;
            ++pos_;  // the extension's type byte
            if (!read_payload(h.length, ignored)) return false;
            leave();
            break;
        }
        case Family::Array:
        case Family::Map:
            if (!enter()) return false;
            // A map of 3 entries leaves 6 values to skip, as keys and values are passed over
            // alike; the product is 64 bits wide, so it can't overflow. Every open slot has paid
            // one level through enter, so the depth budget also bounds the index.
            pending[static_cast<std::size_t>(open++)] =
                h.family == Family::Map ? std::uint64_t{h.length} * 2 : std::uint64_t{h.length};
            break;
        case Family::Reserved: return fail_wrong_marker(h.marker);
        default: break;
        }
        // Close finished containers, then read the next pending element.
        while (open > 0 && pending[static_cast<std::size_t>(open - 1)] == 0) {
            leave();
            --open;
        }
        if (open == 0) return true;
        // The element is counted off before it is read, so if it is a container, its parent's
        // count is already right when that one closes.
        --pending[static_cast<std::size_t>(open - 1)];
        if (!read_head(h)) return false;
    }
}

}  // namespace wire

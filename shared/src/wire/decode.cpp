/*
 * Turns one MessagePack payload into a ClientMessage, driven by the member lists of Boost.Describe
 * instead of code per message. decode_client_message starts decode_into, which picks the variant;
 * read_body then hands its body to read_record, and read_record sends each field through
 * read_field to the read_value overload for its type, which may come back to read_record for
 * nested records. They share one Reader, which holds the position, the depth budget and the first
 * error. A false return means the error is already kept there, so callers pass it up without
 * adding text.
 */
#include "wire/decode.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include "components/zone.hpp"
#include "text_escape.hpp"
#include "unicode.hpp"

namespace {

using wire::Family;
using wire::Head;
using wire::MsgpackReader;
using Reader = MsgpackReader;

// ---- Schema of a record, from its description -------------------------------------------------------

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
constexpr std::size_t field_count = boost::mp11::mp_size<Members<T>>::value;

// Builds the names in the order the description lists the members. That order is part of the wire
// format: array positions, numeric keys, the defaults mask and read_field use the same index, so
// moving a member in the description changes what existing payloads mean.
template <class T>
constexpr auto field_names() {
    std::array<std::string_view, field_count<T>> names{};
    std::size_t i = 0;
    boost::mp11::mp_for_each<Members<T>>([&](auto d) { names[i++] = d.name; });
    return names;
}

// One table per record type with static storage, which lets read_record bind a constexpr reference
// to it.
template <class T>
inline constexpr auto kFieldNames = field_names<T>();

// How a record is named in error texts: "struct variant ClientMessage::Connect", "struct ColonistSetup".
struct RecordInfo {
    std::string_view prefix;
    std::string_view name;
};

std::string expected_text(const RecordInfo& info) {
    std::string out(info.prefix);
    out += info.name;
    return out;
}

// The text for an array that ends too early. For a nested record named ColonistSetup with two
// fields it gives "struct ColonistSetup with 2 elements"; a single field takes the singular.
std::string too_short_text(const RecordInfo& info, std::size_t fields) {
    std::string out = expected_text(info);
    out += " with ";
    out += std::to_string(fields);
    out += fields == 1 ? " element" : " elements";
    return out;
}

// Picks the types that go through read_record. The read_value templates are constrained on it, so
// std::optional<double> is left to its own overload and enums are not taken for records.
template <class T>
constexpr bool is_record = boost::describe::has_describe_members<T>::value && !std::is_enum_v<T>;

// A bit mask over field indices: bit i set means field i may be absent from the payload. A mask of
// 0b100 makes only the third field optional. The mask has 32 bits, and read_record shifts it by
// the field index, so a record must stay within 32 fields.
template <class T>
constexpr std::uint32_t defaulted_of() {
    return client_msg::defaulted_fields<T>();
}

// ---- Identifiers (variant names and indices) --------------------------------------------------------

using ZoneEnumerators = boost::describe::describe_enumerators<ZoneType>;
constexpr std::size_t kZoneCount = boost::mp11::mp_size<ZoneEnumerators>::value;

// Runs parallel to kZoneValues: both follow the order of the description, so an index found here
// selects the matching value there. An index on the wire is therefore the position in that order,
// not the numeric value of the enumerator.
constexpr auto kZoneNames = [] {
    std::array<std::string_view, kZoneCount> names{};
    std::size_t i = 0;
    boost::mp11::mp_for_each<ZoneEnumerators>([&](auto d) { names[i++] = d.name; });
    return names;
}();
constexpr auto kZoneValues = [] {
    std::array<ZoneType, kZoneCount> values{};
    std::size_t i = 0;
    boost::mp11::mp_for_each<ZoneEnumerators>([&](auto d) { values[i++] = d.value; });
    return values;
}();

// Lists the accepted names in backquotes: for the names A and B the result is "one of `A`, `B`".
template <std::size_t N>
std::string one_of(const std::array<std::string_view, N>& names) {
    std::string out = "one of ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

// Compares exact bytes, so case matters. Returns -1 when no name matches, which read_identifier
// turns into the error text.
template <std::size_t N>
int find_name(const std::array<std::string_view, N>& names, std::string_view bytes) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == bytes) return static_cast<int>(i);
    }
    return -1;
}

// Reads a variant identifier from a value whose head is read: a name (text or bin) or an unsigned index.
// Returns the index, or -1 with the error kept.
template <std::size_t N>
int read_identifier(Reader& r, Head h, const std::array<std::string_view, N>& names) {
    // The head may come from a lazy read with its length still unread; h.length means nothing
    // until this call succeeds.
    if (!r.complete(h)) return -1;
    switch (h.family) {
    case Family::Str:
    case Family::Bin: {
        std::string_view bytes;
        if (!r.read_payload(h.length, bytes)) return -1;
        // The name is matched before any UTF-8 check, since a match already proves the bytes. The
        // encoding matters only for the error: bad bytes in a text value are refused as invalid
        // UTF-8, while a bin value is quoted in its lossy form as an unknown variant.
        const int index = find_name(names, bytes);
        if (index >= 0) return index;
        std::string found;
        if (h.family == Family::Str) {
            const auto check = unicode::check_utf8(bytes);
            if (!check.valid) {
                r.fail_invalid_utf8(bytes);
                return -1;
            }
            found = escape_control(bytes);
        } else {
            found = escape_control(unicode::utf8_lossy(bytes));
        }
        r.fail(wire::DecodeErrorKind::UnknownVariant, "unknown variant `" + found + "`, expected " + one_of(names));
        return -1;
    }
    case Family::UInt:
        // With three names, index 2 is accepted and 3 is refused with "variant index 0 <= i < 3".
        // Only the unsigned family counts: a 2 sent in a signed format has family Int and falls to
        // the default case.
        if (h.uint < N) return static_cast<int>(h.uint);
        r.fail_invalid_value(wire::describe_value(h), "variant index 0 <= i < " + std::to_string(N));
        return -1;
    default: r.fail_unexpected(h, "variant identifier"); return -1;
    }
}

// ---- Elements of an array, or of a bin value read as an array of its bytes ---------------------------

class Elements {
public:
    // Opens the sequence whose head is read (an array or a bin value; the caller checked which).
    bool open(Reader& r, Head& h) {
        // A bin value is consumed whole here and takes no depth level, because its bytes can't
        // nest. An array takes one level, which close gives back; its elements are still unread in
        // the payload.
        if (!r.complete(h)) return false;
        count_ = h.length;
        if (h.family == Family::Bin) {
            bin_ = true;
            return r.read_payload(h.length, bytes_);
        }
        array_ = true;
        return r.enter();
    }
    // Called only after the last element was read. The failure paths skip it, because decoding
    // stops at the first error and the depth count is not used again.
    void close(Reader& r) {
        if (array_) r.leave();
    }
    std::uint32_t count() const { return count_; }
    bool has_next() const { return next_ < count_; }
    // Call only while has_next is true, since the byte of a bin value is indexed without a check.
    // Array elements get a lazy head, so the read_value that follows must complete it where it
    // needs the length.
    bool read(Reader& r, Head& h) {
        const std::uint32_t i = next_++;
        if (!bin_) return r.read_head_lazy(h);
        const auto byte = static_cast<std::uint8_t>(bytes_[i]);
        // Presents the byte as if it had been sent as an unsigned integer of its own, with the
        // marker a writer would choose: 5 gets marker 5, and 200 gets 0xcc. A field that refuses
        // the value can then name a fitting marker in its error.
        h = Head{};
        h.family = Family::UInt;
        h.uint = byte;
        h.marker = byte < 0x80 ? byte : 0xcc;
        return true;
    }

private:
    bool bin_ = false;
    bool array_ = false;
    std::uint32_t count_ = 0;
    std::uint32_t next_ = 0;
    std::string_view bytes_;
};

// ---- Field values ------------------------------------------------------------------------------------

bool read_value(Reader& r, Head& h, std::string& out);
// The overloads are declared before the definitions because they call each other: a list may hold
// records whose fields are again lists, maps or optional records, and the templates must see all
// of these candidates.
bool read_value(Reader& r, Head& h, std::int32_t& out);
bool read_value(Reader& r, Head& h, std::uint32_t& out);
bool read_value(Reader& r, Head& h, bool& out);
bool read_value(Reader& r, Head& h, std::optional<double>& out);
bool read_value(Reader& r, Head& h, ZoneType& out);
bool read_value(Reader& r, Head& h, std::vector<bool>& out);
bool read_value(Reader& r, Head& h, std::map<std::string, std::uint32_t>& out);
template <class T>
bool read_value(Reader& r, Head& h, std::vector<T>& out);
template <class T>
    requires is_record<T>
bool read_value(Reader& r, Head& h, std::optional<T>& out);
template <class T>
    requires is_record<T>
bool read_value(Reader& r, Head& h, T& out);

// Accepts text and bin alike, but both must hold valid UTF-8; only the error text differs between
// them. The bytes are a view into the payload, so they are copied into the result.
bool read_value(Reader& r, Head& h, std::string& out) {
    if (!r.complete(h)) return false;
    if (h.family != Family::Str && h.family != Family::Bin) return r.fail_unexpected(h, "a string");
    std::string_view bytes;
    if (!r.read_payload(h.length, bytes)) return false;
    if (!unicode::check_utf8(bytes).valid) {
        if (h.family == Family::Str) return r.fail_invalid_utf8(bytes);
        return r.fail_invalid_value("byte array", "a string");
    }
    out.assign(bytes);
    return true;
}

// The signed or unsigned format on the wire need not match the field; only the range counts. For
// an i32, 2147483647 passes and 2147483648 is refused; for a u32, 7 in a signed format passes and
// -1 is refused.
template <class Int>
bool read_integer(Reader& r, const Head& h, Int& out, std::string_view expected) {
    using Limits = std::numeric_limits<Int>;
    switch (h.family) {
    case Family::UInt:
        if (h.uint <= static_cast<std::uint64_t>(Limits::max())) {
            out = static_cast<Int>(h.uint);
            return true;
        }
        return r.fail_invalid_value(wire::describe_value(h), expected);
    case Family::Int:
        if (h.sint >= static_cast<std::int64_t>(Limits::min()) && h.sint <= static_cast<std::int64_t>(Limits::max())) {
            out = static_cast<Int>(h.sint);
            return true;
        }
        return r.fail_invalid_value(wire::describe_value(h), expected);
    case Family::Nil:
    case Family::Bool:
    case Family::Float: return r.fail_invalid_type(wire::describe_value(h), expected);
    // Strings, containers and extensions are refused by marker alone. The head is not completed,
    // so a Str8 marker at the very end of the payload still reports the wrong marker instead of a
    // failed length read.
    default: return r.fail_wrong_marker(h.marker);
    }
}

bool read_value(Reader& r, Head& h, std::int32_t& out) { return read_integer(r, h, out, "i32"); }
bool read_value(Reader& r, Head& h, std::uint32_t& out) { return read_integer(r, h, out, "u32"); }

bool read_value(Reader& r, Head& h, bool& out) {
    switch (h.family) {
    case Family::Bool: out = h.boolean; return true;
    case Family::Nil:
    case Family::UInt:
    case Family::Int:
    case Family::Float: return r.fail_invalid_type(wire::describe_value(h), "a boolean");
    default: return r.fail_wrong_marker(h.marker);
    }
}

// Nil means no value. Integers are accepted too, so 1 and 1.0 give the same result; integers
// beyond 2^53 in size may be rounded to the nearest double.
bool read_value(Reader& r, Head& h, std::optional<double>& out) {
    switch (h.family) {
    case Family::Nil: out.reset(); return true;
    case Family::Float: out = h.real; return true;
    case Family::UInt: out = static_cast<double>(h.uint); return true;
    case Family::Int: out = static_cast<double>(h.sint); return true;
    case Family::Bool: return r.fail_invalid_type(wire::describe_value(h), "f64");
    default: return r.fail_wrong_marker(h.marker);
    }
}

bool read_value(Reader& r, Head& h, ZoneType& out) {
    if (!r.complete(h)) return false;
    int index = -1;
    if (h.family == Family::Map) {
        // A one-entry map from the name to nil; it takes no level of the depth budget.
        if (h.length != 1) return r.fail_length_mismatch(h.length);
        Head key;
        if (!r.read_head(key)) return false;
        index = read_identifier(r, key, kZoneNames);
        if (index < 0) return false;
        std::uint8_t marker = 0;
        // The name must be followed by nil. Reading just the marker is enough, as nil is a single
        // byte, and anything else is refused by its marker.
        if (!r.read_marker(marker)) return false;
        if (marker != 0xc0) return r.fail_wrong_marker(marker);
    } else {
        index = read_identifier(r, h, kZoneNames);
        if (index < 0) return false;
    }
    out = kZoneValues[static_cast<std::size_t>(index)];
    return true;
}

// Adds to what `out` already holds and does not clear it, so callers pass an empty list. On
// failure the cells read so far stay in it.
bool read_value(Reader& r, Head& h, std::vector<bool>& out) {
    if (!r.complete(h)) return false;
    if (h.family != Family::Array && h.family != Family::Bin) return r.fail_unexpected(h, "a sequence");
    Elements elements;
    if (!elements.open(r, h)) return false;
    // The declared count comes from the payload, so it is capped before memory is set aside. This
    // is only a hint: the list still grows when the cap was too low, as it can be for a bin value
    // whose bytes are already consumed.
    out.reserve(r.reserve_count(elements.count(), 1));
    while (elements.has_next()) {
        Head element;
        bool cell = false;
        if (!elements.read(r, element) || !read_value(r, element, cell)) return false;
        out.push_back(cell);
    }
    elements.close(r);
    return true;
}

template <class T>
bool read_value(Reader& r, Head& h, std::vector<T>& out) {
    if (!r.complete(h)) return false;
    if (h.family != Family::Array && h.family != Family::Bin) return r.fail_unexpected(h, "a sequence");
    Elements elements;
    if (!elements.open(r, h)) return false;
    out.reserve(r.reserve_count(elements.count(), sizeof(T)));
    while (elements.has_next()) {
        Head element;
        // A new item per element, so that fields left out of one record take their defaults and
        // not the values of the record before it.
        T item{};
        if (!elements.read(r, element) || !read_value(r, element, item)) return false;
        out.push_back(std::move(item));
    }
    elements.close(r);
    return true;
}

// Keys follow the rules for texts and values those for u32. Each key must be read in full before
// its value, because the reader only moves forward.
bool read_value(Reader& r, Head& h, std::map<std::string, std::uint32_t>& out) {
    if (!r.complete(h)) return false;
    if (h.family != Family::Map) return r.fail_unexpected(h, "a map");
    if (!r.enter()) return false;
    for (std::uint32_t i = 0; i < h.length; ++i) {
        Head key_head;
        Head value_head;
        std::string key;
        std::uint32_t value = 0;
        if (!r.read_head_lazy(key_head) || !read_value(r, key_head, key)) return false;
        if (!r.read_head_lazy(value_head) || !read_value(r, value_head, value)) return false;
        out.insert_or_assign(std::move(key), value);  // a repeated key keeps its later value
    }
    r.leave();
    return true;
}

// ---- Records -----------------------------------------------------------------------------------------

template <class T>
bool read_field(Reader& r, Head& h, T& record, std::size_t index) {
    bool ok = false;
    // Turns the runtime index into a compile-time one, so that overload resolution can pick
    // read_value by the type of that member. The index must be below field_count; both callers in
    // read_record ensure it.
    boost::mp11::mp_with_index<field_count<T>>(index, [&](auto I) {
        using D = boost::mp11::mp_at_c<Members<T>, decltype(I)::value>;
        ok = read_value(r, h, record.*D::pointer);
    });
    return ok;
}

// Reads a record (a message body or a nested record) whose head is read: an array or bin value by
// position, a map by field name or index; anything else is refused with the record's expected text.
template <class T>
bool read_record(Reader& r, Head& h, T& out, const RecordInfo& info) {
    constexpr std::size_t N = field_count<T>;
    constexpr std::uint32_t defaulted = defaulted_of<T>();
    constexpr auto& names = kFieldNames<T>;
    if (!r.complete(h)) return false;
    switch (h.family) {
    case Family::Array:
    case Family::Bin: {
        Elements elements;
        if (!elements.open(r, h)) return false;
        // Walks the fields, not the elements, so that missing ones are noticed. Suppose four
        // fields, of which only field 2 has a default, and an array of two: field 2 keeps its
        // initial value, then field 3 fails with "invalid length 3".
        for (std::size_t i = 0; i < N; ++i) {
            if (elements.has_next()) {
                Head element;
                if (!elements.read(r, element) || !read_field(r, element, out, i)) return false;
            } else if ((defaulted >> i & 1u) == 0) {
                return r.fail(wire::DecodeErrorKind::InvalidLength,
                              "invalid length " + std::to_string(i) + ", expected " + too_short_text(info, N));
            }
        }
        // Elements beyond the last field are an error, whereas unknown keys in the map form are
        // skipped.
        if (elements.has_next()) return r.fail_length_mismatch(N);
        elements.close(r);
        return true;
    }
    case Family::Map: {
        if (!r.enter()) return false;
        // Tracks fields by index, so a field given once by name and once by number counts as a
        // duplicate.
        std::array<bool, N> seen{};
        for (std::uint32_t entry = 0; entry < h.length; ++entry) {
            Head key;
            if (!r.read_head(key)) return false;
            // N stands for "no such field" until a key matches.
            std::size_t field = N;
            switch (key.family) {
            case Family::Str:
            case Family::Bin: {
                std::string_view bytes;
                // Key bytes are not checked for UTF-8: a name that matches nothing is just an
                // unknown key, whatever its bytes are.
                if (!r.read_payload(key.length, bytes)) return false;
                for (std::size_t i = 0; i < N; ++i) {
                    if (names[i] == bytes) {
                        field = i;
                        break;
                    }
                }
                break;
            }
            case Family::UInt:
                // A number of N or more is treated as an unknown key and skipped, unlike a variant
                // index out of range, which is refused.
                if (key.uint < N) field = static_cast<std::size_t>(key.uint);
                break;
            default: return r.fail_unexpected(key, "field identifier");
            }
            if (field == N) {
                // The value of an unknown key must still be consumed, nested contents included, or
                // the next read would take it for a key.
                if (!r.skip_value()) return false;
                continue;
            }
            // Checked before the value is read, so the duplicate is reported even when its second
            // value is malformed.
            if (seen[field]) {
                return r.fail(wire::DecodeErrorKind::DuplicateField, "duplicate field `" + std::string(names[field]) + "`");
            }
            seen[field] = true;
            Head value;
            if (!r.read_head_lazy(value) || !read_field(r, value, out, field)) return false;
        }
        r.leave();
        // Runs after all entries, since a map may give its fields in any order. When several are
        // missing, the one with the lowest index is named.
        for (std::size_t i = 0; i < N; ++i) {
            if (!seen[i] && (defaulted >> i & 1u) == 0) {
                return r.fail(wire::DecodeErrorKind::MissingField, "missing field `" + std::string(names[i]) + "`");
            }
        }
        return true;
    }
    default: return r.fail_unexpected(h, expected_text(info));
    }
}

template <class T>
    requires is_record<T>
bool read_value(Reader& r, Head& h, T& out) {
    return read_record(r, h, out, RecordInfo{"struct ", client_msg::RecordName<T>::value});
}

template <class T>
    requires is_record<T>
bool read_value(Reader& r, Head& h, std::optional<T>& out) {
    // Nil has no length bytes, so a lazy head already shows it for certain and needs no
    // completion.
    if (h.family == Family::Nil) {
        out.reset();
        return true;
    }
    // The record is filled separately and moved in only when complete, so a failure leaves `out`
    // as it was.
    T record{};
    if (!read_value(r, h, record)) return false;
    out = std::move(record);
    return true;
}

// ---- The envelope ------------------------------------------------------------------------------------

using Value = ClientMessage::Value;
constexpr std::size_t kVariants = std::variant_size_v<Value>;

// A variant without fields has no body on the wire: it is sent as its bare identifier or as a map
// to nil.
template <std::size_t I>
constexpr bool is_unit_variant = field_count<std::variant_alternative_t<I, Value>> == 0;

// The same property as a table, for an index known only at run time.
constexpr auto kUnitVariants = [] {
    std::array<bool, kVariants> unit{};
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<kVariants>>([&](auto I) { unit[I] = is_unit_variant<I>; });
    return unit;
}();

// Only for variants with fields: for a unit variant it would return false with no error kept, so
// decode_into checks kUnitVariants first. Names and alternatives share the index, so
// ClientMessage::kNames must follow the order of Value.
bool read_body(Reader& r, std::size_t index, ClientMessage& out) {
    bool ok = false;
    boost::mp11::mp_with_index<kVariants>(index, [&](auto I) {
        if constexpr (!is_unit_variant<I>) {
            using T = std::variant_alternative_t<I, Value>;
            T body{};
            Head h;
            ok = r.read_head_lazy(h) &&
                 read_record(r, h, body, RecordInfo{"struct variant ClientMessage::", ClientMessage::kNames[I]});
            // The message changes only once the whole body is read; until then `out` keeps its
            // earlier alternative.
            if (ok) out.value.template emplace<I>(std::move(body));
        }
    });
    return ok;
}

// The counterpart of read_body: it does nothing when the variant has fields.
void set_unit(std::size_t index, ClientMessage& out) {
    boost::mp11::mp_with_index<kVariants>(index, [&](auto I) {
        if constexpr (is_unit_variant<I>) out.value.template emplace<I>();
    });
}

bool decode_into(Reader& r, ClientMessage& out) {
    Head h;
    if (!r.read_head(h)) return false;
    if (h.family == Family::Map) {
        // The envelope map names exactly one variant, so an empty map is refused as well. It is
        // not entered, so the body starts with the full depth budget.
        if (h.length != 1) return r.fail_length_mismatch(h.length);
        Head key;
        if (!r.read_head(key)) return false;
        const int index = read_identifier(r, key, ClientMessage::kNames);
        if (index < 0) return false;
        const auto i = static_cast<std::size_t>(index);
        if (!kUnitVariants[i]) return read_body(r, i, out);
        std::uint8_t marker = 0;
        if (!r.read_marker(marker)) return false;
        if (marker != 0xc0) return r.fail_wrong_marker(marker);
        set_unit(i, out);
        return true;
    }
    const int index = read_identifier(r, h, ClientMessage::kNames);
    if (index < 0) return false;
    const auto i = static_cast<std::size_t>(index);
    // A bare identifier can't carry fields, so it is refused even when each field of the record
    // has a default; an empty map or array as the body serves that case.
    if (!kUnitVariants[i]) return r.fail_invalid_type("unit variant", "struct variant");
    set_unit(i, out);
    return true;
}

}  // namespace

// The texts in the returned message are copies, so the payload may be released after the call.
Result<ClientMessage, DecodeError> decode_client_message(std::span<const std::uint8_t> payload) {
    Reader reader(payload);
    ClientMessage message;
    if (!decode_into(reader, message)) return Err{reader.take_error()};
    return message;
}

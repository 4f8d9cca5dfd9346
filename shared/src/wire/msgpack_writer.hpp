#pragma once
// MessagePack writer: appends values to one byte buffer, always in the smallest form that holds
// them (integers, string/array/map headers), floats always as float 64, text always as str.
//
// `wire::write(writer, value)` is generic over the value's type:
//   bool, integers, double          -> bool, smallest int form (non-negative signed values in the
//                                      unsigned forms), float 64
//   std::string / string_view       -> str
//   std::optional<T>                -> nil when empty, else the value itself
//   std::vector / std::array / ...  -> array of the elements
//   std::pair / std::tuple          -> array of the members
//   maps (key_type + mapped_type)   -> map, entries in iteration order
//   described enum                  -> the enumerator's name as str
//   described struct                -> array of its fields in declaration order (an empty struct,
//                                      a marker, is the empty array 0x90)
//   EntityType                      -> its definition id as a plain str
//   std::variant                    -> by the alternative's `variant_name`: an alternative without
//                                      described fields as the bare name; one marked
//                                      `static constexpr bool newtype = true` (one field) as a
//                                      one-entry map from the name to that field's value; any
//                                      other as a one-entry map from the name to the array of its
//                                      fields
//   a type with a `variant_type` member alias and a `value` member of that type: as its variant
//   a type with an ADL-visible `wire_write(wire::MsgpackWriter&, const T&)`: that function
//                                      (for the few forms that differ from the rules above)
//
// The only failures are the buffer failing to grow (std::bad_alloc) and a length beyond the
// 32-bit headers (wire::EncodeError); both are exceptions, caught by the message encoder.

#include <boost/describe/enum.hpp>
#include <boost/describe/enum_to_string.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "entity_types.hpp"
#include "type_shapes.hpp"

namespace wire {

// A value that has no MessagePack form (a length beyond 4,294,967,295).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes into `out` after what it already holds. While the writer works, `out` may hold spare
// bytes past the written ones; `finish()` (or the destructor) trims them, so read `out` only after
// either. Also after an exception the destructor leaves exactly the bytes written so far.
//
// One writer for all the values appended to a buffer claims its room in steps of a few lines; a
// writer per value would claim (and trim) afresh each time. A writer may be moved (while nothing else
// writes to its buffer): the moved-from one is left with no buffer and must not write.
class MsgpackWriter {
public:
    explicit MsgpackWriter(std::vector<std::uint8_t>& out) : out_(&out), start_(out.size()), used_(out.size()) {}
    // Writes `out` afresh from its start, what it holds being room to write over rather than bytes to
    // keep: a buffer written again and again (an area's update, tick after tick) is then neither
    // cleared nor value-initialised again, only grown where a write goes past its old end.
    struct WriteOver {};
    MsgpackWriter(std::vector<std::uint8_t>& out, WriteOver) : out_(&out), start_(0), used_(0) {}
    ~MsgpackWriter() { finish(); }
    MsgpackWriter(MsgpackWriter&& other) noexcept
        : out_(std::exchange(other.out_, nullptr)), start_(other.start_), used_(other.used_) {}
    MsgpackWriter(const MsgpackWriter&) = delete;
    MsgpackWriter& operator=(const MsgpackWriter&) = delete;

    // Trims the buffer to the bytes written; writing may go on afterwards.
    void finish() {
        if (out_ != nullptr) out_->resize(used_);
    }
    // Bytes in the buffer so far, including what it held before.
    std::size_t size() const { return used_; }

    // Appends bytes encoded earlier, as they are; they must not lie in this writer's own buffer.
    void raw(std::span<const std::uint8_t> bytes) {
        if (!bytes.empty()) std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    }
    // The bytes written from `from` (a size() read earlier) up to now; valid until the next write.
    std::span<const std::uint8_t> written_since(std::size_t from) const {
        return {out_->data() + from, used_ - from};
    }

    void nil() { put1(0xc0); }
    void boolean(bool v) { put1(v ? 0xc3 : 0xc2); }

    void uint(std::uint64_t v) { advance(put_uint(claim(9), v)); }
    void sint(std::int64_t v) { advance(put_sint(claim(9), v)); }

    void f64(double v) { put_be(0xcb, std::bit_cast<std::uint64_t>(v)); }

    void str(std::string_view s) {
        const std::size_t n = s.size();
        if (n <= 31) {
            std::uint8_t* p = room(1 + n);
            p[0] = static_cast<std::uint8_t>(0xa0 | n);
            if (n) std::memcpy(p + 1, s.data(), n);
            return;
        }
        if (n <= 0xff) {
            put_be(0xd9, static_cast<std::uint8_t>(n));
        } else if (n <= 0xffff) {
            put_be(0xda, static_cast<std::uint16_t>(n));
        } else {
            put_be(0xdb, checked_length(n, "string"));
        }
        std::memcpy(room(n), s.data(), n);
    }

    void array_header(std::size_t n) {
        if (n <= 15) {
            put1(static_cast<std::uint8_t>(0x90 | n));
        } else if (n <= 0xffff) {
            put_be(0xdc, static_cast<std::uint16_t>(n));
        } else {
            put_be(0xdd, checked_length(n, "array"));
        }
    }

    void map_header(std::size_t n) {
        if (n <= 15) {
            put1(static_cast<std::uint8_t>(0x80 | n));
        } else if (n <= 0xffff) {
            put_be(0xde, static_cast<std::uint16_t>(n));
        } else {
            put_be(0xdf, checked_length(n, "map"));
        }
    }

    // Claims room for `n` more bytes at once, for a writer that knows about how much it will write
    // (the size of the same message last time): one claim instead of many growing ones. Writing
    // past it grows as usual; finish() trims what is left.
    void reserve(std::size_t n) {
        if (out_->size() - used_ < n) grow_to(n);
    }

    // For an encoder that knows a bound of what it writes: room for at most `n` bytes, written
    // through the pointer given, then advance(end) with where they stop. Nothing else may be
    // written in between.
    std::uint8_t* claim(std::size_t n) {
        if (out_->size() - used_ < n) grow(n);
        return out_->data() + used_;
    }
    void advance(const std::uint8_t* end) { used_ = static_cast<std::size_t>(end - out_->data()); }

    // An integer in its smallest form at p (at most 9 bytes); gives the end of what it wrote.
    static std::uint8_t* put_uint(std::uint8_t* p, std::uint64_t v) {
        if (v < 0x80) {
            *p = static_cast<std::uint8_t>(v);
            return p + 1;
        }
        if (v <= 0xff) return put_be(p, 0xcc, static_cast<std::uint8_t>(v));
        if (v <= 0xffff) return put_be(p, 0xcd, static_cast<std::uint16_t>(v));
        if (v <= 0xffffffffu) return put_be(p, 0xce, static_cast<std::uint32_t>(v));
        return put_be(p, 0xcf, v);
    }
    static std::uint8_t* put_sint(std::uint8_t* p, std::int64_t v) {
        if (v >= 0) return put_uint(p, static_cast<std::uint64_t>(v));
        if (v >= -32) {
            *p = static_cast<std::uint8_t>(v);
            return p + 1;
        }
        if (v >= -128) return put_be(p, 0xd0, static_cast<std::uint8_t>(v));
        if (v >= -32768) return put_be(p, 0xd1, static_cast<std::uint16_t>(v));
        if (v >= -2147483648LL) return put_be(p, 0xd2, static_cast<std::uint32_t>(v));
        return put_be(p, 0xd3, static_cast<std::uint64_t>(v));
    }

private:
    // The length itself when it fits a 32-bit header; otherwise throws EncodeError.
    static std::uint32_t checked_length(std::size_t n, const char* what);
    // Makes the buffer hold at least `n` more bytes. The room claimed grows with what this writer
    // has written, up to a few lines, and a reallocation at least doubles the buffer, so growth is
    // amortised both for one large value and for many writers appending in turn to one buffer.
    void grow(std::size_t n);
    // Makes the buffer hold exactly `n` more bytes than are written (at least doubling its capacity
    // when it must move).
    void grow_to(std::size_t n);
    // Resizes the buffer to `target` bytes, at least doubling its capacity when it must move.
    void resize_to(std::size_t target);

    // Claims the next `n` bytes of the buffer and returns where they start.
    std::uint8_t* room(std::size_t n) {
        if (out_->size() - used_ < n) grow(n);
        std::uint8_t* p = out_->data() + used_;
        used_ += n;
        return p;
    }

    void put1(std::uint8_t b) { *room(1) = b; }

    template <class U>
    static std::uint8_t* put_be(std::uint8_t* p, std::uint8_t marker, U v) {
        p[0] = marker;
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            p[1 + i] = static_cast<std::uint8_t>(v >> (8 * (sizeof(U) - 1 - i)));
        }
        return p + 1 + sizeof(U);
    }
    template <class U>
    void put_be(std::uint8_t marker, U v) {
        put_be(room(1 + sizeof(U)), marker, v);
    }

    std::vector<std::uint8_t>* out_;  // null once moved from
    std::size_t start_;  // where this writer's bytes begin
    std::size_t used_;
};

template <class T>
void write(MsgpackWriter& w, const T& value);

// A value that may be absent, held elsewhere: nil when `value` is null, else the value itself (the
// form of std::optional, for a view written straight from where the values live).
template <class T>
void write_optional(MsgpackWriter& w, const T* value);

namespace detail {

template <class T>
concept HasCustomWrite = requires(MsgpackWriter& w, const T& v) { wire_write(w, v); };

// A list of pairs of integers (a path's steps): written with one claim of room for the whole list.
template <class T>
struct is_int_pair : std::false_type {};
template <std::integral A, std::integral B>
    requires(!std::is_same_v<A, bool> && !std::is_same_v<B, bool>)
struct is_int_pair<std::pair<A, B>> : std::true_type {};
template <class T>
concept IntPairList = std::ranges::sized_range<T> && std::ranges::contiguous_range<T> &&
                      is_int_pair<std::ranges::range_value_t<T>>::value;

template <std::integral I>
std::uint8_t* put_int(std::uint8_t* p, I v) {
    if constexpr (std::is_signed_v<I>) {
        return MsgpackWriter::put_sint(p, v);
    } else {
        return MsgpackWriter::put_uint(p, v);
    }
}

template <IntPairList T>
void write_int_pairs(MsgpackWriter& w, const T& pairs) {
    using Pair = std::ranges::range_value_t<T>;
    // The fixarray header of a pair, then each integer in at most one byte more than its size.
    constexpr std::size_t kPairBound = 1 + (1 + sizeof(typename Pair::first_type)) + (1 + sizeof(typename Pair::second_type));
    const std::size_t n = std::ranges::size(pairs);
    w.array_header(n);
    if (n == 0) return;
    if (n > (std::size_t(-1) >> 1) / kPairBound) throw std::bad_alloc();
    std::uint8_t* p = w.claim(n * kPairBound);
    for (const Pair& pair : pairs) {
        *p++ = 0x92;
        p = put_int(p, pair.first);
        p = put_int(p, pair.second);
    }
    w.advance(p);
}

template <class T>
concept Newtype = requires {
    requires T::newtype;
};

template <class T>
constexpr std::size_t field_count() {
    using members = boost::describe::describe_members<T, boost::describe::mod_public>;
    return boost::mp11::mp_size<members>::value;
}

template <class T>
void write_fields(MsgpackWriter& w, const T& value) {
    using members = boost::describe::describe_members<T, boost::describe::mod_public>;
    boost::mp11::mp_for_each<members>([&](auto d) { wire::write(w, value.*d.pointer); });
}

template <class T>
void write_record(MsgpackWriter& w, const T& value) {
    w.array_header(field_count<T>());
    write_fields(w, value);
}

template <class E>
std::string_view enum_name(E value) {
    std::string_view name;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
        if (d.value == value) name = d.name;
    });
    return name;
}

template <class A>
void write_alternative(MsgpackWriter& w, const A& alt) {
    constexpr std::string_view name = A::variant_name;
    if constexpr (field_count<A>() == 0) {
        w.str(name);
    } else if constexpr (Newtype<A>) {
        static_assert(field_count<A>() == 1, "a newtype variant wraps exactly one field");
        w.map_header(1);
        w.str(name);
        write_fields(w, alt);
    } else {
        w.map_header(1);
        w.str(name);
        write_record(w, alt);
    }
}

}  // namespace detail

template <class T>
void write(MsgpackWriter& w, const T& value) {
    if constexpr (detail::HasCustomWrite<T>) {
        wire_write(w, value);
    } else if constexpr (std::is_same_v<T, EntityType>) {
        w.str(value.id);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(value);
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(boost::describe::has_describe_enumerators<T>::value,
                      "an enumeration on the wire needs BOOST_DESCRIBE_ENUM");
        const std::string_view name = detail::enum_name(value);
        if (name.empty()) {
            throw EncodeError("enumeration value " +
                              std::to_string(static_cast<long long>(static_cast<std::underlying_type_t<T>>(value))) +
                              " has no name");
        }
        w.str(name);
    } else if constexpr (std::unsigned_integral<T>) {
        w.uint(value);
    } else if constexpr (std::signed_integral<T>) {
        w.sint(value);
    } else if constexpr (std::floating_point<T>) {
        w.f64(static_cast<double>(value));
    } else if constexpr (shapes::StringLike<T>) {
        w.str(std::string_view(value));
    } else if constexpr (shapes::is_optional<T>::value) {
        wire::write_optional(w, value ? &*value : nullptr);
    } else if constexpr (shapes::is_variant<T>::value) {
        std::visit([&](const auto& alt) { detail::write_alternative(w, alt); }, value);
    } else if constexpr (shapes::TaggedUnion<T>) {
        wire::write(w, value.value);
    } else if constexpr (shapes::is_tuple_like<T>::value) {
        w.array_header(std::tuple_size_v<T>);
        std::apply([&](const auto&... m) { (wire::write(w, m), ...); }, value);
    } else if constexpr (shapes::MapLike<T>) {
        w.map_header(value.size());
        for (const auto& [k, v] : value) {
            wire::write(w, k);
            wire::write(w, v);
        }
    } else if constexpr (detail::IntPairList<T>) {
        detail::write_int_pairs(w, value);
    } else if constexpr (shapes::ListLike<T>) {
        w.array_header(std::ranges::size(value));
        for (const auto& element : value) wire::write(w, element);
    } else {
        static_assert(boost::describe::has_describe_members<T>::value,
                      "a record on the wire needs BOOST_DESCRIBE_STRUCT");
        detail::write_record(w, value);
    }
}

template <class T>
void write_optional(MsgpackWriter& w, const T* value) {
    if (value) {
        wire::write(w, *value);
    } else {
        w.nil();
    }
}

}  // namespace wire

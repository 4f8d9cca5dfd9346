#pragma once
// Typed JSON forms, generic over the Boost.Describe descriptions of the records, for save files.
//
// `json::write<S>(writer, value)` and `json::read<S>(reader, value)` walk a value by its type:
//   bool                         true / false                         "a boolean"
//   integers                     decimal; the reader takes an integer within the width ("u32", "i32", ...)
//   double                       the float form; the reader takes any number               "f64"
//   std::string, EntityType      a string                                                  "a string"
//   std::optional (or a type that behaves like it)   null when absent
//   described enum               the value's name; also read as {"Name": null}
//   std::variant of alternatives with `variant_name` (components/enums.hpp):
//                                unit: "Name"; newtype: {"Name": value}; otherwise {"Name": {fields}}
//   std::pair, std::tuple        [a, b, ...]                                   "a tuple of size N"
//   maps with string keys        {"key": value, ...}; a repeated key keeps its last value      "a map"
//   lists                        [elements]                                                "a sequence"
//   described struct             {"field": value, ...} in field order; read from an object (keys in
//                                any order, unknown keys read over) or from an array of the fields
//                                in order                                          "struct Name"
//   a struct without fields      null                                          "unit struct Name"
//   a "tuple record" (a type with `describe_as` naming a described record and a std::tuple `fields`
//                                of that record's fields): as that record, named `record_name`.
// Unordered containers are written in the order of their sorted elements, so the text never depends
// on hashing.
//
// The schema S says what differs per record: `json::Rules<S, T>` (see RecordRules) may name fields that
// take a value when they are missing, extra keys for a field, an initial value, and whether absent
// optional fields are left out. Every schema keeps its rules beside its own definition, so that each
// use of S sees all of them.
//
// Error texts are those of serde-style readers: "missing field `x`", "duplicate field `x`",
// "invalid length 1, expected struct Position with 3 elements", "unknown variant `w`, expected one of
// `A`, `B`, `C`", with the position appended by the reader.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include "components/enums.hpp"
#include "entity_types.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "result.hpp"
#include "text_escape.hpp"
#include "type_name.hpp"
#include "type_shapes.hpp"

namespace json {

// ---- Names -------------------------------------------------------------------------------------------

using ::type_name;

// ---- What a schema says about one record ---------------------------------------------------------

// Another key under which a record's field may be read (never written).
struct Alias {
    std::string_view key;
    std::size_t field = 0;
};

// The rules of a record that has nothing particular. A specialization of `Rules<S, T>` derives from
// it and overrides what differs:
//   defaulted     bit i set: field i may be missing, from an object or from the end of an array, and
//                 then keeps its initial value
//   omit_absent   the writer leaves out the keys of absent optional fields
//   aliases       extra keys naming a field; meeting a field under two of its keys is a duplicate
//   initial()     (optional) the value reading starts from, when it is not T{}
//   subject(v)    (optional) what the writer reports non-finite floats inside this record under
template <class T>
struct RecordRules {
    static constexpr std::uint64_t defaulted = 0;
    static constexpr bool omit_absent = false;
    static constexpr std::array<Alias, 0> aliases{};
};

template <class Schema, class T>
struct Rules : RecordRules<T> {};

// The name of a variant type whose alternatives carry fields, for "struct variant Family::Name" in error
// texts. Specialized beside the variant type.
template <class V>
inline constexpr std::string_view variant_family{};

// ---- Kinds of types --------------------------------------------------------------------------------

// std::optional, or any type that holds one value or none the same way.
template <class T>
concept Optional = requires(T& t, const T& c) {
    typename T::value_type;
    { c.has_value() } -> std::same_as<bool>;
    { *c } -> std::convertible_to<const typename T::value_type&>;
    { t.emplace() } -> std::same_as<typename T::value_type&>;
    t.reset();
};

template <class T>
concept TupleRecord = requires(const T& t) {
    typename T::describe_as;
    t.fields;
    T::record_name;
};

namespace detail {

template <class T>
concept Unordered = requires { typename T::hasher; };

template <class T>
struct DescribedAs {
    using type = T;
};
template <TupleRecord T>
struct DescribedAs<T> {
    using type = typename T::describe_as;
};

}  // namespace detail

// The fields of a record: those of its bases first, then its own.
template <class T>
using Members = boost::describe::describe_members<typename detail::DescribedAs<T>::type,
                                                  boost::describe::mod_public | boost::describe::mod_inherited>;

template <class T>
concept Record = !std::is_enum_v<T> && (TupleRecord<T> || boost::describe::has_describe_members<T>::value);

template <class T>
inline constexpr std::size_t field_count = boost::mp11::mp_size<Members<T>>::value;

template <class T>
concept UnitRecord = Record<T> && field_count<T> == 0;

template <class T>
inline constexpr auto field_names = [] {
    std::array<std::string_view, field_count<T>> names{};
    std::size_t i = 0;
    boost::mp11::mp_for_each<Members<T>>([&](auto d) { names[i++] = d.name; });
    return names;
}();

// Field I of a record, as a reference (const when the record is).
template <std::size_t I, class T>
constexpr decltype(auto) field(T& value) {
    using Plain = std::remove_const_t<T>;
    if constexpr (TupleRecord<Plain>) {
        return (std::get<I>(value.fields));
    } else {
        return (value.*boost::mp11::mp_at_c<Members<Plain>, I>::pointer);
    }
}

template <class T, std::size_t I>
using field_type = std::remove_cvref_t<decltype(field<I>(std::declval<T&>()))>;

template <class T>
constexpr std::string_view record_name() {
    if constexpr (TupleRecord<T>) {
        return T::record_name;
    } else {
        return type_name<T>();
    }
}

namespace detail {

// Concatenated compile-time texts, one view per part: "\"x\":" for each field key, "\"Grass\"" for each
// enumerator.
template <std::size_t N, std::size_t Chars>
struct Texts {
    std::array<char, Chars> chars{};
    std::array<std::size_t, N + 1> offsets{};

    constexpr std::string_view operator[](std::size_t i) const {
        return std::string_view(chars.data() + offsets[i], offsets[i + 1] - offsets[i]);
    }
};

template <std::size_t N>
constexpr std::size_t texts_size(const std::array<std::string_view, N>& names, std::size_t extra) {
    std::size_t total = 0;
    for (std::string_view name : names) total += name.size() + extra;
    return total == 0 ? 1 : total;
}

template <std::size_t N, std::size_t Chars>
constexpr Texts<N, Chars> make_texts(const std::array<std::string_view, N>& names, std::string_view before,
                                     std::string_view after) {
    Texts<N, Chars> t;
    std::size_t k = 0;
    for (std::size_t i = 0; i < N; ++i) {
        t.offsets[i] = k;
        for (char c : before) t.chars[k++] = c;
        for (char c : names[i]) t.chars[k++] = c;
        for (char c : after) t.chars[k++] = c;
    }
    t.offsets[N] = k;
    return t;
}

template <class T>
inline constexpr auto key_texts =
    make_texts<field_count<T>, texts_size(field_names<T>, 3)>(field_names<T>, "\"", "\":");

template <class E>
struct EnumTable {
    using D = boost::describe::describe_enumerators<E>;
    static constexpr std::size_t N = boost::mp11::mp_size<D>::value;
    static constexpr auto names = [] {
        std::array<std::string_view, N> out{};
        std::size_t i = 0;
        boost::mp11::mp_for_each<D>([&](auto d) { out[i++] = d.name; });
        return out;
    }();
    static constexpr auto values = [] {
        std::array<E, N> out{};
        std::size_t i = 0;
        boost::mp11::mp_for_each<D>([&](auto d) { out[i++] = d.value; });
        return out;
    }();
    // Whether the value's number is its index, so that writing needs no search.
    static constexpr bool dense = [] {
        for (std::size_t i = 0; i < N; ++i) {
            if (static_cast<std::size_t>(values[i]) != i) return false;
        }
        return true;
    }();
    static constexpr auto quoted = make_texts<N, texts_size(names, 2)>(names, "\"", "\"");
};

enum class AltKind : std::uint8_t { Unit, Newtype, Struct };

template <class V>
struct VariantTable;
template <class... A>
struct VariantTable<std::variant<A...>> {
    static constexpr std::size_t N = sizeof...(A);
    static constexpr std::array<std::string_view, N> names{A::variant_name...};
    static constexpr std::array<AltKind, N> kinds{(field_count<A> == 0         ? AltKind::Unit
                                                   : is_newtype_variant<A>() ? AltKind::Newtype
                                                                             : AltKind::Struct)...};
};

template <class Int>
constexpr std::string_view int_name() {
    constexpr bool s = std::is_signed_v<Int>;
    switch (sizeof(Int)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
    }
}

// "struct Position", "struct variant SavedTask::Wait": how the messages name a record.
struct Label {
    std::string_view kind;
    std::string_view name;
    std::string_view variant;  // empty for a plain record

    std::string text() const {
        std::string out(kind);
        out += name;
        if (!variant.empty()) {
            out += "::";
            out += variant;
        }
        return out;
    }
    std::string with_count(std::size_t fields) const {
        return text() + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
    }
};

template <class T>
constexpr Label record_label() {
    return Label{"struct ", record_name<T>(), {}};
}

template <class S, class T>
constexpr std::uint64_t defaulted_fields() {
    static_assert(field_count<T> <= 64, "a record of more than 64 fields needs a wider mask");
    return Rules<S, T>::defaulted;
}

// Fields that an object must name: neither defaulted nor optional.
template <class S, class T>
constexpr std::uint64_t required_in_object() {
    std::uint64_t mask = 0;
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<field_count<T>>>([&](auto I) {
        if (!Optional<field_type<T, I>>) mask |= std::uint64_t{1} << I;
    });
    return mask & ~defaulted_fields<S, T>();
}

}  // namespace detail

// ---- Writing -----------------------------------------------------------------------------------------

template <class S, class T>
void write(Writer& w, const T& value);

namespace detail {

template <class S, class T>
void write_fields_object(Writer& w, const T& value) {
    using R = Rules<S, T>;
    bool first = true;
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<field_count<T>>>([&](auto I) {
        const auto& f = field<I>(value);
        if constexpr (R::omit_absent && Optional<std::remove_cvref_t<decltype(f)>>) {
            if (!f) return;
        }
        w.raw(first ? '{' : ',');
        first = false;
        w.raw(key_texts<T>[I]);
        w.enter_field(field_names<T>[I]);
        json::write<S>(w, f);
        w.leave_field();
    });
    if (first) w.raw('{');
    w.raw('}');
}

template <class S, class T>
void write_record(Writer& w, const T& value) {
    if constexpr (field_count<T> == 0) {
        w.null();
    } else if constexpr (requires { Rules<S, T>::subject(value); }) {
        const Writer::Subject outer = w.enter_subject(Rules<S, T>::subject(value));
        write_fields_object<S>(w, value);
        w.leave_subject(outer);
    } else {
        write_fields_object<S>(w, value);
    }
}

template <class E>
void write_enum(Writer& w, E value) {
    using Table = EnumTable<E>;
    std::size_t index = Table::N;
    if constexpr (Table::dense) {
        index = static_cast<std::size_t>(value);
    } else {
        for (std::size_t i = 0; i < Table::N; ++i) {
            if (Table::values[i] == value) index = i;
        }
    }
    // A value outside the enumeration cannot be read back under any name; it is written as the first one.
    w.raw(Table::quoted[index < Table::N ? index : 0]);
}

template <class S, class A>
void write_alternative(Writer& w, const A& alt) {
    if constexpr (field_count<A> == 0) {
        w.string(A::variant_name);
    } else {
        w.raw('{');
        w.string(A::variant_name);
        w.raw(':');
        if constexpr (is_newtype_variant<A>()) {
            static_assert(field_count<A> == 1, "a newtype variant wraps exactly one field");
            json::write<S>(w, field<0>(alt));
        } else {
            write_record<S>(w, alt);
        }
        w.raw('}');
    }
}

// The elements of an unordered container, sorted.
template <class C>
std::vector<const typename C::value_type*> sorted_elements(const C& c) {
    std::vector<const typename C::value_type*> out;
    out.reserve(c.size());
    for (const auto& e : c) out.push_back(&e);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return *a < *b; });
    return out;
}

template <class S, class M>
void write_entry(Writer& w, const typename M::value_type& entry, bool first) {
    if (!first) w.raw(',');
    if constexpr (std::is_same_v<typename M::key_type, EntityType>) {
        w.string(entry.first.id);
    } else {
        w.string(entry.first);
    }
    w.raw(':');
    json::write<S>(w, entry.second);
}

}  // namespace detail

template <class S, class T>
void write(Writer& w, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(value);
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(DescribedEnum<T>, "an enumeration in a save needs BOOST_DESCRIBE_ENUM");
        detail::write_enum(w, value);
    } else if constexpr (std::unsigned_integral<T>) {
        w.uint(value);
    } else if constexpr (std::signed_integral<T>) {
        w.sint(value);
    } else if constexpr (std::floating_point<T>) {
        w.f64(static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        w.string(std::string_view(value));
    } else if constexpr (std::is_same_v<T, EntityType>) {
        w.string(value.id);
    } else if constexpr (Optional<T>) {
        if (value) {
            json::write<S>(w, *value);
        } else {
            w.null();
        }
    } else if constexpr (shapes::is_variant<T>::value) {
        std::visit([&](const auto& alt) { detail::write_alternative<S>(w, alt); }, value);
    } else if constexpr (shapes::is_tuple_like<T>::value) {
        w.raw('[');
        std::apply(
            [&](const auto&... m) {
                bool first = true;
                ((first ? void(first = false) : w.raw(','), json::write<S>(w, m)), ...);
            },
            value);
        w.raw(']');
    } else if constexpr (shapes::MapLike<T>) {
        static_assert(std::is_same_v<typename T::key_type, std::string> ||
                          std::is_same_v<typename T::key_type, EntityType>,
                      "a map in a save has string keys");
        w.raw('{');
        bool first = true;
        if constexpr (detail::Unordered<T>) {
            for (const auto* entry : detail::sorted_elements(value)) {
                detail::write_entry<S, T>(w, *entry, first);
                first = false;
            }
        } else {
            for (const auto& entry : value) {
                detail::write_entry<S, T>(w, entry, first);
                first = false;
            }
        }
        w.raw('}');
    } else if constexpr (shapes::ListLike<T>) {
        w.raw('[');
        bool first = true;
        const auto element = [&](const auto& e) {
            if (!first) w.raw(',');
            first = false;
            json::write<S>(w, e);
        };
        if constexpr (detail::Unordered<T>) {
            for (const auto* e : detail::sorted_elements(value)) element(*e);
        } else {
            for (const auto& e : value) element(e);
        }
        w.raw(']');
    } else {
        static_assert(Record<T>, "a record in a save needs BOOST_DESCRIBE_STRUCT");
        detail::write_record<S>(w, value);
    }
}

// ---- Reading -----------------------------------------------------------------------------------------

template <class S, class T>
bool read(Reader& r, T& out);

namespace detail {

inline bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

template <class Int>
bool read_integer(Reader& r, Int& out) {
    constexpr std::string_view expected = int_name<Int>();
    if (!is_number_start(r.peek())) return r.fail_invalid_type(expected);
    const char* at = r.here();
    Number n;
    if (!r.read_number(n)) return false;
    using Limits = std::numeric_limits<Int>;
    switch (n.kind) {
    case Number::Kind::Unsigned:
        if (n.u <= static_cast<std::uint64_t>(Limits::max())) {
            out = static_cast<Int>(n.u);
            return true;
        }
        break;
    case Number::Kind::Negative:
        if constexpr (std::is_signed_v<Int>) {
            if (n.i >= static_cast<std::int64_t>(Limits::min())) {
                out = static_cast<Int>(n.i);
                return true;
            }
        }
        break;
    case Number::Kind::Huge: break;
    case Number::Kind::Float: return r.fail_type_at(at, Reader::describe(n), expected);
    }
    return r.fail_value_at(at, Reader::describe(n), expected);
}

inline bool read_float(Reader& r, double& out) {
    if (!is_number_start(r.peek())) return r.fail_invalid_type("f64");
    const char* at = r.here();
    Number n;
    if (!r.read_number(n)) return false;
    switch (n.kind) {
    case Number::Kind::Unsigned: out = n.negative_zero ? -0.0 : static_cast<double>(n.u); break;
    case Number::Kind::Negative: out = static_cast<double>(n.i); break;
    case Number::Kind::Huge:
        if (!n.in_range) return r.fail_at(at, "number out of range");
        out = n.f;
        break;
    case Number::Kind::Float: out = n.f; break;
    }
    return true;
}

inline bool read_string(Reader& r, std::string& out) {
    if (r.peek() != '"') return r.fail_invalid_type("a string");
    std::string_view text;
    if (!r.read_str(text)) return false;
    out.assign(text);
    return true;
}

bool fail_unknown_variant(Reader& r, const char* at, std::string_view found, const std::string_view* names,
                          std::size_t count);

// The name of a value of a sum type (an enumeration or a variant), as a bare string or as the key of a
// one-entry object; sets `index`. In the object form a unit value must be null, and `content(index)`
// reads the content of the others; the object must close after it.
template <std::size_t N, class Content>
bool read_sum(Reader& r, const std::array<std::string_view, N>& names, const std::array<AltKind, N>& kinds,
              std::size_t& index, Content&& content) {
    const auto find = [&](std::string_view name) {
        for (index = 0; index < N; ++index) {
            if (names[index] == name) return true;
        }
        return false;
    };
    const int c = r.peek();
    if (c == '"') {
        const char* at = r.here();
        std::string_view name;
        if (!r.read_str(name)) return false;
        if (!find(name)) return fail_unknown_variant(r, at, name, names.data(), N);
        switch (kinds[index]) {
        case AltKind::Unit: return true;
        case AltKind::Newtype: return r.fail_type_at(at, "unit variant", "newtype variant");
        case AltKind::Struct: return r.fail_type_at(at, "unit variant", "struct variant");
        }
        return false;
    }
    if (c != '{') {
        if (c == Reader::kEnd) return r.fail("EOF while parsing a value");
        return r.fail("expected value");
    }
    if (!r.open()) return false;
    if (r.peek() != '"') return r.fail_invalid_type("variant identifier");
    const char* at = r.here();
    std::string_view name;
    if (!r.read_str(name)) return false;
    if (!find(name)) return fail_unknown_variant(r, at, name, names.data(), N);
    if (!r.expect_colon()) return false;
    if (kinds[index] == AltKind::Unit) {
        if (r.peek() != 'n') return r.fail_invalid_type("unit");
        if (!r.read_word("null")) return false;
    } else if (!content(index)) {
        return false;
    }
    const int end = r.peek();
    if (end == '}') {
        r.close();
        return true;
    }
    if (end == Reader::kEnd) return r.fail("EOF while parsing an object");
    return r.fail("expected value");
}

template <class E>
bool read_enum(Reader& r, E& out) {
    using Table = EnumTable<E>;
    static constexpr auto kinds = [] {
        std::array<AltKind, Table::N> k{};
        k.fill(AltKind::Unit);
        return k;
    }();
    std::size_t index = 0;
    if (!read_sum(r, Table::names, kinds, index, [](std::size_t) { return true; })) return false;
    out = Table::values[index];
    return true;
}

template <class S, class T>
bool read_record(Reader& r, T& out, const Label& label);

template <class S, class V>
bool read_variant(Reader& r, V& out) {
    using Table = VariantTable<V>;
    std::size_t index = 0;
    const auto content = [&](std::size_t i) {
        bool ok = false;
        boost::mp11::mp_with_index<Table::N>(i, [&](auto I) {
            using A = std::variant_alternative_t<I, V>;
            if constexpr (field_count<A> > 0) {
                auto& alt = out.template emplace<I>();
                if constexpr (is_newtype_variant<A>()) {
                    ok = json::read<S>(r, field<0>(alt));
                } else {
                    static_assert(field_count<A> > 0 && !variant_family<V>.empty(),
                                  "name this variant type with json::variant_family");
                    ok = read_record<S>(r, alt, Label{"struct variant ", variant_family<V>, A::variant_name});
                }
            }
        });
        return ok;
    };
    if (!read_sum(r, Table::names, Table::kinds, index, content)) return false;
    if (Table::kinds[index] == AltKind::Unit) {
        boost::mp11::mp_with_index<Table::N>(index, [&](auto I) {
            if constexpr (field_count<std::variant_alternative_t<I, V>> == 0) out.template emplace<I>();
        });
    }
    return true;
}

// The elements of an array of N fixed places (a tuple, or a record in array form), then its end.
// `ended(I)` decides what an array that ends before place I means; `element(I)` reads place I.
template <std::size_t N, class Ended, class Element>
bool read_fixed_array(Reader& r, Ended&& ended, Element&& element) {
    if (!r.open()) return false;
    bool first = true;
    bool ok = true;
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<N>>([&](auto I) {
        if (!ok) return;
        const int e = r.next_element(first);
        if (e < 0) {
            ok = false;
        } else if (e == 0) {
            ok = ended(I);
        } else {
            ok = element(I);
        }
    });
    return ok && r.close_fixed_array();
}

template <class S, class T>
bool read_tuple(Reader& r, T& out) {
    constexpr std::size_t N = std::tuple_size_v<T>;
    const auto label = [] { return "a tuple of size " + std::to_string(N); };
    if (r.peek() != '[') return r.fail_invalid_type(label());
    return read_fixed_array<N>(
        r, [&](std::size_t i) { return r.fail("invalid length " + std::to_string(i) + ", expected " + label()); },
        [&](auto I) { return json::read<S>(r, std::get<I>(out)); });
}

template <class S, class L>
bool read_list(Reader& r, L& out) {
    if (r.peek() != '[') return r.fail_invalid_type("a sequence");
    if (!r.open()) return false;
    bool first = true;
    for (;;) {
        const int e = r.next_element(first);
        if (e < 0) return false;
        if (e == 0) break;
        if constexpr (requires {
                          { out.emplace_back() } -> std::same_as<typename L::value_type&>;
                      }) {
            // Read in place: a large element is not moved once more.
            if (!json::read<S>(r, out.emplace_back())) return false;
        } else {
            typename L::value_type element{};
            if (!json::read<S>(r, element)) return false;
            if constexpr (requires { out.push_back(std::move(element)); }) {
                out.push_back(std::move(element));
            } else {
                out.insert(std::move(element));
            }
        }
    }
    r.close();
    return true;
}

template <class S, class M>
bool read_map(Reader& r, M& out) {
    if (r.peek() != '{') return r.fail_invalid_type("a map");
    if (!r.open()) return false;
    bool first = true;
    for (;;) {
        std::string_view key;
        const char* key_at = nullptr;
        const int k = r.next_key(first, key, key_at);
        if (k < 0) return false;
        if (k == 0) break;
        typename M::key_type name(std::string{key});
        typename M::mapped_type value{};
        if (!json::read<S>(r, value)) return false;
        out.insert_or_assign(std::move(name), std::move(value));
    }
    r.close();
    return true;
}

// The field a key names (a field name or an alias), or field_count<T> for a key of no field. Keys mostly
// come in field order, so the search starts after the field met last.
template <class S, class T>
std::size_t find_field(std::string_view key, std::size_t hint) {
    constexpr std::size_t N = field_count<T>;
    for (std::size_t k = 0; k < N; ++k) {
        std::size_t i = hint + k;
        if (i >= N) i -= N;
        if (field_names<T>[i] == key) return i;
    }
    for (const Alias& alias : Rules<S, T>::aliases) {
        if (alias.key == key) return alias.field;
    }
    return N;
}

// Reads field i. In the object form an optional unit struct (a marker) is present as soon as its key is:
// its one value, null, says nothing more.
template <class S, bool Object, class T>
bool read_field(Reader& r, T& out, std::size_t i) {
    bool ok = false;
    boost::mp11::mp_with_index<field_count<T>>(i, [&](auto I) {
        auto& f = field<I>(out);
        using F = std::remove_cvref_t<decltype(f)>;
        if constexpr (Object && Optional<F>) {
            if constexpr (UnitRecord<typename F::value_type>) {
                ok = json::read<S>(r, f.emplace());
                return;
            }
        }
        ok = json::read<S>(r, f);
    });
    return ok;
}

template <class S, class T>
bool read_object(Reader& r, T& out) {
    constexpr std::size_t N = field_count<T>;
    if (!r.open()) return false;
    std::uint64_t seen = 0;
    bool first = true;
    std::size_t hint = 0;
    for (;;) {
        std::string_view key;
        const char* key_at = nullptr;
        const int k = r.next_key(first, key, key_at);
        if (k < 0) return false;
        if (k == 0) break;
        const std::size_t i = find_field<S, T>(key, hint);
        if (i == N) {
            if (!r.skip_value()) return false;
            continue;
        }
        hint = i + 1;
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (seen & bit) return r.fail_at(key_at, "duplicate field `" + std::string(field_names<T>[i]) + "`");
        seen |= bit;
        if (!read_field<S, true>(r, out, i)) return false;
    }
    if (const std::uint64_t missing = required_in_object<S, T>() & ~seen) {
        const auto i = static_cast<std::size_t>(__builtin_ctzll(missing));
        return r.fail("missing field `" + std::string(field_names<T>[i]) + "`");
    }
    r.close();
    return true;
}

template <class S, class T>
bool read_array(Reader& r, T& out, const Label& label) {
    constexpr std::size_t N = field_count<T>;
    constexpr std::uint64_t defaulted = defaulted_fields<S, T>();
    // When the array has ended, a defaulted field keeps its value and the next one meets the same end.
    return read_fixed_array<N>(
        r,
        [&](std::size_t i) {
            return (defaulted >> i & 1u) ||
                   r.fail("invalid length " + std::to_string(i) + ", expected " + label.with_count(N));
        },
        [&](auto I) { return read_field<S, false>(r, out, I); });
}

template <class S, class T>
bool read_record(Reader& r, T& out, const Label& label) {
    if constexpr (requires { Rules<S, T>::initial(); }) out = Rules<S, T>::initial();
    const int c = r.peek();
    if (c == '{') return read_object<S>(r, out);
    if (c == '[') return read_array<S>(r, out, label);
    return r.fail_invalid_type(label.text());
}

}  // namespace detail

template <class S, class T>
bool read(Reader& r, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        const int c = r.peek();
        if (c != 't' && c != 'f') return r.fail_invalid_type("a boolean");
        return r.read_bool(out);
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(DescribedEnum<T>, "an enumeration in a save needs BOOST_DESCRIBE_ENUM");
        return detail::read_enum(r, out);
    } else if constexpr (std::integral<T>) {
        return detail::read_integer(r, out);
    } else if constexpr (std::is_same_v<T, double>) {
        return detail::read_float(r, out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return detail::read_string(r, out);
    } else if constexpr (std::is_same_v<T, EntityType>) {
        return detail::read_string(r, out.id);
    } else if constexpr (Optional<T>) {
        if (r.peek() == 'n') {
            out.reset();
            return r.read_word("null");
        }
        return json::read<S>(r, out.emplace());
    } else if constexpr (shapes::is_variant<T>::value) {
        return detail::read_variant<S>(r, out);
    } else if constexpr (shapes::is_tuple_like<T>::value) {
        return detail::read_tuple<S>(r, out);
    } else if constexpr (shapes::MapLike<T>) {
        return detail::read_map<S>(r, out);
    } else if constexpr (shapes::ListLike<T>) {
        return detail::read_list<S>(r, out);
    } else {
        static_assert(Record<T>, "a record in a save needs BOOST_DESCRIBE_STRUCT");
        if constexpr (field_count<T> == 0) {
            if (r.peek() != 'n') return r.fail_invalid_type("unit struct " + std::string(record_name<T>()));
            return r.read_word("null");
        } else {
            return detail::read_record<S>(r, out, detail::record_label<T>());
        }
    }
}

// ---- Whole texts -------------------------------------------------------------------------------------

// The text of one value.
template <class S, class T>
std::string to_text(const T& value, Writer::NonFiniteReport report = nullptr) {
    std::string out;
    {
        Writer w(out);
        w.set_report(report);
        json::write<S>(w, value);
    }
    return out;
}

// One value that makes up the whole text (white space around it allowed), or the first error's text
// with its line and column.
template <class S, class T>
Result<T> from_text(std::string_view text) {
    Reader r(text);
    T value{};
    if (!json::read<S>(r, value) || !r.end_document()) return make_err(r.error_text());
    return value;
}

}  // namespace json

#pragma once
// Conventions shared by every record of the game (components, messages, save records), so that the
// MessagePack, JSON and text codecs can be written once, generically:
//
// * A record is a plain struct whose fields are declared once, in wire and save order, with
//   BOOST_DESCRIBE_STRUCT. A marker record describes no field.
// * A plain enumeration is an `enum class` described with BOOST_DESCRIBE_ENUM; it travels as the name
//   of its value (`enum_name`) and parses back with `enum_from_name`.
// * A sum type whose variants carry data is a `std::variant` of one struct per variant, each struct
//   with `static constexpr std::string_view variant_name` (the name on the wire and in saves):
//     - no described field:            a unit variant, written as its bare name;
//     - `static constexpr bool newtype = true` and exactly one described field:
//                                      a variant wrapping one value, written as {name: value};
//     - otherwise:                     a variant with named fields, written as {name: [fields...]}.
//   `variant_name_of` gives the name of the variant a value holds.
//
// The records follow these conventions with Boost.Describe alone and do not include this header; a
// unit that names, parses or prints a value by them (`enum_name`, `fmt::format("{}", kind)`) does.

#include <concepts>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <fmt/format.h>

#include "enum_names.hpp"

// Both the display and the debug form of a described enumeration print the value's name.
template <DescribedEnum E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(E value, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(enum_name(value), ctx);
    }
};

template <class T>
concept NamedVariantAlternative = requires {
    { T::variant_name } -> std::convertible_to<std::string_view>;
};

template <class T>
constexpr bool is_newtype_variant() {
    if constexpr (requires { T::newtype; }) {
        return T::newtype;
    } else {
        return false;
    }
}

template <NamedVariantAlternative... Ts>
constexpr std::string_view variant_name_of(const std::variant<Ts...>& v) {
    return std::visit([](const auto& alt) -> std::string_view {
        return std::remove_cvref_t<decltype(alt)>::variant_name;
    }, v);
}

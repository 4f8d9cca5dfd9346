#pragma once
// The names of a described enumeration's values, both ways: what the codecs write and read for a plain
// enumeration, and what a constant such as a required definition's id is made from at compile time.
// The codecs' other conventions (printing, variants) are components/enums.hpp's.

#include <optional>
#include <string_view>
#include <type_traits>

#include <boost/describe/enumerators.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

template <class E>
concept DescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

// Name of an enumeration value ("" for a value outside the enumeration).
template <DescribedEnum E>
constexpr std::string_view enum_name(E value) {
    std::string_view out;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
        if (d.value == value) out = d.name;
    });
    return out;
}

// Exact, case-sensitive parse of an enumeration value's name.
template <DescribedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    std::optional<E> out;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
        if (!out && name == d.name) out = d.value;
    });
    return out;
}

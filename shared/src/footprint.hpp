#pragma once
// The memory a record holds: its own size plus every heap block reachable from it (text beyond the
// short-string buffer, list storage, map nodes), generic over the same forms as the codecs:
// described structs and enums, optionals, variants (and records carrying one as `value`), lists,
// maps, pairs and tuples. Allocator overhead is not counted, so it is a floor, not an exact figure.
//
//   std::size_t held = footprint::of(message);
//
// A type of none of these forms fails to compile, so a new kind of field cannot be missed.

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "entity_types.hpp"
#include "type_shapes.hpp"

namespace footprint {

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// A map or set node: the value and, as libstdc++ lays them out, two to three links and a colour
// or a cached hash.
inline constexpr std::size_t kNodeLinks = 4 * sizeof(void*);

}  // namespace detail

// Heap bytes reachable from `v`, not counting `v` itself.
template <class T>
std::size_t heap(const T& v);

template <class T>
std::size_t of(const T& v) {
    return sizeof(T) + heap(v);
}

template <class T>
std::size_t heap(const T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_arithmetic_v<U> || std::is_enum_v<U> || std::is_same_v<U, std::monostate>) {
        return 0;
    } else if constexpr (std::is_same_v<U, std::string>) {
        // Text that fits the short-string buffer lives inside the string itself.
        return v.capacity() > 15 ? v.capacity() + 1 : 0;
    } else if constexpr (std::is_same_v<U, EntityType>) {
        return heap(v.id);
    } else if constexpr (shapes::is_optional<U>::value) {
        return v ? heap(*v) : 0;
    } else if constexpr (shapes::is_variant<U>::value) {
        return std::visit([](const auto& alt) { return heap(alt); }, v);
    } else if constexpr (shapes::TaggedUnion<U>) {
        return heap(v.value);
    } else if constexpr (std::is_same_v<U, std::vector<bool>>) {
        return v.capacity() / 8;
    } else if constexpr (detail::is_vector<U>::value) {
        std::size_t n = v.capacity() * sizeof(typename U::value_type);
        for (const auto& e : v) n += heap(e);
        return n;
    } else if constexpr (requires { typename U::key_type; }) {  // maps and sets
        std::size_t n = v.size() * (sizeof(typename U::value_type) + detail::kNodeLinks);
        for (const auto& e : v) n += heap(e);
        return n;
    } else if constexpr (shapes::is_tuple_like<U>::value) {
        return std::apply([](const auto&... m) { return (std::size_t{0} + ... + heap(m)); }, v);
    } else if constexpr (shapes::ListLike<U>) {  // fixed arrays: the elements are inline
        std::size_t n = 0;
        for (const auto& e : v) n += heap(e);
        return n;
    } else {
        static_assert(boost::describe::has_describe_members<U>::value, "footprint: a type of no known form");
        std::size_t n = 0;
        using Members = boost::describe::describe_members<U, boost::describe::mod_public>;
        boost::mp11::mp_for_each<Members>([&](auto member) { n += heap(v.*member.pointer); });
        return n;
    }
}

}  // namespace footprint

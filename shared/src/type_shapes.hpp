#pragma once
// The shapes of types that the generic codecs (MessagePack, JSON) tell apart before they fall back on
// a record's description.

#include <concepts>
#include <optional>
#include <ranges>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace shapes {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

template <class T>
struct is_tuple_like : std::false_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class... A>
struct is_tuple_like<std::tuple<A...>> : std::true_type {};

template <class T>
concept StringLike = std::is_convertible_v<const T&, std::string_view>;

template <class T>
concept MapLike = requires(const T& m) {
    typename T::key_type;
    typename T::mapped_type;
    m.size();
    m.begin();
    m.end();
};

template <class T>
concept ListLike = std::ranges::sized_range<const T> && !StringLike<T> && !MapLike<T>;

// A record that wraps a sum type: a `value` of its `variant_type` (ServerMessage, DeltaKind).
template <class T>
concept TaggedUnion = requires(const T& t) {
    typename T::variant_type;
    requires std::same_as<std::remove_cvref_t<decltype(t.value)>, typename T::variant_type>;
};

}  // namespace shapes

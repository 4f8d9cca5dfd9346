#pragma once
// The memory a record holds: its own size plus every heap block reachable from it (text beyond the
// short-string buffer, list storage, map nodes), generic over the same forms as the codecs:
// described structs and enums, optionals, variants (and records carrying one as `value`), lists,
// maps, pairs and tuples. `of` and `heap` leave out the allocator's overhead, so they are a floor;
// `allocated` counts every heap block as the system allocator hands it out (a header, rounding to
// 16 bytes, at least 32 bytes; a page-rounded mapping for the largest blocks), the memory really
// held.
//
//   std::size_t held = footprint::of(message);
//   std::size_t resident = footprint::allocated(message);
//
// A type of none of these forms fails to compile, so a new kind of field cannot be missed.

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <algorithm>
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

namespace detail {

// A heap block of `n` bytes as requested.
struct Requested {
    static constexpr std::size_t block(std::size_t n) { return n; }
};

// A heap block of `n` bytes as the system allocator lays it out on a 64-bit system: an 8-byte header,
// rounded up to 16, at least 32; from 256 KiB on (the server's mapping threshold) its own mapping,
// rounded up to pages.
struct Allocated {
    static constexpr std::size_t kMappedFrom = 256 * 1024;
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t block(std::size_t n) {
        if (n == 0) return 0;
        if (n >= kMappedFrom) return (n + 16 + kPage - 1) / kPage * kPage;
        return std::max<std::size_t>(32, (n + 8 + 15) / 16 * 16);
    }
};

template <class Block, class T>
std::size_t heap_in(const T& v);

}  // namespace detail

// Heap bytes reachable from `v`, not counting `v` itself.
template <class T>
std::size_t heap(const T& v) {
    return detail::heap_in<detail::Requested>(v);
}

template <class T>
std::size_t of(const T& v) {
    return sizeof(T) + heap(v);
}

// `v` itself and every heap block reachable from it, as allocated.
template <class T>
std::size_t allocated(const T& v) {
    return sizeof(T) + detail::heap_in<detail::Allocated>(v);
}

// The heap block a record of `n` bytes takes, as allocated.
constexpr std::size_t allocated_block(std::size_t n) { return detail::Allocated::block(n); }

namespace detail {

template <class Block, class T>
std::size_t heap_in(const T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_arithmetic_v<U> || std::is_enum_v<U> || std::is_same_v<U, std::monostate>) {
        return 0;
    } else if constexpr (std::is_same_v<U, std::string>) {
        // Text that fits the short-string buffer lives inside the string itself.
        return v.capacity() > 15 ? Block::block(v.capacity() + 1) : 0;
    } else if constexpr (std::is_same_v<U, EntityType>) {
        return heap_in<Block>(v.id);
    } else if constexpr (shapes::is_optional<U>::value) {
        return v ? heap_in<Block>(*v) : 0;
    } else if constexpr (shapes::is_variant<U>::value) {
        return std::visit([](const auto& alt) { return heap_in<Block>(alt); }, v);
    } else if constexpr (shapes::TaggedUnion<U>) {
        return heap_in<Block>(v.value);
    } else if constexpr (std::is_same_v<U, std::vector<bool>>) {
        return Block::block(v.capacity() / 8);
    } else if constexpr (is_vector<U>::value) {
        std::size_t n = Block::block(v.capacity() * sizeof(typename U::value_type));
        for (const auto& e : v) n += heap_in<Block>(e);
        return n;
    } else if constexpr (requires { typename U::key_type; }) {  // maps and sets: a block per node
        std::size_t n = v.size() * Block::block(sizeof(typename U::value_type) + kNodeLinks);
        for (const auto& e : v) n += heap_in<Block>(e);
        return n;
    } else if constexpr (shapes::is_tuple_like<U>::value) {
        return std::apply([](const auto&... m) { return (std::size_t{0} + ... + heap_in<Block>(m)); }, v);
    } else if constexpr (shapes::ListLike<U>) {  // fixed arrays: the elements are inline
        std::size_t n = 0;
        for (const auto& e : v) n += heap_in<Block>(e);
        return n;
    } else {
        static_assert(boost::describe::has_describe_members<U>::value, "footprint: a type of no known form");
        std::size_t n = 0;
        using Members = boost::describe::describe_members<U, boost::describe::mod_public>;
        boost::mp11::mp_for_each<Members>([&](auto member) { n += heap_in<Block>(v.*member.pointer); });
        return n;
    }
}

}  // namespace detail

}  // namespace footprint

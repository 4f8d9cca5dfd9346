#pragma once
// Maps keyed by id strings, with transparent hashing: look-ups by string_view do not allocate.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct StringIdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
using StringMap = std::unordered_map<std::string, V, StringIdHash, std::equal_to<>>;

#pragma once
// The name of one live entity in memory. Components that point at other entities hold one; saves and
// clients name entities by their string ids instead.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include <fmt/core.h>

// Handle of a live entity: the store's slot and the generation of that slot. Generations start at 1,
// so a default-constructed handle never names an entity. Never sent or saved.
struct EntityHandle {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    friend bool operator==(const EntityHandle&, const EntityHandle&) = default;
    friend auto operator<=>(const EntityHandle&, const EntityHandle&) = default;
};

template <>
struct std::hash<EntityHandle> {
    std::size_t operator()(const EntityHandle& h) const noexcept {
        std::uint64_t v = (std::uint64_t(h.generation) << 32) | h.index;
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdull;
        v ^= v >> 33;
        return std::size_t(v);
    }
};

// Debug form "{index}v{generation}", as in 12v1. Defined out of line: nearly every unit of the world
// formats handles in its log lines, and each would otherwise compile the formatting code again.
template <>
struct fmt::formatter<EntityHandle> : fmt::formatter<std::string_view> {
    fmt::format_context::iterator format(const EntityHandle& h, fmt::format_context& ctx) const;
};

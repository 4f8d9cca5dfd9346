#pragma once
// The entity-component store of the world.

#include <cstddef>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

// Handle of a live entity: the store's slot and the generation of that slot. A handle whose entity has
// been despawned answers "absent" to every store operation. Never sent or saved.
struct EntityHandle {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    friend bool operator==(const EntityHandle&, const EntityHandle&) = default;
    friend auto operator<=>(const EntityHandle&, const EntityHandle&) = default;
};

template <>
struct std::hash<EntityHandle> {
    std::size_t operator()(const EntityHandle& h) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(h.generation) << 32) | h.index);
    }
};

// Debug form "{index}v{generation}", as in 12v1.
template <>
struct fmt::formatter<EntityHandle> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const EntityHandle& h, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}v{}", h.index, h.generation);
    }
};

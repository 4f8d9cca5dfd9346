#pragma once
// A tile of an area as a hash key: the key of the occupancy count and of tile sets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// A tile of an area, as the key of the occupancy count.
struct TileRef {
    std::string_view area;
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct TileKey {
    std::string area;
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const TileKey&, const TileKey&) = default;
};
struct TileKeyHash {
    using is_transparent = void;
    std::size_t operator()(const TileRef& t) const noexcept {
        std::size_t h = std::hash<std::string_view>{}(t.area);
        std::uint64_t xy = (std::uint64_t(std::uint32_t(t.x)) << 32) | std::uint32_t(t.y);
        xy *= 0x9e3779b97f4a7c15ull;
        return h ^ std::size_t(xy ^ (xy >> 29));
    }
    std::size_t operator()(const TileKey& t) const noexcept { return (*this)(TileRef{t.area, t.x, t.y}); }
};
struct TileKeyEq {
    using is_transparent = void;
    static TileRef ref(const TileKey& k) { return TileRef{k.area, k.x, k.y}; }
    static TileRef ref(const TileRef& r) { return r; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        TileRef ra = ref(a), rb = ref(b);
        return ra.x == rb.x && ra.y == rb.y && ra.area == rb.area;
    }
};
using TileOccupancy = std::unordered_map<TileKey, std::uint32_t, TileKeyHash, TileKeyEq>;

// A set of tiles, each (area, x, y).
using TileSet = std::unordered_set<TileKey, TileKeyHash, TileKeyEq>;

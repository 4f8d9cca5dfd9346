#pragma once
// Tile sets for the tests of pickup whitelists and stockpile coverage.

#include <cstdint>
#include <string>

#include "systems/zones.hpp"
#include "world/core/tile_key.hpp"

namespace jobs_test {

// Every tile of `area` from (x0, y0) to (x1, y1), both corners included.
inline TileSet tile_square(const std::string& area, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                           std::int32_t y1) {
    TileSet out;
    for (std::int32_t y = y0; y <= y1; ++y)
        for (std::int32_t x = x0; x <= x1; ++x) out.insert(TileKey{area, x, y});
    return out;
}

// The union of two sets.
inline TileSet joined(TileSet a, TileSet b) {
    a.merge(b);
    return a;
}

}  // namespace jobs_test

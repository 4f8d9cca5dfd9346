#pragma once
// The spawn context of a plain spawn on one tile.

#include <cstdint>
#include <string>
#include <utility>

#include "world/spawn.hpp"

namespace test_spawn {

inline SpawnContext at(std::string area, std::int32_t x, std::int32_t y) {
    SpawnContext ctx;
    ctx.area = std::move(area);
    ctx.x = x;
    ctx.y = y;
    return ctx;
}

}  // namespace test_spawn

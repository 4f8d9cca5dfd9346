/*
 * Turns numbers and world state into the answers job steps plan with. A duration starts as a
 * modifier left by event handlers, then passes through rounding and saturation to a whole tick
 * count; sight is asked for by event too. Scores are plain arithmetic, and the standing tile is
 * only read from the world. Nothing is kept between calls.
 */
#include "jobs/step_rules.hpp"

#include <cmath>

#include "components/place.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"

namespace jobs {

std::uint32_t saturating_u32(double value) {
    // NaN fails every comparison, so it falls to the first branch.
    if (!(value >= 1.0)) return 0;
    // Casting a double outside the u32 range is undefined behaviour, so both ends are cut off
    // before the cast.
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(value);
}

std::uint32_t work_ticks(std::uint32_t base, double modifier) {
    // Rounding has to come before the cast, which cuts toward zero: base 5 with modifier 0.5 is
    // 2.5 and gives 3, not 2.
    const std::uint32_t ticks = saturating_u32(std::round(static_cast<double>(base) * modifier));
    return ticks < 1 ? 1 : ticks;
}

std::uint32_t work_duration(GameWorld& world, EntityHandle pawn, std::string_view skill, std::uint32_t base) {
    GetSkillWorkModifierData data;
    data.skill = skill;
    data.modifier = 1.0;
    world.emit(Event::GetSkillWorkModifier, pawn, data);
    return work_ticks(base, data.modifier);
}

SenseCaps sense_caps(GameWorld& world, EntityHandle pawn) {
    SenseCaps caps;
    // Starts from no sight, so a pawn for which no handler answers sees nothing.
    caps.radius_tiles = 0;
    caps.has_eyes = false;
    world.emit(Event::GatherSenseCaps, pawn, caps);
    return caps;
}

std::int32_t nearest_score(std::int32_t px, std::int32_t py, std::string_view pawn_area, std::int32_t x,
                           std::int32_t y, std::string_view area) {
    // Unsigned arithmetic wraps by definition; the conversion back to signed is modular (C++20).
    const std::uint32_t dx = static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(px);
    const std::uint32_t dy = static_cast<std::uint32_t>(y) - static_cast<std::uint32_t>(py);
    std::uint32_t score = dx * dx + dy * dy;
    // A candidate 3 and 4 tiles off scores 25 in the pawn's area and 10025 in another.
    if (area != pawn_area) score += static_cast<std::uint32_t>(kOtherAreaScore);
    return static_cast<std::int32_t>(score);
}

TilePos approach_tile(const GameWorld& world, EntityHandle pawn, const Position& target,
                      std::pair<std::uint32_t, std::uint32_t> footprint) {
    std::int32_t from_x = target.x, from_y = target.y;
    if (const Position* p = world.store.get<Position>(pawn)) {
        from_x = p->x;
        from_y = p->y;
    }
    if (auto tile = world::geometry::find_adjacent_walkable_footprint(world, target.area, target.x, target.y, footprint.first,
                                                               footprint.second, from_x, from_y)) {
        return *tile;
    }
    return TilePos{target.x, target.y};
}

std::optional<Task> walk_beside(const GameWorld& world, EntityHandle pawn, EntityHandle target) {
    const Position* pos = world.store.get<Position>(target);
    if (!pos) return std::nullopt;
    const TilePos tile = approach_tile(world, pawn, *pos, world::geometry::entity_footprint(world, target));
    return task::MoveTo{tile.first, tile.second, pos->area};
}

}  // namespace jobs

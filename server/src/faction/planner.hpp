#pragma once
// The faction planner: every 20 ticks each faction measures its active goals with their sensors,
// runs their directives (which lay out zones, blueprints, crops, craft orders and designations), and
// keeps one work order per directive as the record of that pass. It also lets one of the faction's
// paused work targets resume per pass.

#include <cstdint>
#include <string_view>

#include "world/cartographer.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace faction::planner {

// Ticks after which a suspended work target of a faction may resume, whatever set it aside. A
// target no colonist can walk to is tried again that often too; the colonist's line limiter, not a
// longer wait, bounds the lines those tries write.
inline constexpr std::uint64_t kResumeAfterTicks = 60;
// Ticks between the sensor lines in the log.
inline constexpr std::uint64_t kSensorLogPeriod = 200;

// The faction step: every entity that has FactionGoals, collected first in query order, then
// planned one after the other.
void faction_planner_system(GameWorld& world, std::uint64_t tick);

// One planner pass for the faction entity. A faction without Faction or FactionGoals is left alone.
void plan_faction(GameWorld& world, EntityHandle faction, std::uint64_t tick);

// Where a goal of the faction in `area` places things: the tile of its first member (in query order)
// standing in the area, else the middle of the area's map, else (24, 18).
TilePos camp_centre(const GameWorld& world, EntityHandle faction, std::string_view area);

}  // namespace faction::planner

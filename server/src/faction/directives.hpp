#pragma once
// The directives of a faction goal: each makes sure of one thing near the goal's camp (a zone, a
// building, a sown crop, a queued recipe, designated trees or rocks), doing the work in the world
// directly, and answers with the work order that says what happened. The placement search that finds
// room for zones, blueprints and farm plots lives here too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/buildings.hpp"
#include "components/zone.hpp"
#include "faction/goals.hpp"
#include "registry/registry.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"
#include "world/zone_tiles.hpp"

namespace faction::directives {

// The size assumed for an area without a map.
inline constexpr std::uint32_t kDefaultMapWidth = 48;
inline constexpr std::uint32_t kDefaultMapHeight = 36;

// Carries out one directive of the faction's goal for this planner pass. `gate` is the evaluation
// of the directive's sensors, none when it has none; (camp_x, camp_y) is the goal's camp centre.
// Failures come back as Blocked work orders; nothing is logged for them.
WorkOrder run_directive(GameWorld& world, EntityHandle faction, std::string_view faction_id, const FactionGoal& goal,
                        const std::optional<goals::GateEvaluation>& gate, std::int32_t camp_x, std::int32_t camp_y,
                        const DirectiveDef& directive);

// (width, height) of the area's map; (48, 36) when the world has none.
std::pair<std::uint32_t, std::uint32_t> map_bounds(const GameWorld& world, std::string_view area);

// Whether a width x height rectangle with its corner at (x, y) lies on the map (map_bounds) and every
// tile of it is free: not blocking, inside none of `excluded`, and inside `bounding` when given. A
// rectangle without tiles fits wherever it lies on the map.
bool rect_fits_placement(const GameWorld& world, std::string_view area, std::int32_t x, std::int32_t y,
                         std::uint32_t width, std::uint32_t height, const std::vector<TileRect>& excluded,
                         const std::optional<TileRect>& bounding);

// The first fitting corner on the rings around (centre_x, centre_y), innermost ring first, each ring
// row by row from the top and each row from the left; else the first fitting corner of the whole map
// row by row; else the centre held inside the map, which need not fit. Never fails.
TileRect find_clear_rect(const GameWorld& world, std::string_view area, std::int32_t centre_x, std::int32_t centre_y,
                         std::uint32_t width, std::uint32_t height, const std::vector<TileRect>& excluded,
                         const std::optional<TileRect>& bounding);

// The owner's first zone of that type in the area (in query order) that has a string id: the id and
// the zone's rectangle.
std::optional<std::pair<std::string, TileRect>> faction_owned_zone(const GameWorld& world, std::string_view owner,
                                                                   std::string_view area, ZoneType zone_type);

}  // namespace faction::directives

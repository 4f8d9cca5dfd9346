#pragma once
// What a faction's goals measure: the sensors that gate a directive, and the queries that the
// sensors and the directives share (a faction's buildings and its zones).
// Nothing here changes the world.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "components/zone.hpp"
#include "registry/registry.hpp"
#include "world/core/fwd.hpp"
#include "world/zone_tiles.hpp"

namespace faction::goals {

// One sensor's measurement: satisfied when `value` reaches the sensor's target.
struct SensorReading {
    std::uint32_t value = 0;
    bool satisfied = false;

    friend bool operator==(const SensorReading&, const SensorReading&) = default;
};

// The readings of a directive's sensors, in sensor order, and whether its gate mode lets them pass.
// A directive without sensors has no evaluation at all.
struct GateEvaluation {
    std::vector<SensorReading> readings;
    bool passed = false;

    friend bool operator==(const GateEvaluation&, const GateEvaluation&) = default;
};

// Entities with a Position in the area, of the definition, whose Owner id is `owner`. Blueprints
// count as much as finished buildings. Held at the largest 32-bit value.
std::uint32_t count_faction_buildings(const GameWorld& world, std::string_view owner, std::string_view area,
                                      std::string_view def_id);

// Which zone types a listing of zones keeps: every type, or every type but one.
struct ZoneTypeFilter {
    std::optional<ZoneType> all_but;

    static ZoneTypeFilter every_type() { return ZoneTypeFilter{}; }
    static ZoneTypeFilter every_type_but(ZoneType t) { return ZoneTypeFilter{t}; }
    bool keeps(ZoneType t) const { return !all_but || t != *all_but; }
};

// The rectangle of every zone in the area whose Owner id is `owner` and whose type the filter keeps,
// in query order.
std::vector<TileRect> faction_owned_zone_rects_filtered(const GameWorld& world, std::string_view owner,
                                                        std::string_view area, ZoneTypeFilter filter);
// Every zone of the owner in the area, whatever its type.
std::vector<TileRect> faction_owned_zone_rects(const GameWorld& world, std::string_view owner, std::string_view area);

// Units lying on the owner's stockpiles in the area that match `item`: "Edible" matches anything
// edible, any other text the entities of that definition id. A stack adds its count, anything else
// one; held at the largest 32-bit value. 0 when the owner has no stockpile there.
std::uint32_t stock_count(const GameWorld& world, std::string_view owner, std::string_view area,
                          std::string_view item);

// One sensor of a directive of `owner`'s goal in `area`.
SensorReading read_sensor(const GameWorld& world, std::string_view owner, std::string_view area,
                          const SensorDef& sensor);

// Every sensor of the directive, read in order, and the gate mode applied: "any" passes when one
// reading is satisfied, "all" (or none given) when every one is. None for a directive without sensors.
std::optional<GateEvaluation> evaluate_gate(const GameWorld& world, std::string_view owner, std::string_view area,
                                            const DirectiveDef& directive);

}  // namespace faction::goals

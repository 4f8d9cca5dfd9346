/*
 * Measures the world for a directive's sensors and turns the results into one pass-or-fail gate.
 * evaluate_gate calls read_sensor per sensor, which picks count_faction_buildings or stock_count
 * by the sensor's kind. The world is read as const and no result is kept between calls, so a
 * reading describes only the moment it was taken.
 */
#include "faction/goals.hpp"

#include <algorithm>

#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "world/core/game_world.hpp"
#include "world/stockpile_index.hpp"
#include "world/area_walks.hpp"

namespace faction::goals {
namespace {

// An entity without an Owner matches nobody, not even an empty owner id.
bool owned_by(const GameWorld& world, EntityHandle e, std::string_view owner) {
    const Owner* o = world.store.get<Owner>(e);
    return o && o->id == owner;
}

void add_saturating(std::uint32_t& sum, std::uint32_t n) {
    // Comparing with the room left keeps the addition from wrapping: at UINT32_MAX - 2, adding 5
    // stops at UINT32_MAX. A wrapped sum would look small and turn a met target into an unmet one.
    sum = n > UINT32_MAX - sum ? UINT32_MAX : sum + n;
}

}  // namespace

std::uint32_t count_faction_buildings(const GameWorld& world, std::string_view owner, std::string_view area,
                                      std::string_view def_id) {
    std::uint32_t n = 0;
    using world::area_walks::each_in_area;
    each_in_area<EntityType>(world, area, [&](EntityHandle e, const Position&, const EntityType& type) {
        if (type == def_id && owned_by(world, e, owner)) add_saturating(n, 1);
    });
    return n;
}

std::vector<TileRect> faction_owned_zone_rects_filtered(const GameWorld& world, std::string_view owner,
                                                        std::string_view area, ZoneTypeFilter filter) {
    std::vector<TileRect> out;
    world::area_walks::each_in_area<Zone>(world, area, [&](EntityHandle e, const Position& p, const Zone& z) {
        if (filter.keeps(z.zone_type) && owned_by(world, e, owner)) {
            out.push_back(zone_rect(p, z));
        }
    });
    return out;
}

std::vector<TileRect> faction_owned_zone_rects(const GameWorld& world, std::string_view owner, std::string_view area) {
    return faction_owned_zone_rects_filtered(world, owner, area, ZoneTypeFilter::every_type());
}

std::uint32_t stock_count(const GameWorld& world, std::string_view owner, std::string_view area,
                          std::string_view item) {
    std::vector<TileRect> kept;
    for (const StockpileZone& z : world::stockpile_index::stockpiles_in(world, area)) {
        if (owned_by(world, z.zone, owner)) kept.push_back(z.rect);
    }
    if (kept.empty()) return 0;

    // The word selects a component test, so it is not compared with definition ids.
    const bool edible = item == "Edible";
    std::uint32_t sum = 0;
    world::area_walks::each_in_area(world, area, [&](EntityHandle e, const Position& p) {
        if (edible) {
            if (!world.store.has<Edible>(e)) return;
        } else {
            const EntityType* type = world.store.get<EntityType>(e);
            if (!type || *type != item) return;
        }
        const auto holds_item = [&](const TileRect& r) { return rect_contains(r, p.x, p.y); };
        // Asking whether some rectangle holds the tile, not summing per rectangle, counts a thing
        // once even where stockpiles overlap.
        if (std::none_of(kept.begin(), kept.end(), holds_item)) return;
        const ItemStack* stack = world.store.get<ItemStack>(e);
        add_saturating(sum, stack ? stack->count : 1);
    });
    return sum;
}

SensorReading read_sensor(const GameWorld& world, std::string_view owner, std::string_view area,
                          const SensorDef& sensor) {
    // A kind matched by neither branch stays at 0, which satisfies only a target of 0.
    std::uint32_t value = 0;
    if (sensor.kind == "built_count") {
        // A loaded registry gives every "built_count" sensor its building.
        value = count_faction_buildings(world, owner, area, sensor.building.value_or(""));
    } else if (sensor.kind == "stockpile_count") {
        value = stock_count(world, owner, area, sensor.item.value_or("Edible"));
    }
    return SensorReading{value, value >= sensor.target};
}

std::optional<GateEvaluation> evaluate_gate(const GameWorld& world, std::string_view owner, std::string_view area,
                                            const DirectiveDef& directive) {
    if (directive.sensors.empty()) return std::nullopt;
    GateEvaluation gate;
    gate.readings.reserve(directive.sensors.size());
    // Reading does not stop once the outcome is settled: the planner's log pairs readings with
    // sensors by index.
    for (const SensorDef& s : directive.sensors) gate.readings.push_back(read_sensor(world, owner, area, s));
    const auto satisfied = [](const SensorReading& r) { return r.satisfied; };
    // Any mode text other than "any" acts as "all". With readings of 3 against a target of 5 and
    // 10 against 10, "any" passes and "all" does not.
    gate.passed = directive.gate_mode && *directive.gate_mode == "any"
                      ? std::any_of(gate.readings.begin(), gate.readings.end(), satisfied)
                      : std::all_of(gate.readings.begin(), gate.readings.end(), satisfied);
    return gate;
}

}  // namespace faction::goals

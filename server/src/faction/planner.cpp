#include "faction/planner.hpp"

#include <optional>
#include <string>
#include <vector>

#include "components/buildings.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "faction/directives.hpp"
#include "faction/goals.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "text_escape.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/area_walks.hpp"

namespace faction::planner {
namespace {

// The centre of the map assumed for an area without one.
constexpr TilePos kDefaultCampCentre{static_cast<std::int32_t>(directives::kDefaultMapWidth / 2),
                                     static_cast<std::int32_t>(directives::kDefaultMapHeight / 2)};

void log_sensors(std::string_view faction_id, const FactionGoal& goal, const DirectiveDef& d,
                 const goals::GateEvaluation& gate) {
    for (std::size_t i = 0; i < gate.readings.size() && i < d.sensors.size(); ++i) {
        const goals::SensorReading& r = gate.readings[i];
        logging::log("[faction] '{}' goal '{}' directive '{}' sensor[{}] in '{}': {}/{} ({})\n",
                     escape_control(faction_id), escape_control(goal.def_id), escape_control(d.kind), i,
                     escape_control(goal.area_id), r.value, d.sensors[i].target, r.satisfied ? "satisfied" : "working");
    }
}

// The suspended work targets that have an owner, in query order: all the resume rule looks at.
// Only the job step suspends a target, and a pass gives no existing entity an owner, so one list
// gathered before the factions are planned serves every faction of the pass (a faction's resume
// takes the suspension off its own target alone, which is why each entry is read again).
std::vector<EntityHandle> owned_suspensions(const GameWorld& world) {
    return world.store.query<SuspendedWorkOrder, Owner>();
}

// The first of the faction's suspended work targets that has waited long enough loses its
// suspension; one per pass.
void resume_one(GameWorld& world, std::string_view faction_id, std::uint64_t tick,
                const std::vector<EntityHandle>& suspended) {
    for (EntityHandle e : suspended) {
        const SuspendedWorkOrder* s = world.store.get<SuspendedWorkOrder>(e);
        const Owner* o = world.store.get<Owner>(e);
        if (!s || !o || o->id != faction_id) continue;
        // paused_at_tick + the wait without wrapping: a pause stamped near the end of time never comes due.
        if (tick >= s->paused_at_tick && tick - s->paused_at_tick >= kResumeAfterTicks) {
            world.remove<SuspendedWorkOrder>(e);
            return;
        }
    }
}

void plan(GameWorld& world, EntityHandle faction, std::uint64_t tick, const std::vector<EntityHandle>& suspended) {
    const Faction* f = world.store.get<Faction>(faction);
    const FactionGoals* g = world.store.get<FactionGoals>(faction);
    if (!f || !g) return;
    // The directives add entities and components, which may move the faction's own components.
    const std::string faction_id = f->id;
    const std::vector<FactionGoal> goal_list = g->goals;

    std::vector<WorkOrder> orders;
    for (const FactionGoal& goal : goal_list) {
        const GoalDef* def = world.registry().faction_goal(goal.def_id);
        if (!def) {
            logging::log("[faction] '{}' goal references unknown def '{}\n", escape_control(faction_id),
                         escape_control(goal.def_id));
            continue;
        }
        const auto [camp_x, camp_y] = camp_centre(world, faction, goal.area_id);
        for (const DirectiveDef& d : def->directives) {
            const auto gate = goals::evaluate_gate(world, faction_id, goal.area_id, d);
            orders.push_back(directives::run_directive(world, faction, faction_id, goal, gate, camp_x, camp_y, d));
            if (gate && tick % kSensorLogPeriod == 0) log_sensors(faction_id, goal, d, *gate);
        }
    }

    if (auto* work_orders = world.store.get<FactionWorkOrders>(faction)) work_orders->orders = std::move(orders);
    if (auto* state = world.store.get<PlannerState>(faction)) state->last_run_tick = tick;
    resume_one(world, faction_id, tick, suspended);
}

}  // namespace

void faction_planner_system(GameWorld& world, std::uint64_t tick) {
    // A pass adds entities, so the factions are collected before the first is planned.
    const std::vector<EntityHandle> suspended = owned_suspensions(world);
    for (EntityHandle faction : world.store.query<FactionGoals>()) plan(world, faction, tick, suspended);
}

void plan_faction(GameWorld& world, EntityHandle faction, std::uint64_t tick) {
    plan(world, faction, tick, owned_suspensions(world));
}

TilePos camp_centre(const GameWorld& world, EntityHandle faction, std::string_view area) {
    std::optional<TilePos> member;
    using world::area_walks::each_in_area;
    each_in_area<FactionMember>(world, area, [&](EntityHandle, const Position& p, const FactionMember& m) {
        if (!member && m.faction == faction) member = TilePos{p.x, p.y};
    });
    if (member) return *member;
    if (const Carte* map = world.cartographer().get_map(area)) {
        return TilePos{static_cast<std::int32_t>(map->width) / 2, static_cast<std::int32_t>(map->height) / 2};
    }
    return kDefaultCampCentre;
}

}  // namespace faction::planner

#pragma once
// A small faction world: a grass map, the definitions the directives place or look for, a faction
// and helpers to place what the sensors and directives find.

#include "common/world_internals.hpp"
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "components/buildings.hpp"
#include "components/enums.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "events/blocking.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"
#include "world/zone_tiles.hpp"
// After world/spawn.hpp, which it needs.
#include "world/world_fixture.hpp"

namespace faction_test {

inline constexpr const char* kArea = "map_camp";

inline EntityDef plant_def(std::string id) {
    EntityDef def = spawn_test::thing_def(std::move(id));
    def.plantable = PlantableDef{{}, 20.0, false};
    def.growable = GrowableDef{10.0, {{0, 9}, {1, 9}}, std::nullopt};
    return def;
}

inline EntityDef workbench_def() {
    EntityDef def = spawn_test::thing_def("Workbench", "Workbench");
    def.render = RenderDef{2, 1, 4};
    def.size = U32Pair{2, 1};
    def.blocking = true;
    def.workshop = "carpentry";
    def.buildable = BuildableDef{};
    def.buildable->requirements = {{"Log", 4, std::nullopt}, {"Stone", 1, std::nullopt}};
    def.buildable->work_required = 60.0;
    return def;
}

inline Registry faction_registry() {
    std::vector<EntityDef> defs;
    defs.push_back(plant_def("BerryBush"));
    defs.push_back(plant_def("PlantedTree"));
    defs.push_back(workbench_def());
    EntityDef shrub = plant_def("Hedge");  // both planted and built: never a blueprint
    shrub.buildable = BuildableDef{};
    defs.push_back(shrub);
    EntityDef tree = spawn_test::thing_def("Tree");
    tree.choppable = ChoppableDef{100};
    defs.push_back(tree);
    EntityDef rocks = spawn_test::thing_def("Rocks");
    rocks.mineable = MineableDef{100};
    defs.push_back(rocks);
    EntityDef berry = spawn_test::thing_def("Berry");
    berry.edible = EdibleDef{10.0, std::nullopt};
    berry.item_stack = ItemStackDef{20};
    defs.push_back(berry);
    EntityDef log = spawn_test::thing_def("Log");
    log.item_stack = ItemStackDef{25};
    defs.push_back(log);
    return spawn_test::registry_of(defs);
}

inline Events blocking_events() {
    Events events;
    events::blocking::register_handlers(events);
    return events;
}

// A world with a 48 x 36 grass map "map_camp" and the faction "camp".
struct FactionWorld {
    GameWorld world{faction_registry(), blocking_events(), ChaCha12::from_seed_u64(3)};
    EntityHandle faction;

    FactionWorld() {
        world.cartographer().create_map(kArea, 48, 36);
        faction = world::faction::find_or_create_faction(world, "camp", "Camp");
    }

    // Adds a goal definition to the registry and makes it the faction's goal in `area`.
    void add_goal(std::string id, std::vector<DirectiveDef> directives, std::string area = kArea) {
        world.registry().faction_goals[id] = GoalDef{id, std::move(directives)};
        world.store.get<FactionGoals>(faction)->goals.push_back(FactionGoal::make(id, area));
    }

    // A thing of a definition, finalized; `owner` gives it that Owner.
    EntityHandle thing(const std::string& def, std::int32_t x, std::int32_t y, std::string area = kArea) {
        return *world::spawn::spawn(world, def, spawn_test::at(std::move(area), x, y));
    }
    EntityHandle owned(const std::string& def, std::int32_t x, std::int32_t y, std::string owner,
                       std::string area = kArea) {
        EntityHandle e = thing(def, x, y, std::move(area));
        world.insert(e, Owner{std::move(owner)});
        return e;
    }
    // A zone of the owner, spawned as the world's zone creation spawns it.
    EntityHandle zone(ZoneType type, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                      std::string owner = "camp", std::string area = kArea) {
        return world.spawn_raw(Position{x, y, std::move(area)}, Zone{type, w, h, false}, Owner{std::move(owner)}).first;
    }
    // A member of the faction standing at (x, y): it sets the camp centre.
    EntityHandle member(std::int32_t x, std::int32_t y, std::string area = kArea) {
        return placed(world.store.spawn(Position{x, y, std::move(area)}, FactionMember{faction}, Owner{"camp"}));
    }
    // An entity spawned straight into the store, entered in the tile count and area index as every
    // spawn of the world leaves a positioned entity.
    EntityHandle placed(EntityHandle e) {
        WorldInternals::index_placement(world, e);
        return e;
    }

    const std::vector<WorkOrder>& orders() { return world.store.get<FactionWorkOrders>(faction)->orders; }
};

inline DirectiveDef directive(std::string kind) {
    DirectiveDef d;
    d.kind = std::move(kind);
    return d;
}
inline SensorDef sensor(std::string kind, std::uint32_t target) {
    SensorDef s;
    s.kind = std::move(kind);
    s.target = target;
    return s;
}

inline WorkOrder done(std::string label, std::string detail) {
    return WorkOrder{std::move(label), work_order_status::Done{}, std::move(detail)};
}
inline WorkOrder blocked(std::string label, std::string reason) {
    return WorkOrder{std::move(label), work_order_status::Blocked{std::move(reason)}, std::nullopt};
}

}  // namespace faction_test

// Readable failures.
inline void PrintTo(const WorkOrder& o, std::ostream* os) {
    *os << o.directive << " " << variant_name_of(o.status);
    if (const auto* b = std::get_if<work_order_status::Blocked>(&o.status)) *os << " \"" << b->reason << "\"";
    if (o.detail) *os << " detail \"" << *o.detail << "\"";
}
inline void PrintTo(const TileRect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

/*
 * Gives tests short definition records, turns them into a registry and wraps that in a GameWorld
 * whose random generator starts from a chosen seed. After a spawn, components_of reports what the
 * entity carries as a set of names, which a test can compare with a set written out through names.
 * The list of component types and the list of their names below must be kept in step.
 */
#pragma once
// Small worlds for the spawning tests: a registry built in memory from definition records, a seeded
// generator, and a way to list exactly which components an entity carries.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>

#include "common/spawn_at.hpp"
#include "components.hpp"
#include "events/events.hpp"
#include "jobs/job.hpp"
#include "registry.hpp"
#include "world/game_world.hpp"
#include "world/spawn.hpp"

namespace spawn_test {

inline EntityDef thing_def(std::string id, std::string display_name = "") {
    EntityDef def;
    // Has to come before id is moved from on the next line, because an empty display name falls
    // back to a copy of the id.
    def.display_name = display_name.empty() ? id : std::move(display_name);
    def.id = std::move(id);
    // The sprite and render numbers all differ from one another, so a mix-up between two of these
    // fields shows in a test.
    def.sprite = SpriteRef{3, 4};
    def.render = RenderDef{1, 2, 6};
    return def;
}

// Starts from thing_def, so the display name equals the id, and then overrides the sprite and
// render values so that a pawn can be told from a thing.
inline EntityDef pawn_def(std::string id, bool hostile = false) {
    EntityDef def = thing_def(std::move(id));
    def.is_pawn = true;
    def.hostile = hostile;
    def.sprite = SpriteRef{11, 2};
    def.render = RenderDef{1, 1, 5};
    return def;
}

// Entries are keyed by their id, so a later definition with the same id replaces the earlier one.
// Goals get an id and otherwise keep their default values.
inline Registry registry_of(const std::vector<EntityDef>& defs, const std::vector<std::string>& goal_ids = {}) {
    Registry registry;
    for (const auto& d : defs) registry.entities[d.id] = d;
    for (const auto& g : goal_ids) {
        GoalDef goal;
        goal.id = g;
        registry.faction_goals[g] = goal;
    }
    return registry;
}

// The generator state depends on the seed alone, so two worlds made with the same seed begin with
// the same random sequence.
inline GameWorld make_world(const std::vector<EntityDef>& defs, std::uint64_t seed = 1,
                            const std::vector<std::string>& goal_ids = {}, Events events = Events{}) {
    return GameWorld(registry_of(defs, goal_ids), std::move(events), ChaCha12::from_seed_u64(seed));
}

// Every component type an entity can carry, with its name.
using AllComponents = boost::mp11::mp_list<
    Position, Render, Size, Tile, Blocking, MovementCost, Owner, ItemStack, Edible, Perishable, LeisureItem,
    Sleepable, Haulable, Harvestable, Choppable, Mineable, Designated, Reserved, EntityType, Pawn, Name, Hunger,
    Tiredness, Mood, Vitality, Skills, WorkPreferences, Eyes, Sleeping, Hostile, CombatDisposition, Inventory,
    MovePath, Zone, Buildable, UnderConstruction, Plantable, BeingPlanted, InteriorLayout, SuspendedWorkOrder,
    Workshop, WorkshopState, Growable, GrowthSprites, Teleporter, PortalLink, PendingPortalOffers, Faction,
    FactionGoals, FactionWorkOrders, PlannerState, FactionMember>;

// Declared without a general definition: a type that is in AllComponents but has no name line
// below fails to link instead of going unnamed.
template <class T>
const char* component_name();
// Turns the type's own spelling into the returned text, so Position gives "Position".
#define SPAWN_TEST_NAME(T) \
    template <>            \
    inline const char* component_name<T>() { return #T; }
SPAWN_TEST_NAME(Position) SPAWN_TEST_NAME(Render) SPAWN_TEST_NAME(Size) SPAWN_TEST_NAME(Tile)
SPAWN_TEST_NAME(Blocking) SPAWN_TEST_NAME(MovementCost) SPAWN_TEST_NAME(Owner) SPAWN_TEST_NAME(ItemStack)
SPAWN_TEST_NAME(Edible) SPAWN_TEST_NAME(Perishable) SPAWN_TEST_NAME(LeisureItem) SPAWN_TEST_NAME(Sleepable)
SPAWN_TEST_NAME(Haulable) SPAWN_TEST_NAME(Harvestable) SPAWN_TEST_NAME(Choppable) SPAWN_TEST_NAME(Mineable)
SPAWN_TEST_NAME(Designated) SPAWN_TEST_NAME(Reserved) SPAWN_TEST_NAME(EntityType) SPAWN_TEST_NAME(Pawn)
SPAWN_TEST_NAME(Name) SPAWN_TEST_NAME(Hunger) SPAWN_TEST_NAME(Tiredness) SPAWN_TEST_NAME(Mood)
SPAWN_TEST_NAME(Vitality) SPAWN_TEST_NAME(Skills) SPAWN_TEST_NAME(WorkPreferences) SPAWN_TEST_NAME(Eyes)
SPAWN_TEST_NAME(Sleeping) SPAWN_TEST_NAME(Hostile) SPAWN_TEST_NAME(CombatDisposition) SPAWN_TEST_NAME(Inventory)
SPAWN_TEST_NAME(MovePath) SPAWN_TEST_NAME(Zone) SPAWN_TEST_NAME(Buildable) SPAWN_TEST_NAME(UnderConstruction)
SPAWN_TEST_NAME(Plantable) SPAWN_TEST_NAME(BeingPlanted) SPAWN_TEST_NAME(InteriorLayout)
SPAWN_TEST_NAME(SuspendedWorkOrder) SPAWN_TEST_NAME(Workshop) SPAWN_TEST_NAME(WorkshopState)
SPAWN_TEST_NAME(Growable) SPAWN_TEST_NAME(GrowthSprites) SPAWN_TEST_NAME(Teleporter) SPAWN_TEST_NAME(PortalLink)
SPAWN_TEST_NAME(PendingPortalOffers) SPAWN_TEST_NAME(Faction) SPAWN_TEST_NAME(FactionGoals)
SPAWN_TEST_NAME(FactionWorkOrders) SPAWN_TEST_NAME(PlannerState) SPAWN_TEST_NAME(FactionMember)
#undef SPAWN_TEST_NAME

// The names of the components the entity carries.
inline std::set<std::string> components_of(const GameWorld& world, EntityHandle entity) {
    std::set<std::string> out;
    // Looks only for the types in AllComponents, so a component type left out of that list goes
    // unnoticed here. mp_for_each creates a value of each list element; wrapping the types in
    // type_identity makes those values empty tags, so no component has to be default-constructible
    // or gets built.
    boost::mp11::mp_for_each<boost::mp11::mp_transform<std::type_identity, AllComponents>>([&](auto id) {
        using T = typename decltype(id)::type;
        if (world.world.has<T>(entity)) out.insert(component_name<T>());
    });
    return out;
}

// Being a set, the result does not depend on the order in which a test writes the names.
inline std::set<std::string> names(std::initializer_list<const char*> list) {
    return std::set<std::string>(list.begin(), list.end());
}

using test_spawn::at;

}  // namespace spawn_test

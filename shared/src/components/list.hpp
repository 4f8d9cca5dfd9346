#pragma once
// The one list of every component the world attaches to entities, over declarations alone: what needs
// only to name components (the change record's bits, the store, the world's writes) includes this
// and the component groups it reads, not every component (components/all.hpp). A new component is
// declared here beside its place in the list, and defined in its group.

#include <cstdint>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>


struct Position;
struct Render;
struct Name;
struct Tile;
struct Pawn;
struct Blocking;
struct MovementCost;
struct Owner;
struct Teleporter;
struct Hunger;
struct Tiredness;
struct Mood;
struct Edible;
struct Perishable;
struct LeisureItem;
struct Sleepable;
struct Sleeping;
struct Inventory;
struct ItemStack;
struct EntityType;
struct Harvestable;
struct Choppable;
struct Mineable;
struct Designated;
struct Zone;
struct Size;
struct Buildable;
struct UnderConstruction;
struct Plantable;
struct BeingPlanted;
struct InteriorLayout;
struct Workshop;
struct Growable;
struct GrowthSprites;
struct WorkPreferences;
struct Skills;
struct MovePath;
struct WorkshopState;
struct SuspendedWorkOrder;
struct Vitality;
enum class CombatDisposition : std::uint8_t;
struct Hostile;
struct PortalLink;
struct PendingPortalOffers;
struct Eyes;
struct Reserved;
struct Haulable;
struct Job;
struct ActiveTask;
struct EatNeedCooldown;
struct Faction;
struct FactionGoals;
struct FactionWorkOrders;
struct PlannerState;
struct FactionMember;

// In the order of the saved entity record.
using AllComponents = boost::mp11::mp_list<
    Position, Render, Name, Tile, Pawn, Blocking, MovementCost, Owner, Teleporter, Hunger, Tiredness, Mood, Edible,
    Perishable, LeisureItem, Sleepable, Sleeping, Inventory, ItemStack, EntityType, Harvestable, Choppable, Mineable,
    Designated, Zone, Size, Buildable, UnderConstruction, Plantable, BeingPlanted, InteriorLayout, Workshop, Growable,
    GrowthSprites, WorkPreferences, Skills, MovePath, WorkshopState, SuspendedWorkOrder, Vitality,
    CombatDisposition, Hostile, PortalLink, PendingPortalOffers, Eyes, Reserved, Haulable, Job, ActiveTask,
    EatNeedCooldown, Faction, FactionGoals, FactionWorkOrders, PlannerState, FactionMember>;

template <class C>
inline constexpr bool is_component = boost::mp11::mp_contains<AllComponents, C>::value;

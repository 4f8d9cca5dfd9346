/*
 * Checks what finishing movement, waiting, pick-up and drop tasks changes in the world. A pick-up
 * either moves the ground entity itself into the inventory or splits off a new carried entity, and
 * a drop first merges into nearby stacks and then places what remains. The checks follow the
 * places that have to agree on where an item is: its Position, the count on its tile, the area
 * index, the inventory list and the change marks. Items spilled by a dying pawn are held to the
 * same rules, and the 32-bit limits of tile offsets are tested at the end.
 */
#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "jobs/tasks/item_tasks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "events/inventory.hpp"
#include "jobs/tasks/tasks.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "tasks_fixture.hpp"
#include "jobs/clear_job.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"

namespace {

using namespace tasks_test;

// Handlers are registered as plain functions without state of their own, so what they record goes
// into this global. It outlives a single test and has to be cleared before use.
std::vector<EntityHandle> g_created;
void record_create(GameWorld&, EntityHandle e, Payload) { g_created.push_back(e); }

// Clears the record as it registers the handler, so entities from an earlier world are not
// counted.
Events recording_creates() {
    g_created.clear();
    Events ev;
    ev.add_handler(Event::OnCreate, "Test", &record_create);
    return ev;
}

// An empty max_take means no limit, which differs from a limit of 0, where nothing is taken.
void pick_up(GameWorld& w, EntityHandle pawn, EntityHandle target, std::optional<std::uint32_t> max_take) {
    jobs::tasks::complete_task(w, pawn, task::PickUp{target, 6, max_take});
}

// ---- MoveTo, MoveToward, Wait ----

TEST(MoveAndWaitCompletion, AMoveLetsGoOfItsPathAndWaitingChangesNothing) {
    // Both kinds of move are expected to end alike: the MovePath goes, and its removal leaves no
    // change mark.
    const Task moves[] = {task::MoveTo{3, 3, "map_a"}, task::MoveToward{3, 3, "map_a"}};
    for (const Task& move : moves) {
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 1, 1);
        WorldInternals::insert_bare(w, pawn, MovePath::from_single_area("map_a", {{2, 2}, {3, 3}}));
        WorldInternals::changed(w).clear();
        jobs::tasks::complete_task(w, pawn, move);
        EXPECT_FALSE(w.store.has<MovePath>(pawn)) << move.index();
        EXPECT_TRUE(WorldInternals::changed(w).empty()) << move.index();
    }
    // The counterpart for Wait, which must leave an existing path in place.
    GameWorld w = task_world();
    EntityHandle pawn = pawn_at(w, 1, 1);
    WorldInternals::insert_bare(w, pawn, MovePath::from_single_area("map_a", {{2, 2}}));
    WorldInternals::changed(w).clear();
    jobs::tasks::complete_task(w, pawn, task::Wait{20});
    EXPECT_TRUE(w.store.has<MovePath>(pawn));
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

// ---- PickUp ----

TEST(PickUpCompletion, WholeOrPartByStackAndLimit) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> stack;  // the ground item's count (max 10); none: no ItemStack
        std::optional<std::uint32_t> max_take;
        // Whole means that the ground entity itself is carried, Part that a new entity holds the
        // units taken.
        enum { Nothing, Whole, Part } outcome;
        std::uint32_t carried = 0;  // units carried after a partial pick-up
    };
    // A limit above 0 but below the stack splits it; a limit equal to the stack or above it takes
    // the entity itself. An item without ItemStack counts as one unit, so a limit of 3 takes it
    // whole and a limit of 0 leaves it. A stack of 0 is left lying even without a limit.
    const Case cases[] = {
        {"1 of a stack of 5", 5, 1, Case::Part, 1},
        {"4 of a stack of 5", 5, 4, Case::Part, 4},
        {"5 of a stack of 3 takes the whole", 3, 5, Case::Whole},
        {"exactly the stack", 3, 3, Case::Whole},
        {"no limit takes the whole", 7, std::nullopt, Case::Whole},
        {"no ItemStack, limit 0", std::nullopt, 0, Case::Nothing},
        {"no ItemStack, no limit", std::nullopt, std::nullopt, Case::Whole},
        {"no ItemStack, limit 3", std::nullopt, 3, Case::Whole},
        {"a stack of 0 holds nothing to take", 0, std::nullopt, Case::Nothing},
        {"limit 0 on a stack", 5, 0, Case::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 2, 2);
        EntityHandle item = ground(w, 2, 2, "Wood", c.stack.value_or(1));
        if (!c.stack) WorldInternals::remove_bare<ItemStack>(w, item);
        const std::string id = *w.id_of(item);
        WorldInternals::changed(w).clear();
        // Counted before the task so that a split can be seen to add exactly one entity.
        const std::size_t entities = WorldInternals::entity_to_id(w).size();
        logging::Capture log;

        pick_up(w, pawn, item, c.max_take);

        switch (c.outcome) {
            case Case::Nothing:
                EXPECT_TRUE(items_of(w, pawn).empty());
                EXPECT_TRUE(w.store.has<Position>(item));
                EXPECT_TRUE(WorldInternals::changed(w).empty());
                EXPECT_TRUE(log.lines().empty());
                break;
            case Case::Whole:
                EXPECT_EQ(items_of(w, pawn), std::vector<std::string>{id});
                EXPECT_FALSE(w.store.has<Position>(item));
                EXPECT_EQ(occupancy(w, 2, 2), 0u);
                EXPECT_FALSE(indexed(w, item));
                // The item leaves the map while its entity lives on, so an area exit is queued
                // under its id.
                EXPECT_EQ(WorldInternals::pending_area_exits(w), (std::vector<PendingAreaExit>{{id, WorldInternals::area_id(w, "map_a")}}));
                // Also covers the item without ItemStack: both sides are then empty, so the
                // pick-up must not add a stack.
                EXPECT_EQ(count_of(w, item), c.stack);
                EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));
                // The pawn carries the mark for a whole pick-up; the item is gone from the map and
                // gets none of its own.
                EXPECT_FALSE(WorldInternals::changed(w).contains(item));
                EXPECT_EQ(log.lines(), std::vector<std::string>{"[jobs] PickUp: " + id.substr(0, 8)});
                break;
            case Case::Part: {
                ASSERT_EQ(items_of(w, pawn).size(), 1u);
                const EntityHandle carried = *w.entity_by_id(items_of(w, pawn)[0]);
                EXPECT_NE(carried, item);
                EXPECT_EQ(value_of<ItemStack>(w, carried), (ItemStack{c.carried, 10}));
                // Units are neither lost nor made: 4 taken out of 5 leave 1 on the ground and 4 in
                // the new stack, which keeps the maximum of 10.
                EXPECT_EQ(count_of(w, item), *c.stack - c.carried);
                EXPECT_TRUE(w.store.has<Position>(item));
                // The ground stack stays where it was, so the tile still counts one item.
                EXPECT_EQ(occupancy(w, 2, 2), 1u);
                EXPECT_EQ(WorldInternals::entity_to_id(w).size(), entities + 1);
                EXPECT_TRUE(WorldInternals::changed(w).contains(pawn) && WorldInternals::changed(w).contains(item) &&
                            WorldInternals::changed(w).contains(carried));
                EXPECT_EQ(log.lines(), std::vector<std::string>{"[jobs] PickUp partial: " +
                                                                std::to_string(c.carried) + " from stack on ground"});
                break;
            }
        }
    }
}

TEST(PickUpCompletion, TakingTheWholeItemKeepsItsOtherComponents) {
    GameWorld w = task_world();
    EntityHandle pawn = pawn_at(w, 2, 2);
    EntityHandle other = pawn_at(w, 9, 9);
    EntityHandle item = ground(w, 2, 2, "Wood", 3);
    WorldInternals::insert_bare(w, item, Designated{DesignationKind::Haul, "ann"});
    WorldInternals::insert_bare(w, item, Haulable{});
    jobs::reserve(w, item, pawn);
    ground(w, 2, 2, "Stone");  // a second item on the tile keeps its count there
    pick_up(w, pawn, item, std::nullopt);
    // The same entity is carried, so the components that are not about its place on the map stay,
    // including the reservation.
    EXPECT_TRUE(w.store.has<Designated>(item) && w.store.has<Haulable>(item) && w.store.has<Reserved>(item));
    EXPECT_EQ(occupancy(w, 2, 2), 1u);
    EXPECT_TRUE(items_of(w, other).empty());
}

// A split has to build a new entity, so what belongs to the goods must be copied over, while what
// belongs to the single ground stack must not. With 2 taken out of 5, the carried stack is 2 of 20
// and the ground stack 3 of 20.
TEST(PickUpCompletion, ACarriedPartKeepsFoodValueExpiryHaulingAndName) {
    struct Case {
        const char* name;
        bool named, edible, perishable, haulable;
    };
    const Case cases[] = {
        {"named food that spoils and is hauled", true, true, true, true},
        {"a plain stack without Name", false, false, false, false},
        {"food without expiry, not hauled, no Name", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world(Registry{}, recording_creates());
        EntityHandle pawn = pawn_at(w, 2, 2);
        EntityHandle item = ground(w, 3, 2, "Berry", 5, 20);
        if (!c.named) WorldInternals::remove_bare<Name>(w, item);
        if (c.edible) WorldInternals::insert_bare(w, item, Edible{30.0});
        if (c.perishable) WorldInternals::insert_bare(w, item, Perishable{1234});
        if (c.haulable) WorldInternals::insert_bare(w, item, Haulable{});
        WorldInternals::insert_bare(w, item, Designated{DesignationKind::Haul, "ann"});
        // Cleared after the ground item has been set up, so that only a creation announced by the
        // pick-up could be recorded.
        g_created.clear();

        pick_up(w, pawn, item, 2);

        const EntityHandle carried = *w.entity_by_id(items_of(w, pawn).at(0));
        EXPECT_EQ(value_of<ItemStack>(w, carried), (ItemStack{2, 20}));
        EXPECT_EQ(value_of<ItemStack>(w, item), (ItemStack{3, 20}));
        EXPECT_EQ(w.store.get<EntityType>(carried)->id, "Berry");
        EXPECT_EQ(value_of<Render>(w, carried), (Render{3, 4, 1, 1, 2}));
        // Without a Name on the ground stack the carried part is named after its type, so it still
        // has a Name component.
        EXPECT_EQ(*w.store.get<Name>(carried), c.named ? (Name{"Berry pile", "Berry", ""}) : (Name{"Berry", "Berry", ""}));
        EXPECT_EQ(w.store.has<Edible>(carried), c.edible);
        if (c.edible) {
            EXPECT_EQ(w.store.get<Edible>(carried)->nutrition, 30.0);
        }
        EXPECT_EQ(w.store.has<Perishable>(carried), c.perishable);
        if (c.perishable) {
            EXPECT_EQ(w.store.get<Perishable>(carried)->expires_at_tick, 1234u);
        }
        EXPECT_EQ(w.store.has<Haulable>(carried), c.haulable);
        // Carried from the start: nothing of the map and no announcement of a new entity.
        EXPECT_FALSE(w.store.has<Position>(carried));
        // The designation was given to the ground stack, which is still lying there, so the part
        // does not inherit it.
        EXPECT_FALSE(w.store.has<Designated>(carried));
        EXPECT_FALSE(indexed(w, carried));
        EXPECT_TRUE(g_created.empty());
        // Looks the id up the other way round from the lookup above: the handle has to lead back
        // to the id that the inventory lists.
        EXPECT_EQ(w.id_of(carried) ? *w.id_of(carried) : "", items_of(w, pawn)[0]);
        // The ground stack has not left the area and the new part was never in it, so no exit may
        // be queued.
        EXPECT_TRUE(WorldInternals::pending_area_exits(w).empty());
    }
}

// Either component missing is enough to prevent a carried entity, so each is removed in a run of
// its own.
TEST(PickUpCompletion, PartOfAStackWithoutTypeOrLookOnlyShrinksTheGroundStack) {
    for (bool drop_type : {true, false}) {
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 2, 2);
        EntityHandle item = ground(w, 2, 2, "Wood", 5);
        if (drop_type) {
            WorldInternals::remove_bare<EntityType>(w, item);
        } else {
            WorldInternals::remove_bare<Render>(w, item);
        }
        const std::size_t entities = WorldInternals::entity_to_id(w).size();
        pick_up(w, pawn, item, 1);
        EXPECT_EQ(count_of(w, item), 4u);
        EXPECT_TRUE(items_of(w, pawn).empty());
        EXPECT_EQ(WorldInternals::entity_to_id(w).size(), entities);
    }
}

TEST(PickUpCompletion, AVanishedTargetIsNotPickedUp) {
    GameWorld w = task_world();
    EntityHandle pawn = pawn_at(w, 2, 2);
    EntityHandle item = ground(w, 2, 2, "Wood", 3);
    w.despawn_now(item);
    WorldInternals::changed(w).clear();
    pick_up(w, pawn, item, std::nullopt);
    EXPECT_TRUE(items_of(w, pawn).empty());
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

// Two pawns finish picking up the same item in one tick: the second finds it in the first one's hands.
TEST(PickUpCompletion, AnItemAlreadyInAnotherPawnsHandsIsNotTakenAgain) {
    // No limit would take the whole stack and a limit of 2 would split it, so both ways of picking
    // up are tried against an item that is already carried.
    for (std::optional<std::uint32_t> max_take : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{2}}) {
        GameWorld w = task_world();
        EntityHandle first = pawn_at(w, 2, 2);
        EntityHandle second = pawn_at(w, 2, 3);
        EntityHandle item = ground(w, 2, 2, "Wood", 5);
        const std::string id = *w.id_of(item);
        pick_up(w, first, item, std::nullopt);
        // These numbers are taken after the first pick-up, which queues an area exit itself; the
        // second must add neither an entity nor another exit.
        const std::size_t entities = WorldInternals::entity_to_id(w).size();
        const std::size_t exits = WorldInternals::pending_area_exits(w).size();
        WorldInternals::changed(w).clear();
        logging::Capture log;

        pick_up(w, second, item, max_take);

        EXPECT_TRUE(items_of(w, second).empty());
        EXPECT_EQ(items_of(w, first), std::vector<std::string>{id});
        EXPECT_EQ(count_of(w, item), 5u);  // not split in the first pawn's hands
        EXPECT_EQ(WorldInternals::entity_to_id(w).size(), entities);
        EXPECT_EQ(WorldInternals::pending_area_exits(w).size(), exits);
        EXPECT_TRUE(WorldInternals::changed(w).empty());
        EXPECT_TRUE(log.lines().empty());
    }
}

// ---- Drop ----

struct DropCase {
    const char* name;
    std::uint32_t carried;                // units of Wood carried (max 10)
    // Without a type the item cannot be matched to a stack, so merging is ruled out.
    bool typed = true;                    // the carried item has an EntityType
    std::vector<Position> wood;           // Wood stacks 8 of 10 lying around
    std::vector<Position> stones;         // Stone items (other kind) lying around
    std::vector<TilePos> blocked;         // blocked tiles
    std::optional<TilePos> lands_on;      // where the carried item lies afterwards; none: merged away
    // In the order of the wood field, not in the order in which the tiles are tried.
    std::vector<std::uint32_t> wood_after;  // the Wood stacks' counts afterwards
};

// The tiles in kDropOrder are tried twice over: first for stacks of the same type with room, then
// for a free tile. With 5 Wood carried and stacks of 8 on (4, 4), (5, 4) and (5, 6), the tile
// above takes 2, the one below takes 2 and the corner takes the last 1, which gives 9, 10, 10. If
// no tile is free, the rest lands on the pawn's own tile, occupied or not; an item without type
// goes there directly.
TEST(DropCompletion, MergesIntoStacksNearbyBeforePlacingTheRest) {
    // The pawn stands on (5, 5).
    auto at = [](std::int32_t x, std::int32_t y) { return Position{x, y, "map_a"}; };
    std::vector<TilePos> ring;
    for (const auto& [dx, dy] : jobs::tasks::kDropOrder) ring.emplace_back(5 + dx, 5 + dy);
    const DropCase cases[] = {
        {"nothing around: the pawn's tile", 3, true, {}, {}, {}, TilePos{5, 5}, {}},
        {"a stack with room on the pawn's tile takes it all", 2, true, {at(5, 5)}, {}, {}, std::nullopt, {10}},
        {"2 merge above, the remaining 1 goes on the first free tile", 3, true, {at(5, 4)}, {at(5, 5)}, {},
         TilePos{5, 6}, {10}},
        {"the pawn's tile before its neighbours", 2, true, {at(5, 6), at(5, 5)}, {}, {}, std::nullopt, {8, 10}},
        {"merging goes on over the candidates in order", 5, true, {at(4, 4), at(5, 4), at(5, 6)}, {}, {},
         std::nullopt, {9, 10, 10}},
        {"blocked and occupied tiles are passed over", 1, true, {}, {at(5, 5), at(5, 4)}, {{5, 6}, {4, 5}},
         TilePos{6, 5}, {}},
        {"every candidate blocked or occupied: the pawn's tile all the same", 4, true, {at(5, 5)},
         {at(5, 4), at(5, 6), at(4, 5)}, {{6, 5}, {4, 4}, {6, 4}, {4, 6}, {6, 6}}, TilePos{5, 5}, {10}},
        {"an item without type goes onto the pawn's tile", 3, false, {at(5, 5)}, {at(5, 5)}, {}, TilePos{5, 5},
         {8}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 5, 5);
        std::vector<EntityHandle> wood;
        for (const Position& p : c.wood) wood.push_back(ground(w, p.x, p.y, "Wood", 8));
        for (const Position& p : c.stones) ground(w, p.x, p.y, "Stone");
        for (const auto& [x, y] : c.blocked) w.cartographer().insert_blocked("map_a", x, y);
        carry(w, pawn, "Other", 1);  // an earlier carried item stays carried
        const auto [item, id] = carry(w, pawn, "Wood", c.carried);
        if (!c.typed) WorldInternals::remove_bare<EntityType>(w, item);
        WorldInternals::changed(w).clear();
        logging::Capture log;

        jobs::tasks::complete_task(w, pawn, task::Drop{6});

        // Just the earlier item remains, whether the Wood was placed or merged away.
        EXPECT_EQ(items_of(w, pawn).size(), 1u);
        // The line gives the pawn's tile in all cases, also when the item ends up on a
        // neighbouring tile or in another stack.
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[jobs] Drop: placed item at (5,5)"});
        EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));
        std::vector<std::uint32_t> after;
        for (EntityHandle s : wood) after.push_back(*count_of(w, s));
        EXPECT_EQ(after, c.wood_after);
        if (c.lands_on) {
            const Position* pos = w.store.get<Position>(item);
            ASSERT_NE(pos, nullptr);
            EXPECT_EQ((TilePos{pos->x, pos->y}), *c.lands_on);
            EXPECT_TRUE(WorldInternals::pending_despawns(w).empty());
        } else {
            EXPECT_FALSE(w.store.has<Position>(item));
            // An item merged away completely is queued for despawn rather than removed at once, so
            // its handle can still be used in the check above. The entry carries the area in which
            // it was dropped.
            EXPECT_EQ(WorldInternals::pending_despawns(w), (std::vector<PendingDespawn>{{item, id, WorldInternals::area_id(w, "map_a")}}));
        }
    }
}

// A dropped item is on the map in every sense: tile count, area index and a change mark for clients.
TEST(DropCompletion, TheDroppedItemIsCountedIndexedAndMarked) {
    GameWorld w = task_world();
    EntityHandle pawn = pawn_at(w, 5, 5);
    EntityHandle item = ground(w, 5, 5, "Wood", 4);
    // A real pick-up comes first, so that the item has truly left the tile count and the index
    // before the drop has to put it back.
    jobs::tasks::complete_task(w, pawn, task::PickUp{item, 6, std::nullopt});
    ASSERT_FALSE(indexed(w, item));
    WorldInternals::changed(w).clear();
    // Added while the item is carried: a pick-up keeps a designation, but a drop has to take it
    // off.
    WorldInternals::insert_bare(w, item, Designated{DesignationKind::Haul, "ann"});

    jobs::tasks::complete_task(w, pawn, task::Drop{6});

    EXPECT_EQ(value_of<Position>(w, item), (Position{5, 5, "map_a"}));
    EXPECT_TRUE(indexed(w, item));
    EXPECT_EQ(occupancy(w, 5, 5), 1u);
    EXPECT_TRUE(WorldInternals::changed(w).contains(item));
    EXPECT_FALSE(w.store.has<Designated>(item));
    EXPECT_TRUE(items_of(w, pawn).empty());
}

TEST(DropCompletion, NothingWithoutPositionInventoryOrALiveItem) {
    {
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 5, 5);
        const auto [item, id] = carry(w, pawn, "Wood", 2);
        // Without a Position there is no tile to drop onto, so the item has to stay in the
        // inventory and nothing may be logged.
        WorldInternals::remove_bare<Position>(w, pawn);
        logging::Capture log;
        jobs::tasks::complete_task(w, pawn, task::Drop{6});
        EXPECT_EQ(items_of(w, pawn), std::vector<std::string>{id});
        EXPECT_TRUE(log.lines().empty());
    }
    {
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 5, 5);
        WorldInternals::changed(w).clear();
        jobs::tasks::complete_task(w, pawn, task::Drop{6});
        EXPECT_TRUE(WorldInternals::changed(w).empty());
        // An empty Inventory was tried just before; now the component itself is missing.
        WorldInternals::remove_bare<Inventory>(w, pawn);
        jobs::tasks::complete_task(w, pawn, task::Drop{6});
        EXPECT_TRUE(WorldInternals::changed(w).empty());
    }
    {
        // A stale id stays where it is.
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 5, 5);
        const auto [item, id] = carry(w, pawn, "Wood", 2);
        w.despawn_now(item);
        WorldInternals::changed(w).clear();
        jobs::tasks::complete_task(w, pawn, task::Drop{6});
        EXPECT_EQ(items_of(w, pawn), std::vector<std::string>{id});
        EXPECT_TRUE(WorldInternals::changed(w).empty());
    }
}

TEST(DropCompletion, EveryEntryOfTheDroppedIdLeavesTheInventory) {
    GameWorld w = task_world();
    EntityHandle pawn = pawn_at(w, 5, 5);
    const auto [item, id] = carry(w, pawn, "Wood", 2);
    const auto [other, other_id] = carry(w, pawn, "Stone", 1);
    // The list is now Wood, Stone, Wood, so the last entry picks the Wood. Removing that entry
    // alone would leave the first one behind, and the item would be both carried and on the
    // ground.
    WorldInternals::edit<Inventory>(w, pawn)->items.push_back(id);  // listed twice, last
    jobs::tasks::complete_task(w, pawn, task::Drop{6});
    EXPECT_EQ(items_of(w, pawn), std::vector<std::string>{other_id});
    EXPECT_TRUE(w.store.has<Position>(item));
}

// What the dying carry lands on the map the way a drop does: counted on its tile, in the area index
// (searches and zone steps walk it) and marked for clients.
TEST(DeathSpill, SpilledItemsAreCountedIndexedAndMarked) {
    Events ev;
    // The spill is done by an event handler and not by a task, so the handlers have to be
    // registered before the world takes over the events.
    events::inventory::register_handlers(ev);
    GameWorld w = task_world(Registry{}, std::move(ev));
    EntityHandle pawn = pawn_at(w, 5, 5);
    EntityHandle lying = ground(w, 5, 5, "Wood", 9);
    const auto [wood, wood_id] = carry(w, pawn, "Wood", 3);
    const auto [stone, stone_id] = carry(w, pawn, "Stone", 1);
    WorldInternals::changed(w).clear();
    DeathData death;
    w.emit(Event::Death, pawn, death);

    // The lying stack of 9 has room for 1 of the 3 Wood, which leaves 2. The pawn's tile is
    // occupied by that stack, so the 2 go to (5, 4), and the Stone, handled next, finds that tile
    // taken and moves on to (5, 6).
    EXPECT_EQ(count_of(w, lying), 10u);
    EXPECT_EQ(value_of<Position>(w, wood), (Position{5, 4, "map_a"}));  // the rest, on the first free tile
    EXPECT_EQ(value_of<Position>(w, stone), (Position{5, 6, "map_a"}));
    for (EntityHandle e : {wood, stone}) {
        EXPECT_TRUE(indexed(w, e));
        EXPECT_TRUE(WorldInternals::changed(w).contains(e));
    }
    EXPECT_EQ(occupancy(w, 5, 4), 1u);
    EXPECT_EQ(occupancy(w, 5, 6), 1u);
    EXPECT_EQ(w.store.get<ItemStack>(wood)->count, 2u);
}

// One step past either end of the range cannot be represented, and overflow of signed integers is
// undefined in C++, so the result is empty instead. Steps back inward from both ends remain valid,
// which shows that the check looks at the sum and not just at the starting tile.
TEST(OffsetTile, StaysInsideThe32BitRange) {
    EXPECT_EQ(jobs::tasks::offset_tile(5, 5, -1, 1), (TilePos{4, 6}));
    EXPECT_EQ(jobs::tasks::offset_tile(INT32_MAX, 0, 1, 0), std::nullopt);
    EXPECT_EQ(jobs::tasks::offset_tile(0, INT32_MIN, 0, -1), std::nullopt);
    EXPECT_EQ(jobs::tasks::offset_tile(INT32_MAX, INT32_MIN, -1, 1), (TilePos{INT32_MAX - 1, INT32_MIN + 1}));
}

}  // namespace

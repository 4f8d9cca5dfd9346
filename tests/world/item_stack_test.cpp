/*
 * Checks how item stacks on the ground are found, filled, placed and lifted, and the bookkeeping
 * that goes with it: tile occupancy, the area index, the changed set, and the queues of removals
 * and area exits. find_merge_partner_with_room picks a stack, absorb_onto_stacks_at pours an item
 * into such stacks until it is used up or none has room, and place_item_at and take_item_off_map
 * put an item on a tile or lift it off. The fixture's world reports destroyed entities to a list
 * that all its tests share. The last test compares the partner look-up with a plain search while a
 * populated world runs.
 */
#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/item_stack.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "server_messages.hpp"
#include "world/serialize.hpp"
#include "world/world_fixture.hpp"

namespace {

// Outside the fixture because the handler is a plain function and has no access to the fixture's
// members.
std::vector<EntityHandle> g_destroyed;
void record_destroy(GameWorld&, EntityHandle e, Payload p) {
    if (p.get<NoData>()) g_destroyed.push_back(e);
}

class ItemStackTest : public testing::Test {
protected:
    static Events recording() {
        Events ev;
        ev.add_handler(Event::OnDestroy, "Test", &record_destroy);
        return ev;
    }
    // The list outlives each test, so without this the handles of an earlier test would still be
    // in it.
    void SetUp() override { g_destroyed.clear(); }

    // A stack lying on a tile of "A".
    EntityHandle ground(std::int32_t x, std::int32_t y, const char* type, std::optional<ItemStack> stack,
                        std::optional<std::uint64_t> expiry = std::nullopt, const char* area = "A") {
        // Goes through the world, so the entity gets an id and is entered in the area index and
        // the tile count, unlike the carried items below.
        EntityHandle e = w.spawn_raw(Position{x, y, area}, EntityType(type)).first;
        if (stack) w.insert(e, *stack);
        if (expiry) w.insert(e, Perishable{*expiry});
        return e;
    }
    // A carried item: an id, no Position.
    EntityHandle carried(const char* type, std::optional<ItemStack> stack,
                         std::optional<std::uint64_t> expiry = std::nullopt) {
        // Built directly in the store, so it lies on no tile and is in no area index.
        // PartialAbsorbLeavesTheRestInTheItem also relies on this leaving the item out of the
        // changed set.
        EntityHandle e = w.store.spawn(EntityType(type));
        w.register_id(e, w.new_id());
        if (stack) WorldInternals::insert_bare(w, e, *stack);
        if (expiry) WorldInternals::insert_bare(w, e, Perishable{*expiry});
        return e;
    }
    bool indexed(EntityHandle e, const std::string& area) const {
        // Looked up with find because an area loses its entry when its last entity leaves.
        auto it = WorldInternals::entities_by_area(w).find(area);
        return it != WorldInternals::entities_by_area(w).end() && it->second.contains(e);
    }

    GameWorld w = make_test_world(recording());
};

struct PartnerCase {
    const char* name;
    // the stack lying on A (1, 1)
    const char* type;
    // None means that the entity has no ItemStack component, which the look-up treats as a full
    // stack of 1 out of 1.
    std::optional<ItemStack> stack;
    std::optional<std::uint64_t> expiry;
    // the question
    std::int32_t x;
    const char* area;
    std::uint32_t max;
    // Expiry of the item that looks for a partner; none for an item that does not spoil.
    std::optional<std::uint64_t> asked_expiry;
    bool found;
};

TEST_F(ItemStackTest, MergePartnerRules) {
    using S = ItemStack;
    // Expiry ticks may differ by up to 400 in either direction: 1400 against 1000 matches, 1401
    // does not. An item that spoils and one that lasts never match, whichever of them is lying
    // there.
    const PartnerCase cases[] = {
        {"same tile, type and max, with room", "Log", S{3, 10}, {}, 1, "A", 10, {}, true},
        {"another tile", "Log", S{3, 10}, {}, 2, "A", 10, {}, false},
        {"another area", "Log", S{3, 10}, {}, 1, "B", 10, {}, false},
        {"another stack max", "Log", S{3, 10}, {}, 1, "A", 20, {}, false},
        {"a full stack", "Log", S{10, 10}, {}, 1, "A", 10, {}, false},
        {"an overfull stack", "Log", S{12, 10}, {}, 1, "A", 10, {}, false},
        {"no ItemStack is a full 1 of 1", "Log", {}, {}, 1, "A", 1, {}, false},
        {"perishable with perishable, 400 apart", "Apple", S{2, 10}, 1400, 1, "A", 10, 1000, true},
        {"perishable with perishable, 401 apart", "Apple", S{2, 10}, 1401, 1, "A", 10, 1000, false},
        {"the difference counts both ways", "Apple", S{2, 10}, 1000, 1, "A", 10, 1400, true},
        {"both ways, 401", "Apple", S{2, 10}, 1000, 1, "A", 10, 1401, false},
        {"a full perishable stack", "Apple", S{10, 10}, 1000, 1, "A", 10, 1000, false},
        {"perishable item onto a lasting stack", "Apple", S{2, 10}, {}, 1, "A", 10, 1000, false},
        {"lasting item onto a perishable stack", "Apple", S{2, 10}, 1000, 1, "A", 10, {}, false},
    };
    for (const auto& c : cases) {
        GameWorld fresh = make_test_world();
        // Gives each row a world of its own, so the stack of an earlier row cannot answer for a
        // later one. The new world has no destroy recorder.
        std::swap(w, fresh);
        const EntityHandle lying = ground(1, 1, c.type, c.stack, c.expiry);
        const auto partner = world::item_stack::find_merge_partner_with_room(w, c.area, c.x, 1, c.type, c.max, c.asked_expiry);
        EXPECT_EQ(partner.has_value(), c.found) << c.name;
        if (partner) {
            EXPECT_EQ(*partner, lying) << c.name;
        }
        EXPECT_FALSE(world::item_stack::find_merge_partner_with_room(w, c.area, c.x, 1, "Other", c.max, c.asked_expiry))
            << c.name << ": another type never matches";
    }
}

// The first stack is full and passed over. The second wins although the third has more room: the
// look-up takes the first fit, not the best one.
TEST_F(ItemStackTest, FirstPartnerWithRoomInStoreOrder) {
    ground(1, 1, "Log", ItemStack{10, 10});
    const EntityHandle second = ground(1, 1, "Log", ItemStack{4, 10});
    ground(1, 1, "Log", ItemStack{1, 10});
    EXPECT_EQ(world::item_stack::find_merge_partner_with_room(w, "A", 1, 1, "Log", 10, std::nullopt), second);
}

TEST_F(ItemStackTest, FirstPartnerIsTheLowestSlotWhenASlotIsReused) {
    const EntityHandle gone = ground(1, 1, "Log", ItemStack{1, 10});
    const EntityHandle older = ground(1, 1, "Log", ItemStack{2, 10});
    ground(1, 1, "Log", ItemStack{3, 10}, std::nullopt, "B");  // the same tile of another area
    w.despawn_now(gone);
    // Takes over the freed slot, so the newest stack now has the lowest index. Order goes by slot
    // and not by age, and the assertion below makes sure that the slot really was reused.
    const EntityHandle reused = ground(1, 1, "Log", ItemStack{4, 10});
    ASSERT_LT(reused.index, older.index);
    EXPECT_EQ(world::item_stack::find_merge_partner_with_room(w, "A", 1, 1, "Log", 10, std::nullopt), reused);
    EXPECT_FALSE(world::item_stack::find_merge_partner_with_room(w, "C", 1, 1, "Log", 10, std::nullopt)) << "no such area";
}

TEST_F(ItemStackTest, TileTakesAWholeStackOnlyWhereItFits) {
    using S = ItemStack;
    constexpr std::uint32_t kMax = UINT32_MAX;
    struct Case {
        const char* name;
        std::optional<S> lying;  // on A (1, 1), a Log unless said otherwise
        const char* lying_type;
        std::optional<std::uint64_t> lying_expiry;
        bool blocked;
        // Column of the tile asked about, always in row 1. The blocked tile follows it, while the
        // lying stack stays at (1, 1).
        std::int32_t x;
        std::uint32_t count, max;
        std::optional<std::uint64_t> expiry;
        bool takes;
    };
    // The whole count has to fit: 5 lying and 5 more fill a stack of 10, while 6 and 5 make 11 and
    // are refused, although a part would go in. In the last row the sum taken in 32 bits would
    // wrap to kMax - 2, which is below the maximum and would wrongly fit.
    const Case cases[] = {
        {"a free tile", {}, "Log", {}, false, 1, 5, 10, {}, true},
        {"a free blocked tile", {}, "Log", {}, true, 1, 5, 10, {}, false},
        {"outside the map", {}, "Log", {}, false, 20, 5, 10, {}, false},
        {"a stack with room for all", S{5, 10}, "Log", {}, false, 1, 5, 10, {}, true},
        {"a stack with room for some only", S{6, 10}, "Log", {}, false, 1, 5, 10, {}, false},
        {"a fitting stack on a blocked tile", S{5, 10}, "Log", {}, true, 1, 5, 10, {}, false},
        {"another kind", S{1, 10}, "Rock", {}, false, 1, 1, 10, {}, false},
        {"another stack max", S{1, 20}, "Log", {}, false, 1, 1, 10, {}, false},
        {"spoiling 400 apart", S{1, 10}, "Log", 1400, false, 1, 1, 10, 1000, true},
        {"spoiling 401 apart", S{1, 10}, "Log", 1401, false, 1, 1, 10, 1000, false},
        {"a sum beyond 32 bits does not wrap", S{kMax - 1, kMax}, "Log", {}, false, 1, kMax, kMax, {}, false},
    };
    for (const Case& c : cases) {
        GameWorld fresh = make_test_world();
        std::swap(w, fresh);
        // The map sets the limits that the row with x = 20 lies outside of.
        w.cartographer().create_map("A", 10, 10);
        if (c.blocked) w.cartographer().insert_blocked("A", c.x, 1);
        if (c.lying) ground(1, 1, c.lying_type, c.lying, c.lying_expiry);
        EXPECT_EQ(world::item_stack::tile_takes_whole_stack(w, "A", c.x, 1, "Log", c.count, c.max, c.expiry), c.takes)
            << c.name;
    }
}

TEST_F(ItemStackTest, AbsorbFillsStacksInOrderAndDestroysTheMergedItem) {
    const EntityHandle first = ground(2, 2, "Log", ItemStack{8, 10});
    const EntityHandle second = ground(2, 2, "Log", ItemStack{5, 10});
    const EntityHandle item = carried("Log", ItemStack{7, 10});
    const std::string id = *w.id_of(item);
    // Building the stacks leaves marks of its own. Clearing them makes the later checks speak
    // about the merge alone.
    WorldInternals::changed(w).clear();

    // Of the 7 units, 2 fill the first stack and 5 the second, which leaves nothing, hence true.
    // The last argument differs from the area of the tile to show that the removal is queued under
    // the area the caller names.
    EXPECT_TRUE(world::item_stack::absorb_onto_stacks_at(w, item, "Log", "A", 2, 2, "Spill"));
    EXPECT_EQ(*w.store.get<ItemStack>(first), (ItemStack{10, 10}));
    EXPECT_EQ(*w.store.get<ItemStack>(second), (ItemStack{10, 10}));
    EXPECT_TRUE(WorldInternals::changed(w).contains(first));
    EXPECT_TRUE(WorldInternals::changed(w).contains(second));
    EXPECT_EQ(g_destroyed, std::vector<EntityHandle>{item});
    EXPECT_EQ(WorldInternals::pending_despawns(w), (std::vector<PendingDespawn>{{item, id, WorldInternals::area_id(w, "Spill")}}));
    // The item is announced through the removal queue instead, so it must not also be sent as
    // changed.
    EXPECT_FALSE(WorldInternals::changed(w).contains(item));
}

TEST_F(ItemStackTest, AbsorbOntoFullStacksMovesNothing) {
    const EntityHandle full = ground(2, 2, "Log", ItemStack{10, 10});
    const EntityHandle item = carried("Log", ItemStack{7, 10});
    WorldInternals::changed(w).clear();
    EXPECT_FALSE(world::item_stack::absorb_onto_stacks_at(w, item, "Log", "A", 2, 2, "A"));
    EXPECT_EQ(*w.store.get<ItemStack>(item), (ItemStack{7, 10}));
    EXPECT_EQ(*w.store.get<ItemStack>(full), (ItemStack{10, 10}));
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    EXPECT_TRUE(WorldInternals::pending_despawns(w).empty());
    EXPECT_TRUE(g_destroyed.empty());
    // Absorbing never puts the item on the tile; a caller that gets false still has to place it.
    EXPECT_FALSE(w.store.has<Position>(item));
}

TEST_F(ItemStackTest, PartialAbsorbLeavesTheRestInTheItem) {
    const EntityHandle partner = ground(2, 2, "Log", ItemStack{8, 10});
    const EntityHandle item = carried("Log", ItemStack{7, 10});
    EXPECT_FALSE(world::item_stack::absorb_onto_stacks_at(w, item, "Log", "A", 2, 2, "A"));
    EXPECT_EQ(*w.store.get<ItemStack>(partner), (ItemStack{10, 10}));
    // Two units went into the partner and 7 - 2 = 5 remain. The answer is false whenever something
    // is left over, so false does not mean that nothing moved.
    EXPECT_EQ(*w.store.get<ItemStack>(item), (ItemStack{5, 10}));
    EXPECT_FALSE(WorldInternals::changed(w).contains(item));
}

struct ExpiryCase {
    std::uint64_t lying, dropped, result;
};

TEST_F(ItemStackTest, MergedPerishableStackKeepsTheEarlierExpiry) {
    // The merged stack takes the smaller tick whichever side brings it: 1400 and 1000 give 1000,
    // and so do 1000 and 1300.
    for (const ExpiryCase c : {ExpiryCase{1400, 1000, 1000}, ExpiryCase{1000, 1300, 1000}, ExpiryCase{500, 500, 500}}) {
        GameWorld fresh = make_test_world();
        std::swap(w, fresh);
        const EntityHandle partner = ground(0, 0, "Apple", ItemStack{2, 10}, c.lying);
        const EntityHandle item = carried("Apple", ItemStack{3, 10}, c.dropped);
        EXPECT_TRUE(world::item_stack::absorb_onto_stacks_at(w, item, "Apple", "A", 0, 0, "A"));
        EXPECT_EQ(*w.store.get<ItemStack>(partner), (ItemStack{5, 10}));
        EXPECT_EQ(w.store.get<Perishable>(partner)->expires_at_tick, c.result) << c.lying << " + " << c.dropped;
    }
}

TEST_F(ItemStackTest, ItemsWithoutStackSectionDoNotMergeAndGainOneOfOne) {
    ground(0, 0, "Chair", std::nullopt);
    const EntityHandle item = carried("Chair", std::nullopt);
    EXPECT_FALSE(world::item_stack::absorb_onto_stacks_at(w, item, "Chair", "A", 0, 0, "A"));
    // The item had no ItemStack before the call. Even without a merge it comes back with its
    // implied 1 of 1 written out.
    EXPECT_EQ(*w.store.get<ItemStack>(item), (ItemStack{1, 1}));
}

TEST_F(ItemStackTest, FullAbsorptionOfAnItemWithoutIdIsToldButNotQueued) {
    ground(0, 0, "Log", ItemStack{1, 10});
    // Spawned without registering an id. A queued removal carries the id, so for this entity only
    // the handlers are told.
    const EntityHandle item = w.store.spawn(EntityType("Log"), ItemStack{2, 10});
    EXPECT_TRUE(world::item_stack::absorb_onto_stacks_at(w, item, "Log", "A", 0, 0, "A"));
    EXPECT_EQ(g_destroyed, std::vector<EntityHandle>{item});
    EXPECT_TRUE(WorldInternals::pending_despawns(w).empty());
}

TEST_F(ItemStackTest, PlacedItemIsCountedIndexedAndSent) {
    const EntityHandle item = carried("Log", ItemStack{3, 10});
    // A haul order is over once the item lies on its tile, so placing has to take the designation
    // away.
    w.insert(item, Designated{DesignationKind::Haul, "ann"});
    WorldInternals::changed(w).clear();

    world::item_stack::place_item_at(w, item, "A", 4, 5);
    EXPECT_EQ(*w.store.get<Position>(item), (Position{4, 5, "A"}));
    EXPECT_FALSE(w.store.has<Designated>(item));
    EXPECT_TRUE(w.areas().tile_occupied("A", 4, 5));
    EXPECT_TRUE(indexed(item, "A"));
    EXPECT_TRUE(WorldInternals::changed(w).contains(item));
    // Reads the area as it would be sent, which shows that the index and the Position agree.
    const auto shown = world::serialize::serialize_entities_in_area(w, "A");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, *w.id_of(item));
    EXPECT_EQ(shown[0].position, (Position{4, 5, "A"}));
}

TEST_F(ItemStackTest, PlacingAnItemAlreadyOnTheMapMovesItsBookkeeping) {
    const EntityHandle item = ground(1, 1, "Log", ItemStack{3, 10});
    const std::string id = *w.id_of(item);
    world::item_stack::place_item_at(w, item, "A", 2, 1);
    EXPECT_FALSE(w.areas().tile_occupied("A", 1, 1));
    EXPECT_TRUE(w.areas().tile_occupied("A", 2, 1));
    EXPECT_TRUE(WorldInternals::pending_area_exits(w).empty()) << "a move within the area is sent as the whole entity";

    // Leaving an area queues an exit under the item's id. The exit names the area that was left,
    // A, and not the new one.
    world::item_stack::place_item_at(w, item, "B", 0, 0);
    EXPECT_FALSE(w.areas().tile_occupied("A", 2, 1));
    EXPECT_FALSE(WorldInternals::entities_by_area(w).contains("A"));
    EXPECT_TRUE(indexed(item, "B"));
    EXPECT_EQ(WorldInternals::pending_area_exits(w), (std::vector<PendingAreaExit>{{id, WorldInternals::area_id(w, "A")}}));
}

TEST_F(ItemStackTest, TakingAnItemOffTheMapUndoesThePlacement) {
    // A second stack on the same tile. Occupancy is counted, so the tile becomes free only when
    // both are gone.
    const EntityHandle other = ground(3, 3, "Log", ItemStack{1, 10});
    const EntityHandle item = carried("Log", ItemStack{3, 10});
    world::item_stack::place_item_at(w, item, "A", 3, 3);
    const std::string id = *w.id_of(item);

    EXPECT_TRUE(world::item_stack::take_item_off_map(w, item));
    EXPECT_FALSE(w.store.has<Position>(item));
    EXPECT_FALSE(indexed(item, "A"));
    EXPECT_TRUE(indexed(other, "A"));
    EXPECT_TRUE(w.areas().tile_occupied("A", 3, 3)) << "the other stack still lies there";
    EXPECT_EQ(WorldInternals::pending_area_exits(w), (std::vector<PendingAreaExit>{{id, WorldInternals::area_id(w, "A")}}));
    EXPECT_EQ(w.store.get<ItemStack>(item)->count, 3u);

    // The second call finds no Position, answers false and must not queue another exit.
    EXPECT_FALSE(world::item_stack::take_item_off_map(w, item)) << "already off the map";
    EXPECT_EQ(WorldInternals::pending_area_exits(w).size(), 1u);
    world::item_stack::take_item_off_map(w, other);
    EXPECT_FALSE(w.areas().tile_occupied("A", 3, 3));
    EXPECT_FALSE(WorldInternals::entities_by_area(w).contains("A"));
}

// The partner as a walk over the whole area finds it: the first entity in the store's query order on
// the tile, of the type, with room in a stack of the same size and an expiry within the tolerance.
std::optional<EntityHandle> partner_by_area_walk(const GameWorld& w, std::string_view area, std::int32_t x,
                                                 std::int32_t y, std::string_view type, std::uint32_t stack_max,
                                                 std::optional<std::uint64_t> expiry) {
    // A tile on which nothing is counted cannot hold a partner, so the walk is skipped.
    if (!w.areas().tile_occupied(area, x, y)) return std::nullopt;
    for (EntityHandle e : w.store.query<Position, EntityType>()) {
        const Position& pos = *w.store.get<Position>(e);
        if (pos.area != area || pos.x != x || pos.y != y || w.store.get<EntityType>(e)->id != type) continue;
        // Yields 1 and 1 for an entity without an ItemStack, which the test for room on the next
        // line then refuses.
        const auto [count, max] = world::item_stack::units_of(w, e);
        if (max != stack_max || count >= max) continue;
        const Perishable* p = w.store.get<Perishable>(e);
        if (p != nullptr) {
            if (!expiry) continue;
            const std::uint64_t a = p->expires_at_tick, b = *expiry;
            // The ticks are unsigned, so the smaller is taken from the larger; the other way round
            // would wrap to a huge difference.
            if ((a > b ? a - b : b - a) > world::item_stack::kSpoilTolerance) continue;
        } else if (expiry) {
            continue;
        }
        return e;
    }
    return std::nullopt;
}

// Runs the look-up and the plain walk side by side over many rounds of moving, lifting, replacing
// and destroying stacks. They must agree on the very same entity, because which stack is filled
// depends on the order.
TEST(PlayedStacks, TileLookUpFindsThePartnerTheAreaWalkFinds) {
    played::PlayedWorld played;
    GameWorld& w = played.world;
    // A copy, since spawning and ticking later on may move or change the component in the store.
    const Position home = *w.store.get<Position>(w.store.query<Pawn, Owner>().front());
    // Stacks of a few kinds heaped on a handful of tiles near the colonists, several to a tile, some full,
    // some perishable with expiries inside and outside the tolerance of each other.
    std::vector<EntityHandle> heaped;
    for (std::uint32_t i = 0; i < 36; ++i) {
        // Four columns by three rows give 12 tiles, and i, i + 12 and i + 24 share one. The kind
        // follows i % 3 as the row does, so each tile starts with three stacks of a single kind.
        const std::int32_t x = home.x - 2 + std::int32_t(i % 4), y = home.y + 1 + std::int32_t(i % 3);
        const char* type = i % 3 == 0 ? "Berry" : i % 3 == 1 ? "Log" : "Stone";
        const std::uint32_t max = i % 5 == 4 ? 20 : 10;
        const EntityHandle e =
            w.spawn_raw(Position{x, y, home.area}, EntityType(type), ItemStack{i % 7 == 0 ? max : 1 + i % 9, max}).first;
        // The step is just over half the tolerance: with 400 it is 201, so expiries one step apart
        // may merge and those two steps apart, 402, may not.
        if (i % 3 == 0) w.insert(e, Perishable{1000 + (i % 4) * (world::item_stack::kSpoilTolerance / 2 + 1)});
        heaped.push_back(e);
    }
    std::size_t found = 0, compared = 0;
    for (int round = 0; round < 30; ++round) {
        // Between rounds some stacks move to other tiles, leave the map or come back, and one is removed.
        for (std::size_t i = round % 5; i < heaped.size(); i += 5) {
            // Stacks are destroyed below, and the running world may remove others, so a remembered
            // handle can be stale.
            if (!w.store.alive(heaped[i])) continue;
            if (!w.store.has<Position>(heaped[i])) {
                // Everything that comes back lands on one tile, which heaps different kinds and
                // expiries together there.
                world::item_stack::place_item_at(w, heaped[i], home.area, home.x - 2, home.y + 1);
            } else if (i % 2 == 0) {
                w.move_to_area(heaped[i], Position{home.x - 2 + std::int32_t((i + round) % 4), home.y + 1, home.area});
            } else {
                world::item_stack::take_item_off_map(w, heaped[i]);
            }
        }
        if (round % 10 == 9) w.destroy_entity(heaped[std::size_t(round)]);
        played.run_ticks(1);

        for (EntityHandle e : w.store.query<Position, EntityType>()) {
            const Position pos = *w.store.get<Position>(e);
            const std::string type = w.store.get<EntityType>(e)->id;
            const std::uint32_t max = world::item_stack::units_of(w, e).second;
            std::optional<std::uint64_t> expiry;
            if (const Perishable* p = w.store.get<Perishable>(e)) expiry = p->expires_at_tick;
            // Asks with the stack's own expiry, with none, at the edge of the tolerance and one
            // tick beyond it. For a lasting stack the first three are all none, and the 5 asks on
            // behalf of an item that spoils.
            const std::optional<std::uint64_t> expiries[] = {
                expiry, std::nullopt, expiry ? std::optional(*expiry + world::item_stack::kSpoilTolerance) : std::nullopt,
                expiry ? std::optional(*expiry + world::item_stack::kSpoilTolerance + 1) : std::optional<std::uint64_t>(5)};
            // The neighbouring tile is asked about as well, which brings in tiles where no partner
            // lies.
            for (std::int32_t dx : {0, 1}) {
                for (const std::optional<std::uint64_t>& exp : expiries) {
                    const auto want = partner_by_area_walk(w, pos.area, pos.x + dx, pos.y, type, max, exp);
                    const auto got = world::item_stack::find_merge_partner_with_room(w, pos.area, pos.x + dx, pos.y, type, max, exp);
                    ASSERT_EQ(got, want) << "round " << round << " at " << pos.x + dx << "," << pos.y << " " << type;
                    ++compared;
                    if (want) ++found;
                }
            }
        }
    }
    // Without these totals the test would also pass if both searches always found nothing, or if
    // no question was ever refused.
    EXPECT_GT(found, 100u) << "the rounds found partners on " << found << " of " << compared << " look-ups";
    EXPECT_GT(compared, found) << "and refused some";
}

}  // namespace

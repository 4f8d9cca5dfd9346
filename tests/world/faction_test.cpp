#include "common/world_internals.hpp"
#include "world/faction.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "jobs/job.hpp"
#include "world/core/game_world.hpp"
#include "world/world_fixture.hpp"

namespace {

int g_creates = 0;
void count_create(GameWorld&, EntityHandle, Payload) { ++g_creates; }

class FactionTest : public ::testing::Test {
protected:
    static Events counting() {
        Events ev;
        ev.add_handler(Event::OnCreate, "Count", &count_create);
        return ev;
    }
    void SetUp() override { g_creates = 0; }
    GameWorld w = make_test_world(counting());
};

TEST_F(FactionTest, CreatesAQuietFactionRegisteredUnderTheOwnerId) {
    EntityHandle f = world::faction::find_or_create_faction(w, "alice", "Alice's Band");
    ASSERT_TRUE(w.store.alive(f));
    EXPECT_EQ(*w.store.get<Faction>(f), (Faction{"alice", "Alice's Band"}));
    EXPECT_EQ(w.store.get<Owner>(f)->id, "alice");
    EXPECT_TRUE(w.store.get<FactionGoals>(f)->goals.empty());
    EXPECT_TRUE(w.store.get<FactionWorkOrders>(f)->orders.empty());
    EXPECT_EQ(*w.store.get<PlannerState>(f), (PlannerState{0, {}}));
    EXPECT_FALSE(w.store.has<Position>(f));
    EXPECT_EQ(w.entity_by_id("alice"), f);
    ASSERT_NE(w.id_of(f), nullptr);
    EXPECT_EQ(*w.id_of(f), "alice");
    EXPECT_EQ(g_creates, 0);
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    EXPECT_TRUE(WorldInternals::entities_by_area(w).empty());
    EXPECT_TRUE(WorldInternals::tile_occupancy(w).empty());
}

TEST_F(FactionTest, FindsTheRegisteredFactionAgain) {
    EntityHandle f = world::faction::find_or_create_faction(w, "alice", "alice");
    std::size_t before = w.store.size();
    EXPECT_EQ(world::faction::find_or_create_faction(w, "alice", "another name"), f);
    EXPECT_EQ(w.store.size(), before);
    EXPECT_EQ(w.store.get<Faction>(f)->display_name, "alice");
}

TEST_F(FactionTest, FallsBackToTheFirstEntityCarryingTheFactionId) {
    // Not registered under its owner id (as after a load that kept another id).
    w.store.spawn(Faction{"other", "Other"});
    EntityHandle first = w.store.spawn(Faction{"camp_1", "Camp"});
    w.store.spawn(Faction{"camp_1", "Camp copy"});
    std::size_t before = w.store.size();
    EXPECT_EQ(world::faction::find_or_create_faction(w, "camp_1", "ignored"), first);
    EXPECT_EQ(w.store.size(), before);
}

TEST_F(FactionTest, RegisteredEntityThatLostItsFactionIsPassedOver) {
    EntityHandle f = world::faction::find_or_create_faction(w, "bob", "bob");
    w.remove<Faction>(f);
    EntityHandle g = world::faction::find_or_create_faction(w, "bob", "bob");
    EXPECT_NE(g, f);
    EXPECT_TRUE(w.store.has<Faction>(g));
}

TEST_F(FactionTest, NeverTakesOverTheIdOfAnotherLiveEntity) {
    auto [tree, tree_id] = w.spawn_raw(Position{1, 1, "map_a"}, Name{"Tree", "Tree", ""});
    EntityHandle f = world::faction::find_or_create_faction(w, tree_id, tree_id);
    EXPECT_NE(f, tree);
    EXPECT_TRUE(w.store.has<Faction>(f));
    // The id maps still name the tree, both ways.
    EXPECT_EQ(w.entity_by_id(tree_id), tree);
    EXPECT_EQ(*w.id_of(tree), tree_id);
    EXPECT_EQ(w.id_of(f), nullptr);
    // And the same faction is found again rather than a new one each time.
    std::size_t before = w.store.size();
    EXPECT_EQ(world::faction::find_or_create_faction(w, tree_id, tree_id), f);
    EXPECT_EQ(w.store.size(), before);
}

TEST_F(FactionTest, AStaleRegistrationIsReplaced) {
    auto [e, id] = w.spawn_raw(Position{1, 1, "map_a"});
    WorldInternals::despawn_bare(w, e);  // gone without the broadcast cleaning the id maps
    EntityHandle f = world::faction::find_or_create_faction(w, id, id);
    EXPECT_EQ(w.entity_by_id(id), f);
    EXPECT_EQ(w.id_of(e), nullptr);
}

// The index an owner's faction is found by, against a walk over every Faction in query order.
std::optional<EntityHandle> first_by_walk(const GameWorld& w, std::string_view owner) {
    std::optional<EntityHandle> found;
    w.store.each<Faction>([&](EntityHandle e, const Faction& f) {
        if (!found && f.id == owner) found = e;
    });
    return found;
}

TEST_F(FactionTest, TheIndexFindsEveryFactionItCreatedAndNothingElse) {
    std::vector<EntityHandle> made;
    for (int i = 0; i < 2000; ++i) {
        const std::string owner = "p" + std::to_string(i);
        EXPECT_EQ(world::faction::find_faction(w, owner), std::nullopt) << owner;
        made.push_back(world::faction::find_or_create_faction(w, owner, owner));
    }
    EXPECT_EQ(world::faction::faction_count(w), 2000u);
    const std::size_t entities = w.store.size();
    for (int i = 0; i < 2000; ++i) {
        const std::string owner = "p" + std::to_string(i);
        EXPECT_EQ(world::faction::find_faction(w, owner), made[i]) << owner;
        EXPECT_EQ(world::faction::find_or_create_faction(w, owner, "again"), made[i]) << owner;
    }
    for (std::string_view unknown : {"p2000", "P1", "p1 ", ""}) {
        EXPECT_EQ(world::faction::find_faction(w, unknown), std::nullopt) << unknown;
    }
    EXPECT_EQ(w.store.size(), entities);  // looking creates nothing
}

TEST_F(FactionTest, TheIndexFollowsFactionsMadeAndRemovedBehindItsBack) {
    const EntityHandle ann = world::faction::find_or_create_faction(w, "ann", "ann");
    const EntityHandle bob = world::faction::find_or_create_faction(w, "bob", "bob");
    ASSERT_EQ(world::faction::find_faction(w, "bob"), bob);
    // A bare entity given a Faction, unregistered (as a load can leave one), is found by its id; a
    // second of the same id after it is not the one found.
    const EntityHandle bare = w.store.spawn(Position{});
    w.store.insert(bare, Faction{"cy", "Cy"});
    w.store.spawn(Faction{"cy", "Cy again"});
    // Gone without the id maps being told: the index must not answer with the dead handle.
    WorldInternals::forget_id(w, bob);
    WorldInternals::id_to_entity(w).erase("bob");
    WorldInternals::despawn_bare(w, bob);
    // The Faction taken off a registered faction: passed over as before.
    w.store.remove<Faction>(ann);
    for (std::string_view owner : {"ann", "bob", "cy"}) {
        EXPECT_EQ(world::faction::find_faction(w, owner), first_by_walk(w, owner)) << owner;
    }
    EXPECT_EQ(world::faction::find_faction(w, "cy"), bare);
    EXPECT_EQ(world::faction::find_faction(w, "bob"), std::nullopt);
    // And a faction made again for the removed one is found from then on.
    const EntityHandle bob_again = world::faction::find_or_create_faction(w, "bob", "bob");
    EXPECT_NE(bob_again, bob);
    EXPECT_EQ(world::faction::find_faction(w, "bob"), bob_again);
    EXPECT_EQ(world::faction::find_faction(w, "cy"), bare);
}

TEST_F(FactionTest, AClearedWorldForgetsItsFactions) {
    world::faction::find_or_create_faction(w, "ann", "ann");
    w.clear_entities();
    EXPECT_EQ(world::faction::find_faction(w, "ann"), std::nullopt);
    // As many Faction changes as before the clear, in a new store: still not taken for the old one.
    const EntityHandle other = w.store.spawn(Faction{"bob", "bob"});
    EXPECT_EQ(world::faction::find_faction(w, "ann"), std::nullopt);
    EXPECT_EQ(world::faction::find_faction(w, "bob"), other);
}

TEST_F(FactionTest, OwnerIdOfCopiesTheOwnerOrGivesNone) {
    EntityHandle owned = w.store.spawn(Owner{"carol"});
    EntityHandle empty = w.store.spawn(Owner{""});
    EntityHandle none = w.store.spawn(Position{});
    EXPECT_EQ(world::faction::owner_id_of(w, owned), std::optional<std::string>("carol"));
    EXPECT_EQ(world::faction::owner_id_of(w, empty), std::optional<std::string>(""));
    EXPECT_EQ(world::faction::owner_id_of(w, none), std::nullopt);
    WorldInternals::despawn_bare(w, owned);
    EXPECT_EQ(world::faction::owner_id_of(w, owned), std::nullopt);
}

}  // namespace

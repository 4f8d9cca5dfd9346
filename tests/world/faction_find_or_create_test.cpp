/*
 * Checks that asking for a faction by owner id gives one entity per distinct id and the same
 * entity on repeat calls. The tests start from a world that already holds the fixture's "camp"
 * faction, then compare the returned handle with the stored components, the id maps and the area
 * index.
 */
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "world/faction.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "faction/faction_fixture.hpp"
#include "server_messages.hpp"
#include "world/serialize.hpp"

namespace {

using namespace faction_test;

class FindOrCreateTest : public ::testing::Test, protected FactionWorld {};

TEST_F(FindOrCreateTest, EveryIdGetsAFactionOfItsOwnTheEmptyOneIncluded) {
    std::set<EntityHandle> seen{faction};
    // Ids compare exactly, so "ann" and "Ann" must give two handles; the set starts with the
    // fixture's faction, so getting that one back would fail too.
    for (const char* id : {"", "npc:bandits", "ann", "Ann"}) {
        const EntityHandle f = world::faction::find_or_create_faction(world, id, id);
        EXPECT_TRUE(seen.insert(f).second) << "'" << id << "'";
        EXPECT_EQ(world.store.get<Faction>(f)->id, id);
        EXPECT_EQ(world.store.get<Owner>(f)->id, id);
        EXPECT_EQ(world.entity_by_id(id), f);
        EXPECT_EQ(world::faction::find_or_create_faction(world, id, "again"), f);
    }
}

TEST_F(FindOrCreateTest, AnIdMapEntryWithoutFactionFallsBackToTheScan) {
    // The id names an entity that is not a faction; the faction with that id is found by its Faction.
    WorldInternals::id_to_entity(world).erase("camp");
    WorldInternals::forget_id(world, faction);
    const EntityHandle squatter = world.store.spawn(Position{0, 0, kArea});
    world.register_id(squatter, "camp");
    // Counted after the squatter spawns, so an unchanged size proves the scan reused the old
    // faction instead of adding one.
    const std::size_t before = world.store.size();
    EXPECT_EQ(world::faction::find_or_create_faction(world, "camp", "Other Camp"), faction);
    EXPECT_EQ(world.store.size(), before);
    EXPECT_EQ(world.store.get<Faction>(faction)->display_name, "Camp");
}

TEST_F(FindOrCreateTest, AFreshFactionIsInNoAreaAndNotShownToClients) {
    const EntityHandle f = world::faction::find_or_create_faction(world, "newcomer", "newcomer");
    EXPECT_FALSE(WorldInternals::changed(world).contains(f));
    EXPECT_FALSE(world.store.has<Position>(f));
    for (const auto& [area, members] : WorldInternals::entities_by_area(world)) EXPECT_FALSE(members.contains(f)) << area;
    EXPECT_TRUE(world::serialize::serialize_entities_in_area(world, kArea).empty());
}

}  // namespace

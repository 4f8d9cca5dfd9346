// A whole world of islands written, read back and written again: the text is the same every time.

#include "common/world_internals.hpp"
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bundled_world.hpp"
#include "log.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/init.hpp"
#include "world/persistence/snapshot.hpp"

namespace {

// Three islands, a portal edge, and a colonist that is busy.
GameWorld islands_world() {
    // The fixed seed makes the random choices of the setup the same in each run.
    GameWorld world(bundled::registry(), Events{}, ChaCha12::from_seed_u64(42));
    world.current_tick = 987654321;
    for (const char* owner : {"ann", "bob", "cy"}) {
        const EntityHandle faction = world::faction::find_or_create_faction(world, owner, owner);
        world::init::init_island(world, faction, owner, owner,
                          IslandColonists{IslandColonists::Chosen{{{"Ash", "Beaucart", 10, 1}, {"Rowan", "Larivoix", 11, 2}}}});
    }
    // Comes after the loop because the portal joins two of the maps that the islands bring with
    // them.
    world.cartographer().add_portal("map_ann", {1, 2}, "map_bob", {3, 4});
    const auto colonists = world.store.query<Pawn>();
    // An ASSERT macro cannot be used in a function that returns a value, so the check is followed
    // by an if that keeps front and back from being called on an empty list.
    EXPECT_FALSE(colonists.empty());
    if (!colonists.empty()) {
        Job job;
        job.kind = JobType::Haul;
        job.state = 3;
        job.data = job_data::TargetEntity{colonists.back()};
        job.exclude = {colonists.front(), colonists.back()};
        WorldInternals::insert_bare(world, colonists.front(), job);
        WorldInternals::insert_bare(world, colonists.front(), ActiveTask{task::PickUp{colonists.back(), 4, 2}, 1});
        // Numbers that are hard to write exactly: 0.1 + 0.2 is the double 0.30000000000000004 and
        // not 0.3, and 1e16 is large. A writer that rounds would fail the comparison after
        // reading.
        WorldInternals::insert_bare(world, colonists.front(), Hunger{0.1 + 0.2, 1e16});
    }
    return world;
}

TEST(WorldDocument, IsWrittenReadBackAndWrittenAgainToTheSameText) {
    const GameWorld world = islands_world();
    const world::persistence::WorldSnapshot snapshot = world::persistence::snapshot_of(world);
    EXPECT_EQ(snapshot.maps.size(), 3u);
    EXPECT_EQ(snapshot.portals.size(), 1u);
    // Each entity with an id must have a record, and none may be counted twice.
    EXPECT_EQ(snapshot.entities.size(), WorldInternals::entity_to_id(world).size());
    EXPECT_EQ(snapshot.current_tick, 987654321u);

    const std::string text = world::persistence::write_document(snapshot);
    EXPECT_EQ(text.find_first_of("\n\t\r"), std::string::npos);
    // Looks only for a space after a colon or comma, so a lone space inside a name does not count
    // as formatting.
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos);
    auto read = world::persistence::read_document(text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, snapshot);
    // Equal values alone would not show a change in number format or member order, so the text is
    // compared too.
    EXPECT_EQ(world::persistence::write_document(*read), text);
    // The same world saved again gives the same text.
    EXPECT_EQ(world::persistence::write_document(world::persistence::snapshot_of(world)), text);
    // Maps come in id order.
    EXPECT_EQ(read->maps[0].id, "map_ann");
    EXPECT_EQ(read->maps[2].id, "map_cy");
}

TEST(WorldDocument, AFloatJsonCannotHoldIsWrittenAsANumberAndNamed) {
    GameWorld world = islands_world();
    const EntityHandle pawn = world.store.query<Pawn>().front();
    // Both edits must come before the snapshot, which is taken from the world as it stands at that
    // moment.
    WorldInternals::edit<Hunger>(world, pawn)->current = std::nan("");
    WorldInternals::edit<Pawn>(world, pawn)->energy = -std::numeric_limits<double>::infinity();
    // Has to exist before the document is written, or the lines would be logged without being
    // caught.
    logging::Capture capture;
    const std::string text = world::persistence::write_document(world::persistence::snapshot_of(world));
    const std::string& id = *world.id_of(pawn);
    // The whole list is compared, so other entities must cause no line. The pawn line comes first
    // although hunger was edited first, so the order is not that of the edits.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "[save] Entity " + id + ": pawn.energy is -inf, which JSON cannot hold; written as -1.7976931348623157e+308",
                  "[save] Entity " + id + ": hunger.current is NaN, which JSON cannot hold; written as 0.0"}));
    auto read = world::persistence::read_document(text);
    ASSERT_TRUE(read.ok()) << read.error();
    for (const auto& e : read->entities) {
        if (e.id != id) continue;
        EXPECT_EQ(e.hunger->current, 0.0);
        // Negative infinity becomes the lowest finite double, and its 17 digits read back to
        // exactly that value, so a plain equality check is enough.
        EXPECT_EQ(e.pawn->energy, -std::numeric_limits<double>::max());
    }
}

}  // namespace

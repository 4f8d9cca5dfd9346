// The offers' question "is there any designated target" against the job's own nearest search, on a
// world made by play.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/played_world.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "jobs/pawn_lines.hpp"
#include "jobs/searches.hpp"
#include "jobs/clear_job.hpp"

namespace {

constexpr DesignationKind kKinds[] = {DesignationKind::Harvest, DesignationKind::Haul, DesignationKind::Chop,
                                      DesignationKind::Mine};

// Designates every second thing standing on a map for one of the players, in turn, with the kinds
// in turn, and reserves every fifth of those: designations of both owners, of every kind, some taken.
void designate_things(GameWorld& world) {
    const char* owners[] = {"ann", "bob", ""};
    std::size_t n = 0;
    for (EntityHandle e : world.store.query<EntityType, Position>()) {
        if (world.store.has<Pawn>(e) || world.store.has<Zone>(e) || world.store.has<Designated>(e) || n++ % 2 != 0) continue;
        world.insert(e, Designated{kKinds[n % 4], owners[n % 3]});
        if (n % 5 == 0) jobs::reserve(world, e, e);
    }
}

TEST(AnyDesignated, AnswersAsTheNearestSearchForEveryPawnKindSightAndExclusion) {
    played::PlayedWorld played;
    GameWorld& world = played.world;
    designate_things(world);
    std::size_t found = 0, missed = 0;
    for (int round = 0; round < 4; ++round) {
        for (EntityHandle pawn : world.store.query<Pawn>()) {
            for (DesignationKind kind : kKinds) {
                for (std::uint32_t radius : {0u, 8u, 4000000000u}) {
                    jobs::ExcludeSet exclude;
                    // Each nearest target excluded in turn, until none is left: the answer must
                    // follow the exclusions down to "none".
                    for (int step = 0; step < 6; ++step) {
                        const auto nearest = jobs::find_nearest_designated(world, pawn, kind, radius, exclude);
                        EXPECT_EQ(jobs::any_designated(world, pawn, kind, radius, exclude), nearest.has_value())
                            << "round " << round << " kind " << static_cast<int>(kind) << " radius " << radius
                            << " excluded " << exclude.size();
                        if (!nearest) {
                            ++missed;
                            break;
                        }
                        ++found;
                        exclude.insert(nearest->entity);
                    }
                }
            }
        }
        played.run_ticks(15);
    }
    // Both answers were asked for many times.
    EXPECT_GT(found, 20u);
    EXPECT_GT(missed, 20u);
}

TEST(DesignatedKindsPresent, AnswersAsAnyDesignatedForEveryKindAndPawn) {
    played::PlayedWorld played;
    GameWorld& world = played.world;
    designate_things(world);
    std::size_t present = 0, absent = 0;
    const auto compare_every_pawn = [&](const char* when) {
        for (EntityHandle pawn : world.store.query<Pawn>()) {
            const std::uint8_t kinds = jobs::designated_kinds_present(world, pawn);
            for (DesignationKind kind : kKinds) {
                const bool any = jobs::any_designated(world, pawn, kind, 0, jobs::ExcludeSet{});
                EXPECT_EQ((kinds & jobs::designation_bit(kind)) != 0, any)
                    << when << " kind " << static_cast<int>(kind) << " pawn " << jobs::pawn_log_label(world, pawn);
                ++(any ? present : absent);
            }
        }
    };
    for (int round = 0; round < 4; ++round) {
        compare_every_pawn("played");
        // Reservations and designations taken away and given, as jobs and players do between offers.
        std::size_t n = 0;
        for (EntityHandle e : world.store.query<Designated>()) {
            if (n++ % 3 == 0) jobs::reserve(world, e, e);
        }
        compare_every_pawn("reserved");
        n = 0;
        for (EntityHandle e : world.store.query<Designated>()) {
            if (n++ % 2 == 0) world.remove<Designated>(e);
        }
        compare_every_pawn("cleared");
        designate_things(world);
        played.run_ticks(15);
    }
    EXPECT_GT(present, 20u);
    EXPECT_GT(absent, 20u);
}

TEST(DesignatedKindsPresent, NeverThePawnItselfNorAReservedTargetNorWithoutPosition) {
    played::PlayedWorld played;
    GameWorld& world = played.world;
    const EntityHandle pawn = world.store.query<Pawn, Owner>().front();
    const std::string owner = world.store.get<Owner>(pawn)->id;
    for (EntityHandle e : world.store.query<Designated>()) world.remove<Designated>(e);
    EXPECT_EQ(jobs::designated_kinds_present(world, pawn), 0);
    // Designated itself: never its own target.
    world.insert(pawn, Designated{DesignationKind::Chop, owner});
    EXPECT_EQ(jobs::designated_kinds_present(world, pawn), 0);
    const Position at = *world.store.get<Position>(pawn);
    const EntityHandle log = world.spawn_raw(Position{at.x, at.y, at.area}, Designated{DesignationKind::Mine, owner}).first;
    EXPECT_EQ(jobs::designated_kinds_present(world, pawn), jobs::designation_bit(DesignationKind::Mine));
    jobs::reserve(world, log, pawn);
    EXPECT_EQ(jobs::designated_kinds_present(world, pawn), 0);
    world.remove<Reserved>(log);
    world.remove<Position>(pawn);
    EXPECT_EQ(jobs::designated_kinds_present(world, pawn), 0);
}

}  // namespace

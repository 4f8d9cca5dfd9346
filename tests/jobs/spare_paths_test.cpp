// Kept paths come back as a fresh one-segment path, whatever the walk they were taken from, and a
// walk's end hands its path to the world's pool.

#include <gtest/gtest.h>

#include "components/pawn.hpp"
#include "components/place.hpp"
#include "jobs/spare_paths.hpp"
#include "world/core/game_world.hpp"
#include "world/path_pool.hpp"
#include "world/world_fixture.hpp"

namespace {

MovePath walked(std::uint64_t seg, std::uint64_t step) {
    MovePath p;
    p.segments.push_back(AreaStep{"map_a", {{1, 1}, {2, 1}, {3, 2}}});
    p.segments.push_back(AreaStep{"a rather long area name past the short-string room", {{0, 0}}});
    p.seg_idx = seg;
    p.step_idx = step;
    return p;
}

TEST(SparePaths, ATakenPathIsOneEmptySegmentInTheAreaAsked) {
    const MovePath fresh = MovePath::from_single_area("map_b", {});
    struct Case {
        const char* name;
        bool give_first;
        MovePath given;
    };
    const Case cases[] = {
        {"nothing kept", false, {}},
        {"a walk of two segments, ended", true, walked(2, 0)},
        {"a walk cut short in its second segment", true, walked(1, 1)},
        {"a path without segments", true, MovePath{}},
    };
    PathPool pool;
    for (const Case& c : cases) {
        if (c.give_first) pool.give(MovePath(c.given));
        EXPECT_EQ(pool.take_single("map_b"), fresh) << c.name;
    }
}

TEST(SparePaths, EveryGivenPathComesBackEmpty) {
    PathPool pool;
    for (int i = 0; i < 5; ++i) pool.give(walked(1, static_cast<std::uint64_t>(i)));
    for (int i = 0; i < 7; ++i) {
        const MovePath p = pool.take_single("map_c");
        ASSERT_EQ(p.segments.size(), 1u) << i;
        EXPECT_EQ(p.segments[0].area, "map_c") << i;
        EXPECT_TRUE(p.segments[0].steps.empty()) << i;
        EXPECT_EQ(p.seg_idx, 0u) << i;
        EXPECT_EQ(p.step_idx, 0u) << i;
    }
}

// A walk's end takes the pawn's path off quietly and keeps it in that world's pool, whose next take
// hands its storage back; a pawn without a path gives nothing.
TEST(SparePaths, AnEndedWalkGoesToTheWorldsPool) {
    GameWorld world = make_test_world();
    GameWorld other = make_test_world();
    const EntityHandle pawn = world.store.spawn(Position{0, 0, "map_a"}, walked(1, 1));
    world.clear_changes();

    jobs::spare_paths::take_off(world, pawn);
    EXPECT_FALSE(world.store.has<MovePath>(pawn));
    EXPECT_FALSE(world.changes().contains(pawn)) << "taken off quietly";
    EXPECT_EQ(world.path_pool().size(), 1u);
    EXPECT_EQ(other.path_pool().size(), 0u) << "each world keeps its own";

    jobs::spare_paths::take_off(world, pawn);
    EXPECT_EQ(world.path_pool().size(), 1u) << "no path, nothing kept";

    const MovePath again = world.path_pool().take_single("map_d");
    EXPECT_EQ(again, MovePath::from_single_area("map_d", {}));
    EXPECT_GE(again.segments.capacity(), 2u) << "the ended walk's storage, not a fresh path";
    EXPECT_EQ(world.path_pool().size(), 0u);
}

}  // namespace

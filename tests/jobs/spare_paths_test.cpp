// Kept paths come back as a fresh one-segment path, whatever the walk they were taken from.

#include <gtest/gtest.h>

#include "components/pawn.hpp"
#include "jobs/spare_paths.hpp"

namespace {

using jobs::spare_paths::give;
using jobs::spare_paths::take_single;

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
    for (const Case& c : cases) {
        if (c.give_first) give(MovePath(c.given));
        EXPECT_EQ(take_single("map_b"), fresh) << c.name;
    }
}

TEST(SparePaths, EveryGivenPathComesBackEmpty) {
    for (int i = 0; i < 5; ++i) give(walked(1, static_cast<std::uint64_t>(i)));
    for (int i = 0; i < 7; ++i) {
        const MovePath p = take_single("map_c");
        ASSERT_EQ(p.segments.size(), 1u) << i;
        EXPECT_EQ(p.segments[0].area, "map_c") << i;
        EXPECT_TRUE(p.segments[0].steps.empty()) << i;
        EXPECT_EQ(p.seg_idx, 0u) << i;
        EXPECT_EQ(p.step_idx, 0u) << i;
    }
}

}  // namespace

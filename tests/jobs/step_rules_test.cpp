#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "jobs/step_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "jobs_fixture.hpp"
#include "world/cartographer.hpp"

namespace {

using namespace jobs_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SaturatingU32, CutsTowardZeroAndSaturates) {
    struct Case {
        double value;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0.0, 0},          {0.99, 0},           {1.0, 1},          {41.7, 41},
        {-0.5, 0},         {-3.0, 0},           {kNaN, 0},         {-kInf, 0},
        {4294967294.9, 4294967294u}, {4294967295.0, UINT32_MAX}, {1e300, UINT32_MAX}, {kInf, UINT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(jobs::saturating_u32(c.value), c.expected) << c.value;
}

TEST(WorkTicks, BaseTimesModifierRoundedHalfAwayAndAtLeastOne) {
    struct Case {
        std::uint32_t base;
        double modifier;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {40, 1.0, 40},         {6, 0.75, 5},  // 4.5 rounds up
        {12, 0.125, 2},        // 1.5 rounds up
        {10, 0.24, 2},         // 2.4 rounds down
        {8, 1.5, 12},          {60, 0.5, 30},
        {0, 1.0, 1},           {0, 5.0, 1},  // a base of 0 still takes a tick
        {10, 0.0, 1},          {10, -1.0, 1},  {10, -0.04, 1},
        {10, kNaN, 1},         {10, -kInf, 1},
        {10, kInf, UINT32_MAX}, {UINT32_MAX, 2.0, UINT32_MAX}, {UINT32_MAX, 1.0, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jobs::work_ticks(c.base, c.modifier), c.expected) << c.base << " x " << c.modifier;
    }
}

// A skills handler stand-in: the modifier it gives, and what it was asked.
double g_modifier = 1.0;
std::string g_skill_seen;
double g_modifier_seen = 0.0;
void set_modifier(GameWorld&, EntityHandle, Payload p) {
    auto* data = p.get<GetSkillWorkModifierData>();
    if (!data) return;
    g_skill_seen = std::string(data->skill);
    g_modifier_seen = data->modifier;
    data->modifier = g_modifier;
}

TEST(WorkDuration, AsksTheSkillModifierStartingFromOne) {
    Events events;
    events.add_handler(Event::GetSkillWorkModifier, "Skills", &set_modifier);
    GameWorld w = seeing_world(std::move(events));
    const EntityHandle pawn = pawn_at(w, 1, 1);

    struct Case {
        double modifier;
        std::uint32_t base;
        std::uint32_t expected;
    };
    const Case cases[] = {{0.75, 6, 5}, {1.0, 40, 40}, {0.0, 60, 1}, {-2.0, 60, 1}, {kNaN, 60, 1}, {2.0, 6, 12}};
    for (const Case& c : cases) {
        g_modifier = c.modifier;
        g_modifier_seen = 0.0;
        EXPECT_EQ(jobs::work_duration(w, pawn, "Haul", c.base), c.expected) << c.modifier;
        EXPECT_EQ(g_skill_seen, "Haul");
        EXPECT_EQ(g_modifier_seen, 1.0);
    }
}

TEST(WorkDuration, WithoutAHandlerTheBaseStands) {
    GameWorld w = seeing_world();
    const EntityHandle pawn = pawn_at(w, 1, 1);
    EXPECT_EQ(jobs::work_duration(w, pawn, "Mine", 60), 60u);
    EXPECT_EQ(jobs::work_duration(w, pawn, "Mine", 0), 1u);
}

TEST(SenseCaps, EyesGiveSightAndNoEyesNone) {
    GameWorld w = seeing_world();
    const EntityHandle pawn = pawn_at(w, 1, 1);  // a spawned pawn gets Eyes {10}
    const EntityHandle blind = thing_at(w, 2, 2, "map_a");
    w.insert(pawn, Eyes{7});
    const SenseCaps seeing = jobs::sense_caps(w, pawn);
    EXPECT_TRUE(seeing.has_eyes);
    EXPECT_EQ(seeing.radius_tiles, 7u);
    const SenseCaps none = jobs::sense_caps(w, blind);
    EXPECT_FALSE(none.has_eyes);
    EXPECT_EQ(none.radius_tiles, 0u);
}

TEST(NearestScore, SquaredDistancePlusTenThousandInAnotherAreaWrapping) {
    struct Case {
        std::int32_t px, py;
        const char* pawn_area;
        std::int32_t x, y;
        const char* area;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0, "a", 3, 0, "a", 9},
        {0, 0, "a", 0, 2, "b", 10004},
        {5, 5, "a", 5, 5, "b", 10000},
        {-2, 1, "a", 1, -3, "a", 25},
        // 65536² wraps to 0 in 32 bits; 46341² overflows into the negatives.
        {0, 0, "a", 65536, 0, "a", 0},
        {0, 0, "a", 46341, 0, "a", static_cast<std::int32_t>(46341u * 46341u)},
        {INT32_MIN, 0, "a", INT32_MAX, 0, "a", 1},  // the difference wraps to -1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jobs::nearest_score(c.px, c.py, c.pawn_area, c.x, c.y, c.area), c.expected)
            << c.x << "," << c.y << " from " << c.px << "," << c.py;
    }
}

TEST(ApproachTile, NearestWalkableNeighbourOfTheFootprintElseTheTargetTile) {
    GameWorld w = seeing_world();
    const EntityHandle pawn = pawn_at(w, 10, 2);
    const Position target{10, 5, "map_a"};
    // 1 x 1: the tile above the target is nearest to a pawn standing above it.
    EXPECT_EQ(jobs::approach_tile(w, pawn, target, {1, 1}), (TilePos{10, 4}));
    // 3 x 2 footprint from (10, 5): from below, the row under it.
    WorldInternals::edit<Position>(w, pawn)->y = 12;
    EXPECT_EQ(jobs::approach_tile(w, pawn, target, {3, 2}), (TilePos{10, 7}));
    // Without a Position the pawn is taken to stand on the target's tile: of the four neighbours at
    // distance 1 the one of the smaller y wins (for a 3 x 2 footprint, the smaller x among the row).
    const EntityHandle nowhere = w.store.spawn(Pawn{});
    EXPECT_EQ(jobs::approach_tile(w, nowhere, target, {1, 1}), (TilePos{10, 4}));
    EXPECT_EQ(jobs::approach_tile(w, nowhere, target, {3, 2}), (TilePos{10, 4}));
    // Every neighbour blocks (outside the map): the target's own tile.
    const Position walled{0, 0, "map_none"};
    EXPECT_EQ(jobs::approach_tile(w, pawn, walled, {1, 1}), (TilePos{0, 0}));
}

}  // namespace

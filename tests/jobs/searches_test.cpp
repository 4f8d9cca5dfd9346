/*
 * Checks how a pawn picks a target: what it may know about, the nearest edible, designated or
 * material entity, the best leisure item, and the tile where it can put down its load. Most tests
 * are tables whose rows each build a fresh world, so zones, reservations and blocked tiles from
 * one row cannot leak into the next. The nearest-entity searches score by squared distance plus
 * 10000 for another area, and leisure subtracts a distance cost from quality instead. Drop spots
 * combine a ranking of stockpile zones with a per-tile acceptance test, which is also exercised
 * directly.
 */
#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "jobs/searches.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/table_position.hpp"
#include "jobs_fixture.hpp"
#include "world/actions.hpp"
#include "jobs/clear_job.hpp"
#include "world/cartographer.hpp"

namespace {

using namespace jobs_test;
using jobs::ExcludeSet;

// Larger than INT32_MAX (2147483647), so the far edge of a zone this wide does not fit in signed
// 32-bit arithmetic: -10 + 4000000000 is 3999999990.
constexpr std::uint32_t kWide = 4000000000u;

// ---- Discoverability ----

struct ZoneSpec {
    // A zone covers its corner and width - 1 tiles beyond it: x = 17 with width 3 covers 17, 18
    // and 19, so a thing at x = 20 is outside.
    const char* area;
    std::int32_t x, y;
    std::uint32_t width, height;
    ZoneType type = ZoneType::Stockpile;
};

TEST(TargetIsDiscoverable, DesignatedStockpiledOrInSight) {
    // The pawn stands at (5, 5) of map_a; map_b is another area.
    struct Case {
        const char* name;
        test_table::TablePosition at;
        // An absent value means the target gets no Designated component at all. An empty string
        // means designated with no owner, which matches only a pawn whose own owner is empty too.
        std::optional<std::string> designated_for;
        std::vector<ZoneSpec> zones;
        const char* owner;
        // Sight is a square, not a circle: (15, 15) is max(10, 10) = 10 from (5, 5) and is seen,
        // (16, 5) is 11 away and is not. Zero switches sight off altogether instead of leaving the
        // pawn its own tile.
        std::uint32_t radius;
        bool expected;
    };
    // The rows with extreme numbers need arithmetic wider than 32 signed bits. From x = 5 to
    // INT32_MIN is 2147483653 tiles, more than an int32 holds but still below a radius of
    // UINT32_MAX. The zone from -5 with width 10 ends at x = 4, which catches a negative start
    // being clamped to 0 without shortening the width.
    const Case cases[] = {
        {"designated for the owner, far away in another area", {19, 19, "map_b"}, "ann", {}, "ann", 10, true},
        {"designated for someone else", {19, 19, "map_a"}, "bob", {}, "ann", 10, false},
        {"designated for no one, pawn without owner", {19, 19, "map_a"}, "", {}, "", 10, true},
        {"designated for no one, pawn with an owner", {19, 19, "map_a"}, "", {}, "ann", 10, false},
        {"designated for the owner, pawn without owner", {19, 19, "map_a"}, "ann", {}, "", 10, false},
        {"on another player's stockpile", {18, 2, "map_a"}, {}, {{"map_a", 17, 1, 3, 3}}, "ann", 10, true},
        {"on a stockpile of another area", {3, 3, "map_b"}, {}, {{"map_b", 3, 3, 1, 1}}, "ann", 0, true},
        {"the stockpile lies in another area", {18, 2, "map_a"}, {}, {{"map_b", 17, 1, 3, 3}}, "ann", 10, false},
        {"just right of the stockpile", {20, 2, "map_a"}, {}, {{"map_a", 17, 1, 3, 3}}, "ann", 10, false},
        {"just below the stockpile", {18, 4, "map_a"}, {}, {{"map_a", 17, 1, 3, 3}}, "ann", 10, false},
        {"a haul zone is no stockpile", {18, 2, "map_a"}, {}, {{"map_a", 17, 1, 3, 3, ZoneType::Haul}}, "ann", 10,
         false},
        {"a stockpile of width 0 covers nothing", {17, 1, "map_a"}, {}, {{"map_a", 17, 1, 0, 3}}, "ann", 10, false},
        {"a stockpile 4,000,000,000 wide", {2000000000, 19, "map_a"}, {}, {{"map_a", -10, 19, kWide, 1}}, "ann", 10,
         true},
        {"a stockpile from x = -5 of width 10 ends before x = 5", {5, 30, "map_a"}, {}, {{"map_a", -5, 30, 10, 1}},
         "ann", 10, false},
        {"in sight, Chebyshev 10", {15, 15, "map_a"}, {}, {}, "ann", 10, true},
        {"out of sight, 11 tiles", {16, 5, "map_a"}, {}, {}, "ann", 10, false},
        {"sight 0 sees not even its own tile", {5, 5, "map_a"}, {}, {}, "ann", 0, false},
        {"sight works only in the own area", {5, 5, "map_b"}, {}, {}, "ann", 10, false},
        {"far coordinates do not overflow", {INT32_MIN, INT32_MIN, "map_a"}, {}, {}, "ann", UINT32_MAX, true},
    };
    for (const Case& c : cases) {
        GameWorld w = seeing_world();
        const Position spot = c.at.position();
        const EntityHandle target = thing_at(w, spot.x, spot.y, spot.area);
        if (c.designated_for) w.insert(target, Designated{DesignationKind::Haul, *c.designated_for});
        for (const ZoneSpec& z : c.zones) zone_at(w, z.area, z.x, z.y, z.width, z.height, z.type);
        EXPECT_EQ(jobs::target_is_discoverable(w, target, spot, c.owner, "map_a", 5, 5, c.radius), c.expected)
            << c.name;
    }
}

TEST(TargetIsDiscoverable, FollowsZonesAsTheyAreCreatedAndRemoved) {
    GameWorld w = seeing_world();
    const EntityHandle target = thing_at(w, 15, 15, "map_a");
    const Position at = *w.store.get<Position>(target);
    // The observer stands at (0, 0) with radius 10 and the target is 15 away, so sight never helps
    // and every change in the answer comes from a zone.
    const auto known = [&] { return jobs::target_is_discoverable(w, target, at, "ann", "map_a", 0, 0, 10); };
    EXPECT_FALSE(known());

    // The 2 by 2 zone at (14, 14) covers 14 and 15 on both axes, so the target lies on its last
    // tile. Its owner is bob while the question is asked for ann: stockpiles make things known to
    // everyone.
    world::actions::create_zone(w, "bob", "map_a", 14, 14, 2, 2, ZoneType::Stockpile, false);
    EXPECT_TRUE(known());
    const EntityHandle zone = w.store.query<Zone>().front();

    // A destroyed zone stays in the store until the broadcast removes it, and counts until then.
    w.destroy_entity(zone);
    EXPECT_TRUE(known());
    w.despawn_now(zone);
    EXPECT_FALSE(known());

    // A zone that becomes a stockpile later (its Zone replaced) counts from then on.
    const EntityHandle haul = zone_at(w, "map_a", 15, 15, 1, 1, ZoneType::Haul);
    EXPECT_FALSE(known());
    w.insert(haul, Zone{ZoneType::Stockpile, 1, 1, false});
    EXPECT_TRUE(known());
    // Losing the Zone component must end the cover just as removing the whole entity does.
    w.remove<Zone>(haul);
    EXPECT_FALSE(known());
}

// ---- The nearest-entity scan ----

struct FoodWorld {
    // Initialized before the constructor body runs, which links the areas and spawns the pawn in
    // this world. Only map_a and map_b are linked, so a test that wants an unreachable area has to
    // add a third.
    GameWorld w = seeing_world();
    EntityHandle pawn;

    FoodWorld() {
        link(w, "map_a", "map_b");
        pawn = pawn_at(w, 5, 5);
    }
    EntityHandle apple(std::int32_t x, std::int32_t y, const char* area = "map_a") {
        return thing_at(w, x, y, area, Edible{10.0}, EntityType("Apple"));
    }
    // The filter is the only part specific to food; knowledge, reach, reservations and scoring
    // belong to the general search.
    std::optional<NearestTarget> nearest(const ExcludeSet& exclude = {}) {
        return jobs::find_nearest(w, pawn, exclude, &jobs::filter_edible);
    }
};

TEST(FindNearest, ALocalAppleBeatsANearerOneInAnotherArea) {
    FoodWorld f;
    const EntityHandle local = f.apple(8, 5);   // 3 tiles to the side: 9
    const EntityHandle remote = f.apple(5, 7, "map_b");  // 2 tiles, on a stockpile of map_b: 4 + 10000
    // Sight does not cross areas, so without this stockpile the remote apple would not be a
    // candidate and the comparison of scores would prove nothing.
    zone_at(f.w, "map_b", 5, 7, 1, 1);
    auto found = f.nearest();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (NearestTarget{"map_a", 8, 5, local, 9}));

    // The reservation is made with the searching pawn itself, so holding it does not bring the
    // apple back into the pawn's own search.
    jobs::reserve(f.w, local, f.pawn);  // a reserved apple is never returned
    found = f.nearest();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (NearestTarget{"map_b", 5, 7, remote, 10004}));

    found = f.nearest(ExcludeSet{remote});
    EXPECT_FALSE(found);
}

TEST(FindNearest, WhatThePawnCannotKnowOfOrReachIsNotFound) {
    struct Case {
        const char* name;
        std::int32_t x, y;
        const char* area;
        bool on_stockpile;
        bool found;
    };
    // Knowing and reaching are separate conditions. The last row satisfies the first through its
    // stockpile and fails only on the second, while the map_b row is reachable but unknown.
    const Case cases[] = {
        {"10 tiles away, in sight", 15, 5, "map_a", false, true},
        {"11 tiles away, undesignated", 16, 5, "map_a", false, false},
        {"11 tiles away on another player's stockpile", 16, 5, "map_a", true, true},
        {"in another area, off any stockpile", 5, 5, "map_b", false, false},
        {"on a stockpile of an area no portal reaches", 5, 5, "map_c", true, false},
    };
    for (const Case& c : cases) {
        FoodWorld f;
        // Created but never linked, so the map_c row fails for want of a route and not for want of
        // a map.
        f.w.cartographer().create_map("map_c", 20, 20);
        const EntityHandle apple = f.apple(c.x, c.y, c.area);
        if (c.on_stockpile) world::actions::create_zone(f.w, "bob", c.area, c.x, c.y, 1, 1, ZoneType::Stockpile, false);
        const auto found = f.nearest();
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        if (found) {
            EXPECT_EQ(found->entity, apple) << c.name;
        }
    }
}

TEST(FindNearest, ASearcherWithoutEyesOrPositionFindsNothingAndNeverItself) {
    FoodWorld f;
    // At distance 0 the pawn would beat every apple if it were considered.
    f.w.insert(f.pawn, Edible{5.0});  // the pawn itself is never a candidate
    EXPECT_FALSE(f.nearest());
    const EntityHandle apple = f.apple(6, 5);
    EXPECT_EQ(f.nearest()->entity, apple);

    f.w.remove<Eyes>(f.pawn);
    // The apple is both near and stockpiled here, which leaves the missing Eyes as the sole reason
    // for finding nothing.
    zone_at(f.w, "map_a", 6, 5, 1, 1);  // even a stockpiled apple needs a pawn that can look
    EXPECT_FALSE(f.nearest());

    f.w.insert(f.pawn, Eyes{0});  // sight 0: stockpiles and designations still count
    EXPECT_EQ(f.nearest()->entity, apple);

    f.w.remove<Position>(f.pawn);
    EXPECT_FALSE(f.nearest());
}

// ---- Designated things and materials ----

TEST(FindNearestDesignated, OnlyTheOwnersDesignationsOfTheKindThatAreFree) {
    struct Case {
        const char* name;
        // Ownership is compared for equality, with a pawn without Owner counting as "". It
        // therefore takes unowned designations and no others, and an owned pawn does not take
        // unowned ones.
        const char* pawn_owner;  // "" = no Owner
        DesignationKind kind;
        const char* owner_id;
        bool reserved;
        bool found;
    };
    const Case cases[] = {
        {"own designation", "ann", DesignationKind::Chop, "ann", false, true},
        {"another owner's designation", "ann", DesignationKind::Chop, "bob", false, false},
        {"another kind", "ann", DesignationKind::Mine, "ann", false, false},
        {"reserved", "ann", DesignationKind::Chop, "ann", true, false},
        {"pawn without owner, unowned designation", "", DesignationKind::Chop, "", false, true},
        {"pawn without owner, owned designation", "", DesignationKind::Chop, "ann", false, false},
        {"pawn with owner, unowned designation", "ann", DesignationKind::Chop, "", false, false},
    };
    for (const Case& c : cases) {
        GameWorld w = seeing_world();
        const EntityHandle pawn = pawn_at(w, 1, 1, c.pawn_owner);
        // Far beyond the sight radius of 10, so only the designation can make the tree known. The
        // spot is also outside the 20 by 20 map, and the search still returns it because it goes
        // by position and does not look at the tile.
        const EntityHandle tree = thing_at(w, 300, 300, "map_a", Designated{c.kind, c.owner_id});
        if (c.reserved) jobs::reserve(w, tree, pawn);
        const auto found = jobs::find_nearest_designated(w, pawn, DesignationKind::Chop, 10, {});
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        if (found) {
            // The offset is 299 on each axis, giving 2 * 89401 = 178802.
            EXPECT_EQ(*found, (NearestTarget{"map_a", 300, 300, tree, 299 * 299 * 2})) << c.name;
        }
    }
}

TEST(FindNearestDesignated, AnotherAreaAddsTenThousand) {
    struct Case {
        std::int32_t local_distance;  // along x, in the pawn's area
        bool local_wins;
    };
    // The remote candidate stands on the pawn's own coordinates: score 10000.
    const Case cases[] = {{0, true}, {99, true}, {101, false}};
    for (const Case& c : cases) {
        GameWorld w = seeing_world();
        link(w, "map_a", "map_b");
        const EntityHandle pawn = pawn_at(w, 0, 0);
        const EntityHandle remote = thing_at(w, 0, 0, "map_b", Designated{DesignationKind::Harvest, "ann"});
        const EntityHandle local =
            thing_at(w, c.local_distance, 0, "map_a", Designated{DesignationKind::Harvest, "ann"});
        // Radius 0 turns sight off, so both candidates are known through their designations alone.
        const auto found = jobs::find_nearest_designated(w, pawn, DesignationKind::Harvest, 0, {});
        ASSERT_TRUE(found);
        EXPECT_EQ(found->entity, c.local_wins ? local : remote) << c.local_distance;
        EXPECT_EQ(found->score, c.local_wins ? c.local_distance * c.local_distance : 10000);
    }
}

TEST(FindNearestMaterial, TheNearestDiscoverableItemOfTheTypeWhoeverDesignatedIt) {
    GameWorld w = seeing_world();
    const EntityHandle pawn = pawn_at(w, 5, 5);
    const EntityHandle far_log = thing_at(w, 19, 19, "map_a", EntityType("Log"));  // out of sight
    thing_at(w, 6, 5, "map_a", EntityType("log"));                                 // the type is exact
    const EntityHandle stone = thing_at(w, 7, 5, "map_a", EntityType("Stone"));
    EXPECT_FALSE(jobs::find_nearest_material(w, pawn, "Log", 10, {}));

    // Another owner's designation makes no difference to a material search (but still not discoverable).
    w.insert(far_log, Designated{DesignationKind::Haul, "bob"});
    // A designation reveals an item only to pawns of the same owner, and a pawn spawned by default
    // belongs to ann. Bob's mark therefore leaves the log unknown until the stockpile below covers
    // it, and from then on it is no reason to refuse the log.
    EXPECT_FALSE(jobs::find_nearest_material(w, pawn, "Log", 10, {}));
    zone_at(w, "map_a", 19, 19, 1, 1);
    const auto found = jobs::find_nearest_material(w, pawn, "Log", 10, {});
    ASSERT_TRUE(found);
    // The pawn is at (5, 5), so the log is 14 away on each axis: 196 + 196 = 392.
    EXPECT_EQ(*found, (NearestTarget{"map_a", 19, 19, far_log, 14 * 14 * 2}));
    EXPECT_FALSE(jobs::find_nearest_material(w, pawn, "Log", 10, ExcludeSet{far_log}));
    EXPECT_EQ(jobs::find_nearest_material(w, pawn, "Stone", 10, {})->entity, stone);
}

// ---- Leisure ----

TEST(FindBestLeisure, QualityLessDistanceAndAreaPenalty) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Item {
        std::int32_t dx, dy;
        const char* area;
        // Non-finite values must be dropped before comparing. Every ordering test against NaN is
        // false, so a search that took the first item as its best and then looked for something
        // greater would keep a leading NaN; the row with NaN listed first and a plain -500 after
        // it catches that.
        double quality;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        // An index into items, because the entities do not exist until the row runs.
        std::optional<std::size_t> winner;
    };
    // The pawn stands at (5, 5) of map_a and sees 10 tiles; items of map_b lie on a stockpile.
    const Case cases[] = {
        {"quality 60 at distance² 200 (56) beats 50 at 100 (48)", {{10, 0, "map_a", 50}, {10, 10, "map_a", 60}}, 1},
        {"the same 60 in another area is worth -44", {{10, 0, "map_a", 50}, {10, 10, "map_b", 60}}, 0},
        {"no minimum: -44 is still the best there is", {{10, 10, "map_b", 60}}, 0},
        {"a nearer item of equal quality wins", {{3, 0, "map_a", 20}, {2, 0, "map_a", 20}}, 1},
        {"not a number never wins", {{1, 0, "map_a", kNaN}, {10, 10, "map_a", -500}}, 1},
        {"infinity never wins", {{10, 10, "map_a", 1}, {0, 1, "map_a", kInf}}, 0},
        {"minus infinity never wins either", {{0, 1, "map_a", -kInf}}, std::nullopt},
        {"only not-a-number items: none", {{0, 1, "map_a", kNaN}, {1, 1, "map_a", kNaN}}, std::nullopt},
        {"out of sight and off any stockpile", {{11, 0, "map_a", 100}}, std::nullopt},
    };
    for (const Case& c : cases) {
        GameWorld w = seeing_world();
        link(w, "map_a", "map_b");
        const EntityHandle pawn = pawn_at(w, 5, 5);
        std::vector<EntityHandle> items;
        for (const Item& i : c.items) {
            items.push_back(thing_at(w, 5 + i.dx, 5 + i.dy, i.area, LeisureItem{i.quality}));
            // Items outside the pawn's area cannot be seen, so each gets a one-tile stockpile
            // under it to become known.
            if (std::string(i.area) != "map_a") zone_at(w, i.area, 5 + i.dx, 5 + i.dy, 1, 1);
        }
        const auto best = jobs::leisure::find_best_leisure(w, pawn, {});
        // Past this line the result and the winner are both present or both absent, which the
        // dereferences below depend on. A mismatch ends the whole test, not just this row.
        ASSERT_EQ(best.has_value(), c.winner.has_value()) << c.name;
        if (!best) continue;
        const Item& want = c.items[*c.winner];
        EXPECT_EQ(*best, (jobs::leisure::LeisureChoice{items[*c.winner], 5 + want.dx, 5 + want.dy, want.area}))
            << c.name;
    }
}

TEST(FindBestLeisure, SkipsReservedExcludedAndUnseenAndNeedsEyes) {
    GameWorld w = seeing_world();
    const EntityHandle pawn = pawn_at(w, 5, 5);
    const EntityHandle best = thing_at(w, 6, 5, "map_a", LeisureItem{90});
    const EntityHandle second = thing_at(w, 7, 5, "map_a", LeisureItem{50});
    // The qualities lie 40 apart while the distances cost at most 9 / 50 = 0.18, so quality alone
    // sets the order best, second, third.
    const EntityHandle third = thing_at(w, 8, 5, "map_a", LeisureItem{10});
    EXPECT_EQ(jobs::leisure::find_best_leisure(w, pawn, {})->entity, best);
    jobs::reserve(w, best, pawn);
    EXPECT_EQ(jobs::leisure::find_best_leisure(w, pawn, {})->entity, second);
    // The reservation on the best item is still in force, so excluding the second leaves only the
    // third.
    EXPECT_EQ(jobs::leisure::find_best_leisure(w, pawn, ExcludeSet{second})->entity, third);
    w.remove<Eyes>(pawn);
    EXPECT_FALSE(jobs::leisure::find_best_leisure(w, pawn, {}));
}

// ---- Drop spots ----

struct HaulWorld {
    // The pawn carries nothing, so in the drop spot tests a tile is acceptable when it is walkable
    // and empty, and no merging of stacks can blur the result.
    GameWorld w = seeing_world();
    EntityHandle pawn;

    HaulWorld() { pawn = pawn_at(w, 10, 10); }
    // Something that occupies the tile and merges with nothing the pawn carries.
    void clutter(std::int32_t x, std::int32_t y, const char* area = "map_a") {
        thing_at(w, x, y, area, EntityType("Rock"));
    }
    // The area says which zones count as local, not which ones are allowed: asked for map_a, the
    // search still falls back to map_b once the local tiles run out.
    std::optional<jobs::DropSpot> spot(const char* area = "map_a") {
        return jobs::find_zone_drop_spot(w, pawn, area);
    }
};

TEST(FindZoneDropSpot, NearestCornerFirstRowByRowThenOtherAreas) {
    HaulWorld f;
    link(f.w, "map_a", "map_b");
    // The zones are spawned in the reverse of the expected order, so the results below can only
    // come from the ranking by corner distance and not from the order in the store.
    zone_at(f.w, "map_b", 10, 10, 1, 1);  // the pawn's own coordinates, but another area: 10000
    zone_at(f.w, "map_a", 13, 14, 2, 2);  // corner at distance² 25
    zone_at(f.w, "map_a", 12, 10, 2, 2);  // corner at distance² 4: tried first
    using Spot = jobs::DropSpot;
    EXPECT_EQ(f.spot(), (Spot{12, 10, "map_a"}));
    f.clutter(12, 10);
    EXPECT_EQ(f.spot(), (Spot{13, 10, "map_a"}));  // left to right within the row
    // A blocked tile must be passed over just like an occupied one, so the row is ended once with
    // each kind of refusal.
    f.w.cartographer().insert_blocked("map_a", 13, 10);
    EXPECT_EQ(f.spot(), (Spot{12, 11, "map_a"}));  // then the next row
    f.clutter(12, 11);
    f.clutter(13, 11);
    EXPECT_EQ(f.spot(), (Spot{13, 14, "map_a"}));  // then the farther zone
    // Fills all four tiles of the 2 by 2 zone; one free tile left here would keep the search in
    // map_a.
    for (std::int32_t y = 14; y < 16; ++y)
        for (std::int32_t x = 13; x < 15; ++x) f.clutter(x, y);
    EXPECT_EQ(f.spot(), (Spot{10, 10, "map_b"}));  // another area only when every local tile refuses
    f.clutter(10, 10, "map_b");
    EXPECT_FALSE(f.spot());
}

TEST(FindZoneDropSpot, EqualCornersKeepTheStoresOrderAndOtherZonesDoNotCount) {
    HaulWorld f;
    // It is as close as the other two and spawned before them, so it would win the tie if haul
    // zones were considered.
    zone_at(f.w, "map_a", 10, 12, 1, 1, ZoneType::Haul);       // not a stockpile
    const EntityHandle first = zone_at(f.w, "map_a", 12, 10, 1, 1);  // distance² 4, spawned first
    zone_at(f.w, "map_a", 8, 10, 1, 1);                         // distance² 4 too
    // The tie is decided by store order, so the expectation below has meaning only if the zone
    // meant to win really has the lower index.
    ASSERT_LT(first.index, f.w.store.query<Zone>().back().index);
    EXPECT_EQ(f.spot(), (jobs::DropSpot{12, 10, "map_a"}));
}

TEST(FindZoneDropSpot, OnlyTilesInsideAMapAreTried) {
    struct Case {
        const char* name;
        const char* area;
        std::int32_t x, y;
        std::uint32_t width, height;
        std::optional<jobs::DropSpot> expected;
    };
    // A zone has to be clipped to the map before its tiles are visited. The first one spans about
    // 1.6e19 tiles, far too many to walk, yet its first tile inside the map is simply (0, 0). The
    // one starting at (19, 19) keeps a single tile, and a zone wholly outside, or without width,
    // keeps none.
    const Case cases[] = {
        {"4,000,000,000 x 4,000,000,000 from far outside", "map_a", -2000000000, -2000000000, kWide, kWide,
         jobs::DropSpot{0, 0, "map_a"}},
        {"right of the map", "map_a", 20, 0, kWide, kWide, std::nullopt},
        {"below the map", "map_a", 0, 20, 5, 5, std::nullopt},
        {"overlapping the last column", "map_a", 19, 19, kWide, 1, jobs::DropSpot{19, 19, "map_a"}},
        {"width 0", "map_a", 3, 3, 0, 5, std::nullopt},
        {"an area without a map", "map_nowhere", 0, 0, 5, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        HaulWorld f;
        zone_at(f.w, c.area, c.x, c.y, c.width, c.height);
        EXPECT_EQ(f.spot(c.area), c.expected) << c.name;
    }
}

TEST(FindZoneDropSpot, NoneWithoutPositionOrStockpile) {
    HaulWorld f;
    EXPECT_FALSE(f.spot());
    zone_at(f.w, "map_a", 1, 1, 2, 2);
    EXPECT_TRUE(f.spot());
    f.w.remove<Position>(f.pawn);
    EXPECT_FALSE(f.spot());
}

// ---- Drop acceptance ----

struct Stack {
    const char* type;
    std::uint32_t count, max;
    // Absent means the item gets no Perishable, which is different from any expiry tick: fresh and
    // spoiling items do not merge in either direction.
    std::optional<std::uint64_t> expires = std::nullopt;
};

TEST(TileAcceptsPawnDrop, AnOccupiedTileTakesOnlyAWholeStackThatFits) {
    struct Case {
        const char* name;
        Stack carried;
        std::vector<Stack> on_tile;
        bool accepted;
    };
    // A merge needs the same type, the same stack limit and expiries at most 400 ticks apart,
    // whichever is later. Full stacks are skipped, then the first match with room decides alone:
    // with 6 of 10 first, 6 + 5 = 11 is refused although the next stack holds only 1. A limit of 1
    // leaves no room, so plain items are refused as well.
    const Case cases[] = {
        {"free tile", {"Apple", 5, 10}, {}, true},
        {"6 + 5 > 10", {"Apple", 5, 10}, {{"Apple", 6, 10}}, false},
        {"5 + 5 = 10", {"Apple", 5, 10}, {{"Apple", 5, 10}}, true},
        {"another kind", {"Apple", 1, 10}, {{"Pear", 1, 10}}, false},
        {"another stack limit", {"Apple", 1, 10}, {{"Apple", 1, 20}}, false},
        {"a full stack is passed over for the next", {"Apple", 5, 10}, {{"Apple", 10, 10}, {"Apple", 5, 10}}, true},
        {"only the first with room counts, partial room is not enough",
         {"Apple", 5, 10},
         {{"Apple", 6, 10}, {"Apple", 1, 10}},
         false},
        {"a plain item never merges", {"Apple", 1, 1}, {{"Apple", 1, 1}}, false},
        {"spoiling 400 ticks apart", {"Apple", 1, 10, 1000}, {{"Apple", 1, 10, 1400}}, true},
        {"spoiling 401 ticks apart", {"Apple", 1, 10, 1401}, {{"Apple", 1, 10, 1000}}, false},
        {"fresh onto spoiling", {"Apple", 1, 10}, {{"Apple", 1, 10, 1000}}, false},
        {"spoiling onto fresh", {"Apple", 1, 10, 1000}, {{"Apple", 1, 10}}, false},
    };
    for (const Case& c : cases) {
        HaulWorld f;
        // The carried item is spawned without a Position, and the pawn is tied to it only by the
        // id string in its Inventory.
        const auto [item, item_id] = f.w.spawn_raw(EntityType(c.carried.type), ItemStack{c.carried.count, c.carried.max});
        if (c.carried.expires) f.w.insert(item, Perishable{*c.carried.expires});
        // The unknown id comes first on purpose: it has to be skipped, not end the lookup, or the
        // real item behind it would go unnoticed and the merging rows would be refused.
        f.w.insert(f.pawn, Inventory{{"someone-elses-id-that-names-nothing", item_id}, 2});
        for (const Stack& s : c.on_tile) {
            // Spawned in the order of the row, which the cases about the first stack with room
            // rely on.
            const EntityHandle e = thing_at(f.w, 3, 3, "map_a", EntityType(s.type), ItemStack{s.count, s.max});
            if (s.expires) f.w.insert(e, Perishable{*s.expires});
        }
        EXPECT_EQ(jobs::tile_accepts_pawn_drop(f.w, f.pawn, "map_a", 3, 3), c.accepted) << c.name;
    }
}

TEST(TileAcceptsPawnDrop, CarryingNothingKnownATileAcceptsWhenWalkableAndFree) {
    struct Case {
        const char* name;
        std::optional<Inventory> inventory;
    };
    // All three carriers must behave alike: an id that resolves to nothing counts as empty hands.
    const Case carriers[] = {
        {"no inventory", std::nullopt},
        {"an empty inventory", Inventory{{}, 4}},
        {"an id that names nothing", Inventory{{"gone"}, 4}},
    };
    for (const Case& c : carriers) {
        HaulWorld f;
        if (c.inventory) f.w.insert(f.pawn, *c.inventory);
        // One rock, one blocked tile and one water tile, each at its own spot, so every refusal
        // below has a single cause.
        f.clutter(4, 4);
        f.w.cartographer().insert_blocked("map_a", 5, 5);
        f.w.cartographer().create_map("map_wet", 3, 3).grid[1][1] = TileKind::Water;
        EXPECT_TRUE(jobs::tile_accepts_pawn_drop(f.w, f.pawn, "map_a", 3, 3)) << c.name;
        EXPECT_FALSE(jobs::tile_accepts_pawn_drop(f.w, f.pawn, "map_a", 4, 4)) << c.name << ": occupied";
        EXPECT_FALSE(jobs::tile_accepts_pawn_drop(f.w, f.pawn, "map_a", 5, 5)) << c.name << ": blocked";
        EXPECT_FALSE(jobs::tile_accepts_pawn_drop(f.w, f.pawn, "map_a", 20, 0)) << c.name << ": outside the map";
        EXPECT_FALSE(jobs::tile_accepts_pawn_drop(f.w, f.pawn, "map_wet", 1, 1)) << c.name << ": water";
        // A dry tile of the same map is accepted, which pins the refusal above on the water and
        // not on the map.
        EXPECT_TRUE(jobs::tile_accepts_pawn_drop(f.w, f.pawn, "map_wet", 0, 1)) << c.name;
    }
    // An item without EntityType counts as nothing known: it merges with nothing, even its twin.
    HaulWorld f;
    const auto [item, item_id] = f.w.spawn_raw(ItemStack{1, 10});
    f.w.insert(f.pawn, Inventory{{item_id}, 1});
    thing_at(f.w, 3, 3, "map_a", ItemStack{1, 10});
    // There would be room, 1 + 1 out of 10, so the refusal comes from the missing type.
    EXPECT_FALSE(jobs::tile_accepts_pawn_drop(f.w, f.pawn, "map_a", 3, 3));
    // The missing type prevents merging but not dropping: the free tile next to it is still
    // accepted.
    EXPECT_TRUE(jobs::tile_accepts_pawn_drop(f.w, f.pawn, "map_a", 3, 4));
}

}  // namespace

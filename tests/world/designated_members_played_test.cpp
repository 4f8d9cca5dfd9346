// The designated members the world keeps for each area, against the walk they stand for: the area
// index's set of the area, in its order, filtered by whether each entity carries Designated. Checked
// on a world made by play, tick after tick, while designations come and go by hand beside play's own
// (chopped trees, hauled items), entities move between maps or off the map and back, and after a save
// loaded into a fresh world.

#include "common/world_internals.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "common/small_rng.hpp"
#include "components.hpp"
#include "log.hpp"
#include "world/game_world.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"

namespace {

using played::PlayedWorld;

std::vector<EntityHandle> walked(const GameWorld& w, const std::string& area) {
    std::vector<EntityHandle> out;
    if (const AreaSet* set = w.area_members(area))
        for (EntityHandle e : *set)
            if (w.has<Designated>(e)) out.push_back(e);
    return out;
}

std::vector<EntityHandle> kept(const GameWorld& w, const std::string& area) {
    const AreaSet* set = w.designated_members(area);
    return set ? std::vector<EntityHandle>(set->begin(), set->end()) : std::vector<EntityHandle>{};
}

// Every area the world knows of, by the area index or by the kept lists, agrees with the walk; an
// area with nothing designated keeps no list. Gives how many designated members there were.
std::size_t check(const GameWorld& w, const std::string& when) {
    std::set<std::string> areas;
    for (const auto& [area, set] : WorldInternals::entities_by_area(w)) areas.insert(area);
    for (const auto& [area, set] : WorldInternals::designated_by_area(w)) {
        areas.insert(area);
        EXPECT_FALSE(set.empty()) << when << ": an empty list kept for " << area;
    }
    std::size_t total = 0;
    for (const std::string& area : areas) {
        const auto expected = walked(w, area);
        EXPECT_EQ(kept(w, area), expected) << when << ": area " << area;
        total += expected.size();
    }
    return total;
}

class DesignatedMembersPlayed : public ::testing::Test {
protected:
    logging::Capture quiet;
    PlayedWorld played;
    GameWorld& w = played.world;
    SmallRng next{11};

    // Entities standing somewhere, and the areas they stand in.
    std::vector<EntityHandle> placed() const { return w.query<Position>(); }
    std::vector<std::string> areas() const {
        std::set<std::string> out;
        for (EntityHandle e : placed()) out.insert(w.get<Position>(e)->area);
        return {out.begin(), out.end()};
    }

    // A few designations put on and taken off at random, a few designated things moved to another
    // map, and one taken off the map and put back.
    void stir() {
        const auto all = placed();
        if (all.empty()) return;
        const auto pick = [&] { return all[next() % all.size()]; };
        const DesignationKind kinds[] = {DesignationKind::Haul, DesignationKind::Chop, DesignationKind::Mine,
                                         DesignationKind::Harvest};
        for (int i = 0; i < 6; ++i) w.insert(pick(), Designated{kinds[next() % 4], next() % 2 ? "ann" : "bob"});
        for (int i = 0; i < 4; ++i) w.clear_designation(pick());
        for (int i = 0; i < 2; ++i) w.remove_quietly<Designated>(pick());
        const auto maps = areas();
        for (int i = 0; i < 3; ++i) {
            const EntityHandle e = pick();
            if (!w.has<Designated>(e) || w.has<Pawn>(e)) continue;
            const std::string to = maps[next() % maps.size()];
            w.patch<Position>(e, [&](Position& p) { p.area = to; });
        }
        const EntityHandle lifted = pick();
        if (w.has<Designated>(lifted) && !w.has<Pawn>(lifted)) {
            const auto was = w.take_off_map(lifted);
            check(w, "lifted off the map");
            if (was) w.insert(lifted, Position{*was});
        }
    }
};

TEST_F(DesignatedMembersPlayed, KeptListsMatchTheAreaWalkThroughPlay) {
    std::size_t seen = check(w, "as played");
    for (int round = 0; round < 40; ++round) {
        stir();
        seen += check(w, "round " + std::to_string(round) + " after the edits");
        for (int t = 0; t < 5; ++t) {
            played.run_ticks(1);
            seen += check(w, "round " + std::to_string(round) + " tick " + std::to_string(t));
        }
    }
    // The rounds had designations to compare, not only empty lists.
    EXPECT_GT(seen, 40u);
}

TEST_F(DesignatedMembersPlayed, ALoadedWorldKeepsTheSameLists) {
    for (int round = 0; round < 5; ++round) {
        stir();
        played.run_ticks(3);
    }
    check(w, "before saving");
    const std::string text = persistence::save_to_json(w);
    GameWorld loaded = played::bundled_world(99);
    // Something of another world to be replaced, designated.
    loaded.cartographer.create_map("map_old", 4, 4);
    loaded.spawn_raw(Position{1, 1, "map_old"}, Designated{DesignationKind::Haul, "ann"});
    ASSERT_EQ(kept(loaded, "map_old").size(), 1u);
    const auto result = persistence::load_from_json(loaded, text);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(loaded.designated_members("map_old"), nullptr);
    EXPECT_GT(check(loaded, "loaded"), 0u);
    for (const auto& [area, set] : WorldInternals::designated_by_area(w))
        EXPECT_EQ(kept(loaded, area).size(), set.size()) << area;
}

}  // namespace

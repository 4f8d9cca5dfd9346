// The area numbers the world keeps beside its area index: each placed entity's number names the area
// of the Position it holds, every area something stands in has exactly one number, and nothing else
// has one, through play, moves between areas, pick-ups, deaths and a load; and the area's set found
// through an entity's number is the set found by the area's id.

#include "common/world_internals.hpp"
#include "world/area_numbers.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "log.hpp"
#include "world/game_world.hpp"
#include "world/item_stack.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"

namespace {

using played::bundled_world;
using played::PlayedWorld;

// The numbers against what the store and the area index say, the string-keyed truth.
void expect_numbers_match(const GameWorld& w, const std::string& when) {
    const AreaNumbers& numbers = w.area_numbers();
    std::map<std::uint32_t, std::string> named;
    w.store.each_entity([&](EntityHandle e) {
        const Position* pos = w.get<Position>(e);
        const std::uint32_t n = numbers.of(e);
        if (pos == nullptr) {
            EXPECT_EQ(n, AreaNumbers::kNone) << when << ": an entity off the map has a number";
            return;
        }
        ASSERT_NE(n, AreaNumbers::kNone) << when << ": a placed entity in " << pos->area << " has none";
        ASSERT_LT(n, numbers.bound()) << when;
        EXPECT_EQ(numbers.name(n), pos->area) << when;
        EXPECT_EQ(numbers.find(pos->area), n) << when;
        // The set found through the number is the one found by the area's id.
        EXPECT_EQ(w.area_members_around(e, pos->area), w.area_members(pos->area)) << when << ": " << pos->area;
        named.emplace(n, pos->area);
    });
    // One number per area of the index, and no number for an area nobody stands in.
    std::set<std::string> indexed;
    for (const auto& [area, members] : WorldInternals::entities_by_area(w)) {
        indexed.insert(area);
        const std::uint32_t n = numbers.find(area);
        ASSERT_NE(n, AreaNumbers::kNone) << when << ": " << area;
        EXPECT_EQ(numbers.name(n), area) << when;
    }
    std::set<std::string> numbered;
    for (const auto& [n, area] : named) numbered.insert(area);
    EXPECT_EQ(numbered, indexed) << when;
    EXPECT_EQ(named.size(), indexed.size()) << when << ": two numbers for one area";
    for (const char* never : {"nowhere", "map_old"}) {
        if (!indexed.contains(never)) {
            EXPECT_EQ(numbers.find(never), AreaNumbers::kNone) << when << ": " << never;
        }
    }
}

TEST(AreaNumbers, NumbersAreGivenBackAndHandedOnOnlyWhenAnAreaEmpties) {
    AreaNumbers n;
    const EntityHandle a{0, 1}, b{1, 1}, c{2, 1};
    n.place(a, "x");
    n.place(b, "x");
    n.place(c, "y");
    const std::uint32_t x = n.of(a), y = n.of(c);
    EXPECT_EQ(n.of(b), x);
    EXPECT_NE(x, y);
    EXPECT_EQ(n.name(x), "x");
    EXPECT_EQ(n.of(EntityHandle{0, 2}), AreaNumbers::kNone);  // the slot's next entity
    EXPECT_EQ(n.of(EntityHandle{7, 1}), AreaNumbers::kNone);

    n.unplace(a, "y");  // not standing there: nothing happens
    EXPECT_EQ(n.of(a), x);
    n.unplace(a, "x");
    EXPECT_EQ(n.of(a), AreaNumbers::kNone);
    EXPECT_EQ(n.find("x"), x);  // b still stands there
    n.unplace(b, "x");
    EXPECT_EQ(n.find("x"), AreaNumbers::kNone);
    n.place(a, "z");  // takes the number x gave back
    EXPECT_EQ(n.of(a), x);
    EXPECT_EQ(n.name(x), "z");
    EXPECT_EQ(n.find("y"), y);

    // A slot placed again by its next entity lets go of the stale placement.
    n.place(EntityHandle{2, 2}, "z");
    EXPECT_EQ(n.find("y"), AreaNumbers::kNone);
    EXPECT_EQ(n.of(c), AreaNumbers::kNone);
    EXPECT_EQ(n.bound(), 2u);
}

TEST(AreaNumbers, FollowThePositionsOfAPlayedWorldThroughMovesDeathsAndALoad) {
    logging::Capture capture;
    PlayedWorld played;
    GameWorld& w = played.world;
    expect_numbers_match(w, "after play");

    std::vector<std::string> areas;
    for (const auto& [area, members] : WorldInternals::entities_by_area(w)) areas.push_back(area);
    ASSERT_GE(areas.size(), 3u);

    for (int round = 0; round < 6; ++round) {
        const std::string when = "round " + std::to_string(round);
        // Entities of every area sent to the next area, one of them to a fresh area of its own that
        // empties again the round after.
        std::vector<EntityHandle> movers;
        for (const std::string& area : areas) {
            int taken = 0;
            for (EntityHandle e : *w.area_members(area)) {
                if (taken++ == round % 3) movers.push_back(e);
            }
        }
        for (std::size_t i = 0; i < movers.size(); ++i) {
            const Position at = *w.get<Position>(movers[i]);
            const std::string to = i == 0 ? "side_" + std::to_string(round) : areas[(i + 1) % areas.size()];
            w.move_to_area(movers[i], Position{at.x, at.y, to});
        }
        if (round > 0) {
            const std::string last = "side_" + std::to_string(round - 1);
            if (const AreaSet* side = w.area_members(last)) {
                const std::vector<EntityHandle> back(side->begin(), side->end());
                for (EntityHandle e : back) w.move_to_area(e, Position{1, 1, areas[0]});
            }
        }
        expect_numbers_match(w, when + ", moved");

        // An item picked up, and a few entities killed.
        for (EntityHandle item : w.query<ItemStack, Position>()) {
            (void)world::item_stack::take_item_off_map(w, item);
            break;
        }
        std::vector<EntityHandle> doomed;
        for (const std::string& area : areas) {
            if (const AreaSet* members = w.area_members(area); members && members->size() > 4) doomed.push_back(*members->begin());
        }
        for (EntityHandle e : doomed) w.destroy_entity(e);
        played.run_ticks(3);  // the broadcast removes the dead
        for (EntityHandle e : doomed) EXPECT_FALSE(w.alive(e)) << when;
        expect_numbers_match(w, when + ", after the ticks");
    }

    const std::string text = world::persistence::save_to_json(w);
    GameWorld loaded = bundled_world(5);
    loaded.cartographer.create_map("map_old", 4, 4);
    loaded.spawn_raw(Position{1, 1, "map_old"}, Blocking{});
    ASSERT_TRUE(world::persistence::load_from_json(loaded, text).ok());
    expect_numbers_match(loaded, "loaded");
    EXPECT_EQ(loaded.area_numbers().find("map_old"), AreaNumbers::kNone);
}

}  // namespace

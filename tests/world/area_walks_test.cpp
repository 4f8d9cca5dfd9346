/*
 * Checks the walks over the entities of chosen areas against answers known from how the world was
 * filled. The first-match walk is compared both with a handle saved at spawn time and with
 * first_in_store, which goes through the whole store and filters by area, so an error in a
 * hand-written expectation would show up too. The count is taken again after each change to one
 * small world, so those steps depend on their order. Both tests use entities spawned raw with only
 * the components that matter.
 */
#include "components/place.hpp"
#include "world/area_walks.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "world/world_fixture.hpp"

namespace {

// What a walk over the whole store filtered by area finds first: the reference the area walk must match.
template <class C, class Pred>
std::optional<EntityHandle> first_in_store(const GameWorld& w, const std::vector<std::string>& areas, Pred pred) {
    std::optional<EntityHandle> found;
    w.store.each<Position, C>([&](EntityHandle e, const Position& p, const C& c) {
        // The walk carries on after a match, so later matches are dropped here. The result is the
        // lowest slot as long as the store visits entities in slot order.
        if (found) return;
        bool in = false;
        for (const std::string& a : areas) in = in || a == p.area;
        if (in && pred(e, p, c)) found = e;
    });
    return found;
}

TEST(AreaWalks, FirstInAreasIsTheLowestSlotMatchOfAllTheAreasWhateverTheirOrder) {
    GameWorld w = make_test_world();
    // Slots rise in spawn order; area B gets the lowest matching slot, area A the next ones.
    const EntityHandle b_low = w.spawn_raw(Position{0, 0, "B"}, Workshop{"Saw"}).first;
    w.spawn_raw(Position{1, 0, "A"});  // no Workshop
    const EntityHandle a_mid = w.spawn_raw(Position{2, 0, "A"}, Workshop{"Forge"}).first;
    const EntityHandle c_far = w.spawn_raw(Position{3, 0, "C"}, Workshop{"Saw"}).first;
    w.spawn_raw(Position{4, 0, "B"}, Workshop{"Saw"});

    const auto any = [](EntityHandle, const Position&, const Workshop&) { return true; };
    const auto forge = [](EntityHandle, const Position&, const Workshop& s) { return s.workshop_type == "Forge"; };
    const auto none = [](EntityHandle, const Position&, const Workshop&) { return false; };
    struct Case {
        std::vector<std::string> areas;
        bool (*pred)(EntityHandle, const Position&, const Workshop&);
        std::optional<EntityHandle> want;
    };
    // Listing A before B must still give b_low, because the slot decides and not the order of the
    // names. With forge the lower slot b_low is a Saw, so a_mid wins. An area nobody stands in
    // adds nothing and does not end the search.
    const std::vector<Case> cases{
        {{"A", "B"}, +any, b_low},
        {{"B", "A"}, +any, b_low},
        {{"A"}, +any, a_mid},
        {{"A", "B", "C"}, +forge, a_mid},
        {{"C", "missing"}, +any, c_far},
        {{"missing"}, +any, std::nullopt},
        {{"A", "B", "C"}, +none, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = world::area_walks::first_in_areas<Workshop>(w, c.areas, c.pred);
        EXPECT_EQ(got, c.want) << c.areas.front();
        EXPECT_EQ(got, first_in_store<Workshop>(w, c.areas, c.pred)) << c.areas.front();
    }
}

TEST(AreaWalks, CountInAreaCountsTheAreasMarkedMembersThatAreNotBeingRemoved) {
    GameWorld w = make_test_world();
    w.spawn_raw(Position{0, 0, "A"}, Hostile{});
    const EntityHandle leaving = w.spawn_raw(Position{1, 0, "A"}, Hostile{}).first;
    w.spawn_raw(Position{2, 0, "A"}, Hostile{});
    w.spawn_raw(Position{3, 0, "A"});                 // unmarked
    w.spawn_raw(Position{4, 0, "B"}, Hostile{});      // another area
    const EntityHandle moved = w.spawn_raw(Position{5, 0, "B"}, Hostile{}).first;
    w.spawn_raw(Position{6, 0, "AB"}, Hostile{});     // an area whose name only starts alike

    struct Case {
        const char* when;
        std::size_t in_a, in_b;
    };
    const auto expect = [&](const Case& c) {
        EXPECT_EQ(world::area_walks::count_in_area<Hostile>(w, "A"), c.in_a) << c.when;
        EXPECT_EQ(world::area_walks::count_in_area<Hostile>(w, "B"), c.in_b) << c.when;
        EXPECT_EQ(world::area_walks::count_in_area<Hostile>(w, "missing"), 0u) << c.when;
    };
    expect({"as spawned", 3, 2});
    // No tick runs after this call: the count for A must drop from 3 to 2 at once, not when the
    // entity is finally gone.
    w.destroy_entity(leaving);
    expect({"one destroyed this tick", 2, 2});
    w.patch<Position>(moved, [](Position& p) { p.area = "A"; });
    expect({"one moved from B to A", 3, 1});
    w.remove<Hostile>(moved);
    expect({"its mark taken off", 2, 1});
}

}  // namespace

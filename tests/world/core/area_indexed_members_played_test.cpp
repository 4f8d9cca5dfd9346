// The members the world keeps for each area and each area-indexed component (designations,
// workshops, building and planting sites), against the walk they stand for: the area index's set of
// the area, in its order, filtered by whether each entity carries the component. Checked on a world
// made by play, tick after tick, while designations come and go by hand beside play's own (chopped
// trees, hauled items), sites are built and finished, entities move between maps or off the map and
// back, and after a save loaded into a fresh world. The walks over an area for such a component
// (each_in_area) go through these lists: they are checked against the same filter.

#include "common/world_internals.hpp"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "common/small_rng.hpp"
#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "log.hpp"
#include "type_name.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/construction.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"
#include "world/area_walks.hpp"

namespace {

using played::PlayedWorld;

template <class C>
std::vector<EntityHandle> walked(const GameWorld& w, const std::string& area) {
    std::vector<EntityHandle> out;
    if (const AreaSet* set = w.areas().members(area))
        for (EntityHandle e : *set)
            if (w.store.has<C>(e)) out.push_back(e);
    return out;
}

template <class C>
std::vector<EntityHandle> kept(const GameWorld& w, const std::string& area) {
    const AreaSet* set = w.areas().members_with<C>(area);
    return set ? std::vector<EntityHandle>(set->begin(), set->end()) : std::vector<EntityHandle>{};
}

// What each_in_area<C> visits.
template <class C>
std::vector<EntityHandle> visited(const GameWorld& w, const std::string& area) {
    std::vector<EntityHandle> out;
    world::area_walks::each_in_area<C>(w, area, [&](EntityHandle e, const Position&, const C&) { out.push_back(e); });
    return out;
}

// The members carrying each indexed component, counted over the checks.
using Seen = std::array<std::size_t, boost::mp11::mp_size<AreaIndexedComponents>::value>;

// Every area the world knows of, by the area index or by the kept lists, agrees with the walk, for
// every indexed component; an area with none of one keeps no list of it. Adds how many members
// carried each to `seen`.
void check(const GameWorld& w, const std::string& when, Seen& seen) {
    boost::mp11::mp_for_each<AreaIndexedComponents>([&](auto c) {
        using C = decltype(c);
        const std::string what = when + " (" + std::string(type_name<C>()) + ")";
        std::set<std::string> areas;
        for (const auto& [area, set] : WorldInternals::entities_by_area(w)) areas.insert(area);
        for (const auto& [area, set] : WorldInternals::members_with_by_area<C>(w)) {
            areas.insert(area);
            EXPECT_FALSE(set.empty()) << what << ": an empty list kept for " << area;
        }
        for (const std::string& area : areas) {
            const auto expected = walked<C>(w, area);
            EXPECT_EQ(kept<C>(w, area), expected) << what << ": area " << area;
            EXPECT_EQ(visited<C>(w, area), expected) << what << ": each_in_area over " << area;
            seen[area_index_of<C>] += expected.size();
        }
    });
}
void check(const GameWorld& w, const std::string& when) {
    Seen ignored{};
    check(w, when, ignored);
}

class AreaIndexedMembersPlayed : public ::testing::Test {
protected:
    logging::Capture quiet;
    PlayedWorld played;
    GameWorld& w = played.world;
    SmallRng next{11};

    // One of the workbenches finished, so that the world holds a workshop beside the sites.
    AreaIndexedMembersPlayed() {
        for (EntityHandle e : w.store.query<UnderConstruction, EntityType>()) {
            if (*w.store.get<EntityType>(e) == "Workbench") {
                world::construction::finalize_construction(w, e);
                break;
            }
        }
    }

    // Entities standing somewhere, and the areas they stand in.
    std::vector<EntityHandle> placed() const { return w.store.query<Position>(); }
    std::vector<std::string> areas() const {
        std::set<std::string> out;
        for (EntityHandle e : placed()) out.insert(w.store.get<Position>(e)->area);
        return {out.begin(), out.end()};
    }

    // A few designations put on and taken off at random, and indexed things moved about.
    void stir() {
        const auto all = placed();
        if (all.empty()) return;
        const auto pick = [&] { return all[next() % all.size()]; };
        const DesignationKind kinds[] = {DesignationKind::Haul, DesignationKind::Chop, DesignationKind::Mine,
                                         DesignationKind::Harvest};
        for (int i = 0; i < 6; ++i) w.insert(pick(), Designated{kinds[next() % 4], next() % 2 ? "ann" : "bob"});
        for (int i = 0; i < 4; ++i) w.remove<Designated>(pick());
        for (int i = 0; i < 2; ++i) w.remove_quietly<Designated>(pick());
        // One entity of each indexed component moved to a map picked at random, and one of them taken
        // off the map and put back.
        const auto maps = areas();
        std::vector<EntityHandle> moved;
        boost::mp11::mp_for_each<AreaIndexedComponents>([&](auto c) {
            std::vector<EntityHandle> carrying;
            for (EntityHandle e : all)
                if (w.store.has<decltype(c)>(e) && !w.store.has<Pawn>(e)) carrying.push_back(e);
            if (carrying.empty()) return;
            const EntityHandle e = carrying[next() % carrying.size()];
            const std::string to = maps[next() % maps.size()];
            w.patch<Position>(e, [&](Position& p) { p.area = to; });
            moved.push_back(e);
        });
        if (moved.empty()) return;
        const EntityHandle lifted = moved[next() % moved.size()];
        const auto was = w.remove<Position>(lifted);
        check(w, "lifted off the map");
        if (was) w.insert(lifted, Position{*was});
    }
};

TEST_F(AreaIndexedMembersPlayed, KeptListsMatchTheAreaWalkThroughPlay) {
    Seen seen{};
    check(w, "as played", seen);
    for (int round = 0; round < 40; ++round) {
        stir();
        check(w, "round " + std::to_string(round) + " after the edits", seen);
        for (int t = 0; t < 5; ++t) {
            played.run_ticks(1);
            check(w, "round " + std::to_string(round) + " tick " + std::to_string(t), seen);
        }
    }
    // The rounds had members of every indexed component to compare, not only empty lists.
    boost::mp11::mp_for_each<AreaIndexedComponents>([&](auto c) {
        EXPECT_GT(seen[area_index_of<decltype(c)>], 0u) << type_name<decltype(c)>();
    });
    EXPECT_GT(seen[area_index_of<Designated>], 40u);
}

TEST_F(AreaIndexedMembersPlayed, ALoadedWorldKeepsTheSameLists) {
    for (int round = 0; round < 5; ++round) {
        stir();
        played.run_ticks(3);
    }
    Seen before{};
    check(w, "before saving", before);
    const std::string text = world::persistence::save_to_json(w);
    GameWorld loaded = played::bundled_world(99);
    // Something of another world to be replaced, designated.
    loaded.cartographer().create_map("map_old", 4, 4);
    loaded.spawn_raw(Position{1, 1, "map_old"}, Designated{DesignationKind::Haul, "ann"});
    ASSERT_EQ(kept<Designated>(loaded, "map_old").size(), 1u);
    const auto result = world::persistence::load_from_json(loaded, text);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(loaded.areas().members_with<Designated>("map_old"), nullptr);
    Seen after{};
    check(loaded, "loaded", after);
    EXPECT_EQ(after, before);
    EXPECT_GT(after[area_index_of<Designated>], 0u);
    boost::mp11::mp_for_each<AreaIndexedComponents>([&](auto c) {
        using C = decltype(c);
        for (const auto& [area, set] : WorldInternals::members_with_by_area<C>(w))
            EXPECT_EQ(kept<C>(loaded, area).size(), set.size()) << type_name<C>() << " in " << area;
    });
}

}  // namespace

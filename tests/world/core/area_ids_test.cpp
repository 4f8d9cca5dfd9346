// The areas' ids: a name keeps the id it was first given, through its area emptying and a load; a
// name the world never placed anything in has none; and the id the index keeps for each placed entity
// names the area of the Position it holds, through play, moves between areas, pick-ups, deaths and a
// load, the area's set found through it being the set found by the area's name.

#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "world/core/area_ids.hpp"

#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "log.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"

namespace {

using played::bundled_world;
using played::PlayedWorld;

// The ids against what the store and the area index say, the string-keyed truth.
void expect_ids_match(const GameWorld& w, const std::string& when) {
    const AreaIndex& areas = w.areas();
    std::map<std::uint32_t, std::string> named;
    w.store.each_entity([&](EntityHandle e) {
        const Position* pos = w.store.get<Position>(e);
        const std::optional<AreaId> id = areas.area_of(e);
        if (pos == nullptr) {
            EXPECT_EQ(id, std::nullopt) << when << ": an entity off the map has an area";
            return;
        }
        ASSERT_NE(id, std::nullopt) << when << ": a placed entity in " << pos->area << " has none";
        ASSERT_LT(id->value, areas.id_bound()) << when;
        EXPECT_EQ(areas.name_of(*id), pos->area) << when;
        EXPECT_EQ(areas.id_of(pos->area), id) << when;
        // The set found through the kept id is the one found by the area's name.
        EXPECT_EQ(areas.members_around(e, pos->area), areas.members(pos->area)) << when << ": " << pos->area;
        named.emplace(id->value, pos->area);
    });
    // Every area of the index has its id, and one id names one area.
    std::set<std::string> indexed;
    for (const auto& [area, members] : WorldInternals::entities_by_area(w)) {
        indexed.insert(area);
        const std::optional<AreaId> id = areas.id_of(area);
        ASSERT_NE(id, std::nullopt) << when << ": " << area;
        EXPECT_EQ(areas.name_of(*id), area) << when;
    }
    std::set<std::string> placed;
    for (const auto& [n, area] : named) placed.insert(area);
    EXPECT_EQ(placed, indexed) << when;
    EXPECT_EQ(named.size(), indexed.size()) << when << ": two ids for one area";
    EXPECT_EQ(areas.id_of("nowhere"), std::nullopt) << when;
}

TEST(AreaIds, ANameKeepsItsIdAndAnUnknownNameHasNone) {
    AreaIds ids;
    EXPECT_EQ(ids.find("x"), std::nullopt);
    EXPECT_EQ(ids.size(), 0u);
    const AreaId x = ids.intern("x");
    const AreaId y = ids.intern("y");
    EXPECT_NE(x, y);
    EXPECT_EQ(ids.intern("x"), x);
    // Asked in runs and alternately, so that the remembered last name cannot answer for another.
    for (const char* name : {"x", "x", "y", "x", "y", "y"}) {
        SCOPED_TRACE(name);
        const std::optional<AreaId> id = ids.find(name);
        ASSERT_NE(id, std::nullopt);
        EXPECT_EQ(ids.name(*id), name);
    }
    for (const char* unknown : {"", "xy", "X", "x ", "z"}) EXPECT_EQ(ids.find(unknown), std::nullopt) << unknown;
    EXPECT_EQ(ids.size(), 2u);
    // A name's reference stays put as the table grows.
    const std::string& name_x = ids.name(x);
    for (int i = 0; i < 1000; ++i) ids.intern("area_" + std::to_string(i));
    EXPECT_EQ(&ids.name(x), &name_x);
    EXPECT_EQ(ids.find("x"), x);
    EXPECT_EQ(ids.find("area_999"), AreaId{1001});
    EXPECT_EQ(ids.size(), 1002u);
}

// The index's ids are never given back: an area that empties, the index cleared (as a load clears it)
// and a new area placed after both keep every id as it was, so a kept id never names another area.
TEST(AreaIds, AnIdIsNeverReusedAfterItsAreaEmptiesOrALoad) {
    AreaIndex index;
    const EntityHandle a{0, 1}, b{1, 1}, c{2, 1};
    index.track(a, "x", 0);
    index.count_on_tile(a, "x", 1, 1);
    index.track(b, "y", 0);
    const AreaId x = *index.id_of("x");
    const AreaId y = *index.id_of("y");
    EXPECT_EQ(index.area_of(a), x);
    EXPECT_EQ(index.area_of(EntityHandle{0, 2}), std::nullopt);  // the slot's next entity
    EXPECT_EQ(index.area_of(EntityHandle{7, 1}), std::nullopt);

    index.untrack(a, "x", 0);
    index.uncount_on_tile(a, "x", 1, 1);
    EXPECT_EQ(index.members(x), nullptr);
    EXPECT_EQ(index.area_of(a), std::nullopt);
    EXPECT_EQ(index.id_of("x"), x) << "an empty area keeps its id";
    index.track(c, "z", 0);
    EXPECT_NE(index.id_of("z"), x) << "a new area takes no id given before";

    index.clear();
    EXPECT_EQ(index.members(y), nullptr);
    EXPECT_EQ(index.area_of(b), std::nullopt);
    EXPECT_EQ(index.id_of("x"), x);
    EXPECT_EQ(index.id_of("y"), y);
    index.track(a, "w", 0);
    index.track(b, "y", 0);
    const std::set<AreaId> given{x, y, *index.id_of("z"), *index.id_of("w")};
    EXPECT_EQ(given.size(), 4u);
    EXPECT_EQ(index.area_of(b), y);
    EXPECT_EQ(index.id_bound(), 4u);
    // A look-up by a name never placed in has no id and finds nothing; it gives the name none.
    EXPECT_EQ(index.members("v"), nullptr);
    EXPECT_EQ(index.tile_count("v", 1, 1), 0u);
    EXPECT_EQ(index.members_with<Workshop>("v"), nullptr);
    EXPECT_EQ(index.id_of("v"), std::nullopt);
    EXPECT_EQ(index.id_bound(), 4u);
}

TEST(AreaIds, FollowThePositionsOfAPlayedWorldThroughMovesDeathsAndALoad) {
    logging::Capture capture;
    PlayedWorld played;
    GameWorld& w = played.world;
    expect_ids_match(w, "after play");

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
            for (EntityHandle e : *w.areas().members(area)) {
                if (taken++ == round % 3) movers.push_back(e);
            }
        }
        for (std::size_t i = 0; i < movers.size(); ++i) {
            const Position at = *w.store.get<Position>(movers[i]);
            const std::string to = i == 0 ? "side_" + std::to_string(round) : areas[(i + 1) % areas.size()];
            w.move_to_area(movers[i], Position{at.x, at.y, to});
        }
        if (round > 0) {
            const std::string last = "side_" + std::to_string(round - 1);
            if (const AreaSet* side = w.areas().members(last)) {
                const std::vector<EntityHandle> back(side->begin(), side->end());
                for (EntityHandle e : back) w.move_to_area(e, Position{1, 1, areas[0]});
            }
        }
        expect_ids_match(w, when + ", moved");

        // An item picked up, and a few entities killed.
        for (EntityHandle item : w.store.query<ItemStack, Position>()) {
            (void)world::item_stack::take_item_off_map(w, item);
            break;
        }
        std::vector<EntityHandle> doomed;
        for (const std::string& area : areas) {
            if (const AreaSet* members = w.areas().members(area); members && members->size() > 4) doomed.push_back(*members->begin());
        }
        for (EntityHandle e : doomed) w.destroy_entity(e);
        played.run_ticks(3);  // the broadcast removes the dead
        for (EntityHandle e : doomed) EXPECT_FALSE(w.store.alive(e)) << when;
        expect_ids_match(w, when + ", after the ticks");
    }

    const std::string text = world::persistence::save_to_json(w);
    GameWorld loaded = bundled_world(5);
    loaded.cartographer().create_map("map_old", 4, 4);
    loaded.spawn_raw(Position{1, 1, "map_old"}, Blocking{});
    const std::optional<AreaId> old = loaded.areas().id_of("map_old");
    ASSERT_NE(old, std::nullopt);
    ASSERT_TRUE(world::persistence::load_from_json(loaded, text).ok());
    expect_ids_match(loaded, "loaded");
    // The area of the world before the load keeps its id, though nothing stands there now.
    EXPECT_EQ(loaded.areas().id_of("map_old"), old);
    EXPECT_EQ(loaded.areas().members("map_old"), nullptr);
    for (const auto& [area, members] : WorldInternals::entities_by_area(loaded)) EXPECT_NE(area, "map_old");
}

// The cartographer and the area index number the world's areas from one table: an area named first by
// either has the same id in both, in the order first named, whichever of the two named it; the world
// moved keeps the pairing.
TEST(AreaIds, TheCartographerAndTheAreaIndexGiveAnAreaOneId) {
    GameWorld w = bundled_world(3);
    const AreaIds& ids = w.areas().area_ids();
    EXPECT_EQ(&w.cartographer().area_ids(), &ids);
    const std::size_t before = ids.size();

    w.cartographer().create_map("map_first", 4, 4);          // named by the cartographer
    w.spawn_raw(Position{1, 1, "map_second"}, Blocking{});  // by the index, before its map
    w.cartographer().insert_blocked("map_third", 0, 0);       // by the cartographer, without a map
    w.cartographer().create_map("map_second", 4, 4);
    w.spawn_raw(Position{2, 2, "map_first"}, Blocking{});
    w.spawn_raw(Position{1, 1, "map_second"}, Blocking{});
    w.cartographer().set_movement_cost("map_second", 3, 3, 5);

    const char* const names[] = {"map_first", "map_second", "map_third"};
    for (std::size_t k = 0; k < std::size(names); ++k) {
        SCOPED_TRACE(names[k]);
        const std::optional<AreaId> id = w.areas().id_of(names[k]);
        ASSERT_NE(id, std::nullopt);
        EXPECT_EQ(id, w.cartographer().area_ids().find(names[k]));
        EXPECT_EQ(id->value, before + k);
        EXPECT_EQ(ids.name(*id), names[k]);
    }
    EXPECT_EQ(ids.size(), before + 3);
    // What each side wrote under the shared ids is found by the other side's names.
    EXPECT_TRUE(w.cartographer().is_blocked_tile("map_second", 1, 1));
    EXPECT_TRUE(w.cartographer().is_blocking("map_first", 2, 2));
    EXPECT_FALSE(w.cartographer().is_blocking("map_first", 1, 2));
    EXPECT_EQ(w.cartographer().movement_cost("map_second", 3, 3), 5u);
    EXPECT_EQ(w.areas().tile_count("map_first", 2, 2), 1u);

    GameWorld moved = std::move(w);
    EXPECT_EQ(&moved.cartographer().area_ids(), &moved.areas().area_ids());
    moved.cartographer().create_map("map_fourth", 2, 2);
    EXPECT_EQ(moved.areas().id_of("map_fourth"), AreaId{static_cast<std::uint32_t>(before + 3)});
}

// A question about an area the world never named adds no id, and is answered as a store that never
// heard of it answers; so are writes that only take something away.
TEST(AreaIds, AQueryByAnUnknownNameAddsNothing) {
    GameWorld w = bundled_world(3);
    w.cartographer().create_map("map_known", 3, 3);
    w.cartographer().add_portal("map_known", {0, 0}, "map_linked", {1, 1});
    const AreaIds& ids = w.areas().area_ids();
    const std::size_t before = ids.size();
    const Cartographer& c = w.cartographer();
    for (const char* unknown : {"map_unknown", "", "map_known ", "MAP_KNOWN", "map_linked"}) {
        SCOPED_TRACE(unknown);
        EXPECT_TRUE(c.is_blocking(unknown, 0, 0));
        EXPECT_FALSE(c.is_blocked_tile(unknown, 0, 0));
        EXPECT_EQ(c.movement_cost(unknown, 0, 0), std::nullopt);
        EXPECT_EQ(c.get_map(unknown), nullptr);
        EXPECT_EQ(c.map_view(unknown), std::nullopt);
        EXPECT_EQ(c.walk_components(unknown), nullptr);
        EXPECT_EQ(c.kept_walk_components(unknown), nullptr);
        const std::set<std::string, std::less<>> reached = c.reachable_areas(unknown);
        if (std::string_view(unknown) == "map_linked") {
            EXPECT_EQ(reached, (std::set<std::string, std::less<>>{"map_known", "map_linked"}));
        } else {
            EXPECT_EQ(reached, (std::set<std::string, std::less<>>{unknown}));
        }
        w.cartographer().set_blocking(unknown, 0, 0);
        w.cartographer().clear_movement_cost(unknown, 0, 0);
        w.cartographer().set_display_name(unknown, "Nowhere");
        EXPECT_EQ(w.areas().members(unknown), nullptr);
        EXPECT_EQ(w.areas().tile_count(unknown, 0, 0), 0u);
        EXPECT_EQ(ids.find(unknown), std::nullopt);
        EXPECT_EQ(ids.size(), before);
    }
    EXPECT_EQ(c.maps().size(), 1u);
    EXPECT_EQ(c.blocked_count(), 0u);
    EXPECT_EQ(c.movement_cost_count(), 0u);
}

// A load replaces the maps but not the numbering: every area keeps its id (those with no map or
// entity after the load too), the cartographer and the index still share one table, and an area
// first named after the load takes an id never given before.
TEST(AreaIds, IdsSurviveALoadUnchangedAndAreNeverReused) {
    GameWorld saved = bundled_world(4);
    saved.cartographer().create_map("map_kept", 5, 5);
    saved.spawn_raw(Position{1, 1, "map_kept"}, Blocking{});
    saved.cartographer().create_map("map_late", 2, 2);
    const std::string text = world::persistence::save_to_json(saved);

    GameWorld w = bundled_world(5);
    w.cartographer().create_map("map_gone", 3, 3);
    w.cartographer().insert_blocked("map_gone", 1, 1);
    w.spawn_raw(Position{2, 2, "map_kept"}, Blocking{});
    w.cartographer().insert_blocked("map_tiles_only", 4, 4);
    const AreaIds* table = &w.areas().area_ids();
    std::map<std::string, AreaId> before;
    for (const char* name : {"map_gone", "map_kept", "map_tiles_only"}) before.emplace(name, *table->find(name));
    const std::size_t bound = table->size();

    ASSERT_TRUE(world::persistence::load_from_json(w, text).ok());
    EXPECT_EQ(&w.areas().area_ids(), table);
    EXPECT_EQ(&w.cartographer().area_ids(), table);
    for (const auto& [name, id] : before) EXPECT_EQ(table->find(name), id) << name;
    // The loaded maps and tiles are found under those ids; the world's own are gone.
    EXPECT_EQ(w.cartographer().get_map("map_gone"), nullptr);
    EXPECT_FALSE(w.cartographer().is_blocked_tile("map_gone", 1, 1));
    EXPECT_FALSE(w.cartographer().is_blocked_tile("map_tiles_only", 4, 4));
    ASSERT_NE(w.cartographer().get_map("map_kept"), nullptr);
    EXPECT_TRUE(w.cartographer().is_blocked_tile("map_kept", 1, 1));
    EXPECT_FALSE(w.cartographer().is_blocked_tile("map_kept", 2, 2));
    EXPECT_EQ(w.areas().tile_count("map_kept", 1, 1), 1u);
    // A name the save brought in, and one named after the load, each take an id never given before.
    const std::optional<AreaId> late = table->find("map_late");
    ASSERT_NE(late, std::nullopt);
    EXPECT_GE(late->value, bound);
    w.cartographer().create_map("map_new", 2, 2);
    const AreaId fresh = *w.areas().id_of("map_new");
    EXPECT_GE(fresh.value, bound);
    EXPECT_NE(fresh, *late);
    for (const auto& [name, id] : before) EXPECT_NE(fresh, id) << name;
    expect_ids_match(w, "after the load");
}

}  // namespace

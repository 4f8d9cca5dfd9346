// The derived-state rebuild after a load: blocked tiles, movement costs, tile occupancy, the area
// index, player-portal edges and teleporter labels worked out from the components alone.

#include "common/world_internals.hpp"
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_messages.hpp"
#include "common/bundled_world.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "portal_fixture.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/persistence/rebuild.hpp"
#include "world/portals.hpp"
#include "world/spawn.hpp"
#include "world_fixture.hpp"
#include "world/actions.hpp"

namespace {

using namespace portal_test;
using Keys = std::vector<std::string>;
using Costs = std::vector<std::pair<std::string, std::uint32_t>>;

// A world as a load leaves it before the rebuild: entities put straight into the store (no spawn
// bookkeeping, no events), maps and the saved edge list in the cartographer.
class RebuildTest : public testing::Test {
protected:
    RebuildTest() : w(make_test_world()) {
        w.cartographer().create_map("A", 20, 20);
        w.cartographer().create_map("B", 20, 20).display_name = "Bee";
    }

    template <class... Cs>
    EntityHandle restore(Cs&&... components) {
        const EntityHandle e = w.store.spawn(std::forward<Cs>(components)...);
        w.register_id(e, w.new_id());
        return e;
    }

    std::uint32_t occupancy(const std::string& area, std::int32_t x, std::int32_t y) const {
        return WorldInternals::tile_occupancy(w).count(area, x, y);
    }

    GameWorld w;
};

TEST_F(RebuildTest, BlockedTilesAreTheFootprintsOfBlockingEntitiesExceptPortalEnds) {
    restore(Position{4, 5, "A"}, Size{2, 3}, Blocking{});
    restore(Position{10, 10, "A"}, Blocking{});
    const EntityHandle flat = restore(Position{12, 12, "A"}, Size{0, 4}, Blocking{});
    w.store.spawn(Blocking{}, Size{3, 3});  // no Position: blocks nothing
    w.cartographer().add_portal("A", {5, 7}, "B", {0, 0});  // a door edge ending under the building
    restore(Position{5, 7, "A"}, Teleporter{"B", 0, 0, "Enter"});
    world::persistence::rebuild_derived_state(w);
    EXPECT_EQ(w.cartographer().blocked_keys(), (Keys{"A|10|10", "A|4|5", "A|4|6", "A|4|7", "A|5|5", "A|5|6"}));
    EXPECT_TRUE(w.store.has<Blocking>(flat)) << "a footprint without tiles keeps its component";
}

TEST_F(RebuildTest, MovementCostsKeepTheLargestAndPortalEndsHaveNone) {
    restore(Position{1, 1, "A"}, MovementCost{7});
    restore(Position{0, 0, "A"}, Size{2, 2}, MovementCost{2});
    restore(Position{1, 0, "A"}, MovementCost{9}, Size{1, 1});
    restore(Position{5, 5, "A"}, MovementCost{0});
    // Under a blocking, costed building, only the tile of the edge's end is freed.
    restore(Position{8, 8, "B"}, Size{2, 1}, Blocking{}, MovementCost{4});
    w.cartographer().add_portal("A", {3, 3}, "B", {9, 8});
    restore(Position{9, 8, "B"}, Teleporter{"A", 3, 3, "Exit"});
    world::persistence::rebuild_derived_state(w);
    EXPECT_EQ(w.cartographer().movement_cost_entries(),
              (Costs{{"A|0|0", 2}, {"A|0|1", 2}, {"A|1|0", 9}, {"A|1|1", 7}, {"A|5|5", 0}, {"B|8|8", 4}}));
    EXPECT_EQ(w.cartographer().blocked_keys(), (Keys{"B|8|8"}));
}

TEST_F(RebuildTest, OccupancyCountsThingsOnTheirOwnTileAndTheAreaIndexHoldsEveryPlacedEntity) {
    const EntityHandle tree = restore(Position{2, 2, "A"}, Blocking{});
    const EntityHandle item = restore(Position{2, 2, "A"}, ItemStack{});
    const EntityHandle pawn = restore(Position{2, 2, "A"}, Pawn{});
    const EntityHandle zone = restore(Position{2, 2, "A"}, Zone{});
    std::vector<EntityHandle> items;
    for (int i = 0; i < 3; ++i) items.push_back(restore(Position{6, 6, "B"}, ItemStack{}));
    const EntityHandle house = restore(Position{10, 10, "B"}, Size{2, 2}, Blocking{});
    const EntityHandle nowhere = restore(Name{});  // no Position
    // What the index held before the load does not survive.
    WorldInternals::entities_by_area(w)["Z"].insert(nowhere);
    WorldInternals::entities_by_area(w)["A"].insert(nowhere);

    world::persistence::rebuild_derived_state(w);
    EXPECT_EQ(occupancy("A", 2, 2), 2u) << "the tree and the item, not the pawn or the zone";
    EXPECT_EQ(occupancy("B", 6, 6), 3u);
    EXPECT_EQ(occupancy("B", 10, 10), 1u);
    EXPECT_EQ(occupancy("B", 11, 11), 0u) << "the own tile only";
    EXPECT_EQ(WorldInternals::tile_occupancy(w).size(), 3u);
    AreaSet in_b(items.begin(), items.end());
    in_b.insert(house);
    EXPECT_EQ(WorldInternals::entities_by_area(w), (StringMap<AreaSet>{{"A", {tree, item, pawn, zone}}, {"B", in_b}}));
}

TEST_F(RebuildTest, PlayerPortalEdgesFollowTheOpenStateAndDoorEdgesStayAsSaved) {
    // A linked open pair saved without its edge, and a linked pair with one end closed saved with one.
    restore(Position{1, 1, "A"}, PortalLink{true}, Teleporter{"B", 2, 2, "Go to Bee"});
    restore(Position{2, 2, "B"}, PortalLink{true}, Teleporter{"A", 1, 1, "Go to A"});
    restore(Position{5, 5, "A"}, PortalLink{false}, Teleporter{"B", 6, 6, "Go to Bee"});
    restore(Position{6, 6, "B"}, PortalLink{true}, Teleporter{"A", 5, 5, "Go to A"});
    restore(Position{9, 9, "A"}, PortalLink{true}, Teleporter{"", 0, 0, "Player Portal"});  // unlinked
    w.cartographer().add_portal("A", {5, 5}, "B", {6, 6});
    w.cartographer().add_portal("A", {12, 12}, "interior_A_1", {4, 9});  // a door: no PortalLink at either end
    world::persistence::rebuild_derived_state(w);
    ASSERT_EQ(w.cartographer().portals.size(), 2u);
    EXPECT_TRUE(w.cartographer().portals[0].joins("A", {12, 12}, "interior_A_1", {4, 9}));
    EXPECT_TRUE(w.cartographer().portals[1].joins("A", {1, 1}, "B", {2, 2}));
    EXPECT_TRUE(world::portals::get_reachable_areas_from(w, "B").contains("A"));
}

TEST_F(RebuildTest, LabelsFollowTheDestinationsCurrentNames) {
    const EntityHandle stale = restore(Position{1, 1, "A"}, Teleporter{"B", 2, 2, "Go to Old Name"});
    const EntityHandle unlinked = restore(Position{3, 3, "A"}, Teleporter{"", 0, 0, "Kept as saved"});
    const EntityHandle to_nowhere = restore(Position{4, 4, "A"}, Teleporter{"map_ghost", 0, 0, "x"});
    const EntityHandle unplaced = restore(Teleporter{"B", 0, 0, "Not placed"});
    world::persistence::rebuild_derived_state(w);
    EXPECT_EQ(teleporter(w, stale).label, "Go to Bee");
    EXPECT_EQ(teleporter(w, unlinked).label, "Kept as saved");
    EXPECT_EQ(teleporter(w, to_nowhere).label, "Go to ghost");
    EXPECT_EQ(teleporter(w, unplaced).label, "Not placed") << "only placed teleporters are relabelled";
}

TEST_F(RebuildTest, EveryEntityIsMarkedDirty) {
    const EntityHandle bare = w.store.spawn();
    const EntityHandle placed = restore(Position{1, 1, "A"});
    world::persistence::rebuild_derived_state(w);
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{bare, placed}));
}

TEST_F(RebuildTest, TheTileOfEveryTeleporterIsFreeAndCostless) {
    // An unlinked player portal on a blocking, costed platform, and a door whose edge was not saved.
    restore(Position{4, 4, "A"}, Size{2, 2}, Blocking{}, MovementCost{3});
    restore(Position{4, 4, "A"}, PortalLink{true}, Teleporter{"", 0, 0, "Player Portal"});
    restore(Position{7, 7, "A"}, Blocking{}, MovementCost{5});
    restore(Position{7, 7, "A"}, Teleporter{"interior_x", 1, 1, "Enter"});
    world::persistence::rebuild_derived_state(w);
    EXPECT_EQ(w.cartographer().blocked_keys(), (Keys{"A|4|5", "A|5|4", "A|5|5"}));
    EXPECT_EQ(w.cartographer().movement_cost_entries(), (Costs{{"A|4|5", 3}, {"A|5|4", 3}, {"A|5|5", 3}}));
}

TEST_F(RebuildTest, BothEndsOfEverySavedEdgeAreFreeAndCostlessWithOrWithoutATeleporter) {
    // Play keeps a teleporter on each end; a hand-made save may not. Neither end here has one: each
    // lies under a blocking, costed building, and the building's other tiles stay as they are.
    restore(Position{3, 3, "A"}, Size{2, 1}, Blocking{}, MovementCost{6});
    restore(Position{9, 8, "B"}, Blocking{}, MovementCost{2});
    restore(Position{9, 8, "B"}, MovementCost{8});
    w.cartographer().add_portal("A", {3, 3}, "B", {9, 8});
    // Ends off their map, or in an area without one, have nothing to free.
    w.cartographer().add_portal("A", {-1, 25}, "no_map", {0, 0});
    world::persistence::rebuild_derived_state(w);
    EXPECT_EQ(w.cartographer().blocked_keys(), (Keys{"A|4|3"}));
    EXPECT_EQ(w.cartographer().movement_cost_entries(), (Costs{{"A|4|3", 6}}));
    EXPECT_EQ(w.cartographer().portals.size(), 2u) << "freeing the ends changes no edge";
}

TEST_F(RebuildTest, FootprintsAreClippedToTheirMap) {
    // A crafted save's enormous sizes cover at most their map (and nothing off it).
    constexpr std::uint32_t kHuge = 0x7FFFFFFF;
    restore(Position{18, 17, "A"}, Size{kHuge, kHuge}, Blocking{}, MovementCost{1});
    restore(Position{-5, -3, "B"}, Size{7, 5}, Blocking{});
    restore(Position{0, 0, "B"}, Size{kHuge, 1}, MovementCost{2});
    restore(Position{-40, 2, "B"}, Size{10, 10}, Blocking{});  // wholly off the map
    const EntityHandle mapless = restore(Position{1, 1, "no_map"}, Size{kHuge, kHuge}, Blocking{});
    world::persistence::rebuild_derived_state(w);
    EXPECT_EQ(w.cartographer().blocked_keys(), (Keys{"A|18|17", "A|18|18", "A|18|19", "A|19|17", "A|19|18", "A|19|19",
                                                   "B|0|0", "B|0|1", "B|1|0", "B|1|1"}));
    Costs costs{{"A|18|17", 1}, {"A|18|18", 1}, {"A|18|19", 1}, {"A|19|17", 1}, {"A|19|18", 1}, {"A|19|19", 1}};
    for (int x = 0; x < 20; ++x) costs.emplace_back("B|" + std::to_string(x) + "|0", 2);
    std::sort(costs.begin(), costs.end());
    EXPECT_EQ(w.cartographer().movement_cost_entries(), costs);
    EXPECT_EQ(occupancy("no_map", 1, 1), 1u) << "an area without a map still counts its entities";
    EXPECT_TRUE(WorldInternals::entities_by_area(w).at("no_map").contains(mapless));
}

// ---- A world made by play, cleared and rebuilt ----

using bundled::at;

// Everything the rebuild derives, as one comparable value.
struct Derived {
    Keys blocked;
    Costs costs;
    TileOccupancy occupancy;
    StringMap<AreaSet> by_area;
    // Edges are undirected, and the rebuild may add one back with its ends the other way round: each
    // as its two ends in order, the list sorted.
    std::vector<std::pair<std::string, std::string>> edges;
    std::map<EntityHandle, std::string> labels;

    static Derived of(const GameWorld& w) {
        Derived d{w.cartographer().blocked_keys(), w.cartographer().movement_cost_entries(), WorldInternals::tile_occupancy(w).counts(),
                  WorldInternals::entities_by_area(w), {}, {}};
        for (const PortalEdge& e : w.cartographer().portals) {
            std::string a = tile_key(e.area_a, e.pos_a.first, e.pos_a.second);
            std::string b = tile_key(e.area_b, e.pos_b.first, e.pos_b.second);
            d.edges.emplace_back(std::min(a, b), std::max(a, b));
        }
        std::sort(d.edges.begin(), d.edges.end());
        w.store.each<Teleporter>([&](EntityHandle e, const Teleporter& t) { d.labels[e] = t.label; });
        return d;
    }
};

class PlayedWorldTest : public testing::Test {
protected:
    PlayedWorldTest() : w(bundled::registry(), bundled::all_events(), ChaCha12::from_seed_u64(21)) {}

    // A finished building of `def` at (x, y) that leaves a player portal on its own tile, as
    // construction finishes one: the tile is taken out of the blocked set, then the portal spawned.
    EntityHandle portal_building(const std::string& def, const std::string& owner, std::int32_t x, std::int32_t y) {
        const std::string area = "map_" + owner;
        world::spawn::spawn(w, def, at(area, x, y));
        w.cartographer().set_blocking(area, x, y);
        return spawn_player_portal(w, area, x, y, owner);
    }

    // A building with an interior: the interior map, its door pair and their edge, the outer door
    // tile taken out of the blocked set.
    void interior_building(const std::string& owner, std::int32_t x, std::int32_t y) {
        const std::string area = "map_" + owner;
        world::spawn::spawn(w, "House", at(area, x, y));
        const std::string interior = "interior_" + area + "_1";
        Carte& map = w.cartographer().create_map(interior, 8, 10);
        map.display_name = "House (Interior)";
        for (std::int32_t iy = 0; iy < 10; ++iy) {
            for (std::int32_t ix = 0; ix < 8; ++ix) {
                const bool ring = ix == 0 || iy == 0 || ix == 7 || iy == 9;
                if (ring && !(ix == 4 && iy == 9)) world::spawn::spawn(w, "InteriorWall", at(interior, ix, iy));
            }
        }
        const std::int32_t ex = x + 1, ey = y + 2;
        spawn_door(w, area, ex, ey, interior, 4, 9);
        spawn_door(w, interior, 4, 9, area, ex, ey);
        w.cartographer().add_portal(area, {ex, ey}, interior, {4, 9});
        w.cartographer().set_blocking(area, ex, ey);
        world::portals::refresh_teleporter_labels_for_destination(w, area);
        world::portals::refresh_teleporter_labels_for_destination(w, interior);
    }

    GameWorld w;
};

TEST_F(PlayedWorldTest, RebuildingAfterClearingGivesBackEveryDerivedTable) {
    const std::vector<ColonistSetup> crew = {{"Ada", "One", 10, 2}, {"Bo", "Two", 10, 2}};
    ASSERT_TRUE(world::actions::initialize_player(w, "ann", "Ann Isle", crew).ok());
    ASSERT_TRUE(world::actions::initialize_player(w, "bob", "Bob Rock", crew).ok());
    ASSERT_TRUE(world::actions::initialize_player(w, "cy", "Cy Cay", crew).ok());

    // Buildings, an interior, items, a zone, a planting site, costs that overlap.
    world::spawn::spawn(w, "Wall", at("map_ann", 30, 30));
    world::spawn::spawn(w, "Bed", at("map_ann", 32, 30));
    world::spawn::spawn(w, "Workbench", at("map_ann", 34, 30));
    interior_building("ann", 20, 26);
    for (int i = 0; i < 3; ++i) world::spawn::spawn(w, "Log", at("map_ann", 25, 25));
    world::spawn::spawn(w, "Stone", at("map_bob", 25, 25));
    world::actions::create_zone(w, "ann", "map_ann", 2, 2, 4, 3, ZoneType::Stockpile, false);
    ASSERT_TRUE(world::actions::create_planting(w, world::faction::find_or_create_faction(w, "ann", "ann"), "map_ann", "CarrotPlant", 8, 8).ok());
    w.spawn_raw(Position{10, 30, "map_bob"}, Size{3, 2}, MovementCost{2});
    w.spawn_raw(Position{11, 31, "map_bob"}, MovementCost{6});

    // Player portals: ann and bob linked and open, ann and cy linked with cy's end closed, bob's
    // second portal free with an offer from cy's second portal.
    const EntityHandle ann1 = portal_building("PortalPlatform", "ann", 40, 10);
    const EntityHandle ann2 = portal_building("Wall", "ann", 40, 14);
    const EntityHandle bob1 = portal_building("PortalPlatform", "bob", 40, 10);
    const EntityHandle bob2 = portal_building("Wall", "bob", 40, 14);
    const EntityHandle cy1 = portal_building("PortalPlatform", "cy", 40, 10);
    const EntityHandle cy2 = portal_building("PortalPlatform", "cy", 40, 14);
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann1), id(w, bob1)).ok());
    ASSERT_TRUE(world::portals::accept_portal_link(w, "bob", id(w, bob1), id(w, ann1)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "cy", id(w, cy1), id(w, ann2)).ok());
    ASSERT_TRUE(world::portals::accept_portal_link(w, "ann", id(w, ann2), id(w, cy1)).ok());
    ASSERT_TRUE(world::portals::set_portal_open(w, "cy", id(w, cy1), false).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "cy", id(w, cy2), id(w, bob2)).ok());
    w.cartographer().set_display_name("map_bob", "Bob's Rock");
    world::portals::refresh_teleporter_labels_for_destination(w, "map_bob");

    const Derived played = Derived::of(w);
    ASSERT_FALSE(played.blocked.empty());
    ASSERT_FALSE(played.costs.empty());
    ASSERT_EQ(played.edges.size(), 2u) << "the door edge and the open link";

    // What a load leaves: no derived tables, the saved edges without the open link's (saved before
    // it was made), stale labels, nothing dirty.
    w.cartographer().clear_blocked();
    w.cartographer().clear_movement_costs();
    WorldInternals::tile_occupancy(w).clear();
    WorldInternals::entities_by_area(w).clear();
    WorldInternals::entities_by_area(w)["stale"].insert(ann1);
    w.cartographer().remove_portal_link("map_ann", {40, 10}, "map_bob", {40, 10});
    WorldInternals::edit<Teleporter>(w, ann1)->label = "Go to somewhere old";
    WorldInternals::changed(w).clear();

    world::persistence::rebuild_derived_state(w);
    const Derived rebuilt = Derived::of(w);
    EXPECT_EQ(rebuilt.blocked, played.blocked);
    EXPECT_EQ(rebuilt.costs, played.costs);
    EXPECT_TRUE(rebuilt.occupancy == played.occupancy);
    EXPECT_TRUE(rebuilt.by_area == played.by_area);
    EXPECT_EQ(rebuilt.edges, played.edges);
    EXPECT_EQ(rebuilt.labels, played.labels);
    EXPECT_EQ(WorldInternals::changed(w).size(), w.store.size());
    EXPECT_EQ(teleporter(w, ann1).label, "Go to Bob's Rock");
    EXPECT_FALSE(w.cartographer().is_blocking("map_ann", 40, 14)) << "a portal on a wall stays passable";
}

}  // namespace

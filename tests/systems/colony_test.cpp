// A colony on the bundled data, every handler registered, run through the whole tick pipeline: the
// colonists wander on their own, fell a tree designated for chopping, haul its logs onto a stockpile
// and build a workbench from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client_messages.hpp"
#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "systems/state.hpp"
#include "common/bundled_world.hpp"
#include "connections/connection_manager.hpp"
#include "faction/planner.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "systems/systems.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/construction.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"
#include "world/zone_tiles.hpp"
#include "world/actions.hpp"

namespace {

constexpr const char* kArea = "map_ann";

struct Colony {
    GameWorld w{bundled::registry(), bundled::all_events(), ChaCha12::from_seed_u64(5)};
    ConnectionManager cm;
    systems::State pipeline;
    std::uint64_t tick = 0;
    logging::Capture log;

    Colony() {
        const std::vector<ColonistSetup> three{{"Ada", "One", 10, 1}, {"Bo", "Two", 11, 2}, {"Cy", "Three", 12, 3}};
        EXPECT_TRUE(world::actions::initialize_player(w, "ann", "", three).ok());
    }
    std::vector<EntityHandle> colonists() const { return w.store.query<Pawn>(); }
    void run(std::uint64_t ticks) {
        for (std::uint64_t i = 0; i < ticks; ++i) step();
    }
    void step() {
        w.current_tick = ++tick;
        systems::run_systems(w, cm, pipeline, tick);
    }
    // Runs tick by tick until `done` holds; false when it does not within `limit` ticks.
    bool run_until(const std::function<bool()>& done, std::uint64_t limit) {
        for (std::uint64_t i = 0; i < limit; ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }
    std::vector<EntityHandle> of_type(const std::string& type) const {
        std::vector<EntityHandle> out;
        w.store.each<EntityType>([&](EntityHandle e, const EntityType& t) {
            if (t == type) out.push_back(e);
        });
        return out;
    }
    // The nearest wild trees to the first colonist.
    std::vector<EntityHandle> nearest_trees(std::size_t n) const {
        const Position& at = *w.store.get<Position>(colonists().front());
        std::vector<std::pair<std::int64_t, EntityHandle>> trees;
        w.store.each<Position, Choppable, EntityType>(
            [&](EntityHandle e, const Position& p, const Choppable&, const EntityType& t) {
                if (t != "Tree" || p.area != kArea) return;
                const std::int64_t dx = p.x - at.x, dy = p.y - at.y;
                trees.emplace_back(dx * dx + dy * dy, e);
            });
        std::sort(trees.begin(), trees.end());
        std::vector<EntityHandle> out;
        for (std::size_t i = 0; i < n && i < trees.size(); ++i) out.push_back(trees[i].second);
        return out;
    }
    // A free square of land of the given side, near the colonists.
    TilePos free_square(std::uint32_t side) const {
        const Position& at = *w.store.get<Position>(colonists().front());
        for (std::int32_t r = 0; r < 30; ++r) {
            for (std::int32_t dy = -r; dy <= r; ++dy) {
                for (std::int32_t dx = -r; dx <= r; ++dx) {
                    const std::int32_t x = at.x + dx, y = at.y + dy;
                    bool free = true;
                    for (std::uint32_t j = 0; j < side && free; ++j)
                        for (std::uint32_t i = 0; i < side && free; ++i)
                            free = !w.cartographer().is_blocking(kArea, x + i, y + j) &&
                                   !w.areas().tile_occupied(kArea, x + i, y + j);
                    if (free) return {x, y};
                }
            }
        }
        ADD_FAILURE() << "no free land";
        return {0, 0};
    }
    // Units of logs lying inside the rectangle.
    std::uint32_t logs_in(const TileRect& r) const {
        std::uint32_t n = 0;
        w.store.each<Position, EntityType, ItemStack>(
            [&](EntityHandle, const Position& p, const EntityType& t, const ItemStack& s) {
                if (t == "Log" && p.area == kArea && rect_contains(r, p.x, p.y)) n += s.count;
            });
        return n;
    }
};

TEST(Colony, ColonistsWanderOnTheirOwn) {
    Colony c;
    const auto pawns = c.colonists();
    ASSERT_EQ(pawns.size(), 3u);
    std::vector<Position> start;
    for (EntityHandle p : pawns) start.push_back(*c.w.store.get<Position>(p));
    std::set<std::string> labels;
    for (int i = 0; i < 300; ++i) {
        c.step();
        for (EntityHandle p : pawns) labels.insert(c.w.store.get<Pawn>(p)->activity);
    }
    EXPECT_TRUE(labels.contains("Wandering"));
    std::size_t moved = 0;
    for (std::size_t i = 0; i < pawns.size(); ++i) moved += !(*c.w.store.get<Position>(pawns[i]) == start[i]);
    EXPECT_GT(moved, 0u);
}

TEST(Colony, ATreeDesignatedForChoppingIsFelledItsLogsHauledAndAWorkbenchBuiltFromThem) {
    Colony c;
    c.run(20);
    // Two trees give six logs; the workbench needs four.
    const auto trees = c.nearest_trees(2);
    ASSERT_EQ(trees.size(), 2u);
    for (EntityHandle t : trees) c.w.insert(t, Designated{DesignationKind::Chop, "ann"});
    const TilePos store = c.free_square(3);
    world::actions::create_zone(c.w, "ann", kArea, store.first, store.second, 3, 3, ZoneType::Stockpile, false);
    // The logs fall where the trees stood: a haul zone over the whole island sends them to the stockpile.
    world::actions::create_zone(c.w, "ann", kArea, 0, 0, 48, 36, ZoneType::Haul, false);
    const TileRect stockpile{store.first, store.second, 3, 3};

    ASSERT_TRUE(c.run_until([&] { return !c.w.store.alive(trees[0]) && !c.w.store.alive(trees[1]); }, 3000))
        << "trees still standing after tick " << c.tick;
    EXPECT_TRUE(c.log.contains("[jobs] Chop complete at"));
    ASSERT_TRUE(c.run_until([&] { return c.logs_in(stockpile) >= 6; }, 3000))
        << "logs on the stockpile: " << c.logs_in(stockpile) << " at tick " << c.tick;

    const TilePos site = c.free_square(2);
    ASSERT_TRUE(world::construction::create_construction(c.w, "ann", kArea, "Workbench", site.first, site.second, std::nullopt).ok());
    const auto bench = c.of_type("Workbench");
    ASSERT_EQ(bench.size(), 1u);
    ASSERT_TRUE(c.run_until([&] { return c.w.store.has<Workshop>(bench[0]); }, 4000))
        << "workbench not built by tick " << c.tick;
    EXPECT_FALSE(c.w.store.has<UnderConstruction>(bench[0]));
    EXPECT_TRUE(c.log.contains("[jobs] Deliver: Log x"));
    EXPECT_TRUE(c.log.contains("[world] Construction 'Workbench' finalized at"));
}

// A wall placed out on the water, as a new player might: the colonists fetch its stone, find that no
// walk reaches the wall, set it aside as unreachable and go on with other work, without writing line
// after line about the walk they cannot make.
TEST(Colony, AWallOnTheWaterIsSetAsideAndTheColonistsGoOnWithOtherWork) {
    Colony c;
    c.run(20);
    // A water tile whose neighbours are all water: nothing stands beside it.
    std::optional<TilePos> sea;
    const Carte& map = *c.w.cartographer().get_map(kArea);
    for (std::int32_t y = 1; y + 1 < static_cast<std::int32_t>(map.height) && !sea; ++y) {
        for (std::int32_t x = 1; x + 1 < static_cast<std::int32_t>(map.width) && !sea; ++x) {
            bool open_water = true;
            for (std::int32_t dy = -1; dy <= 1; ++dy)
                for (std::int32_t dx = -1; dx <= 1; ++dx)
                    open_water = open_water && map.grid[static_cast<std::size_t>(y + dy)][static_cast<std::size_t>(x + dx)] == TileKind::Water;
            if (open_water) sea = TilePos{x, y};
        }
    }
    ASSERT_TRUE(sea);
    ASSERT_TRUE(world::construction::create_construction(c.w, "ann", kArea, "Wall", sea->first, sea->second, std::nullopt).ok());
    const auto walls = c.of_type("Wall");
    ASSERT_EQ(walls.size(), 1u);
    // Its stone lies by the colonists, and a tree waits to be felled.
    const TilePos heap = c.free_square(1);
    world::spawn::spawn(c.w, "Stone", test_spawn::at(kArea, heap.first, heap.second));
    const auto tree = c.nearest_trees(1);
    ASSERT_EQ(tree.size(), 1u);
    c.w.insert(tree[0], Designated{DesignationKind::Chop, "ann"});

    const std::string to_wall = "to (" + std::to_string(sea->first) + "," + std::to_string(sea->second) + ") in '";
    // Two minutes of game time, counted second by second (20 ticks). The wall is offered again each
    // time the planner resumes it, at most once per resume wait; each offer costs at most one failed
    // walk per colonist, and no second ever holds more than each colonist's line limit.
    const std::size_t colonists = c.colonists().size();
    constexpr std::uint64_t kSecond = 20, kMinute = 60 * kSecond;
    const std::size_t per_minute = (kMinute / faction::planner::kResumeAfterTicks + 1) * colonists;
    std::size_t failed_walks = 0;
    for (int minute = 0; minute < 2; ++minute) {
        std::size_t in_minute = 0;
        for (std::uint64_t second = 0; second < kMinute / kSecond; ++second) {
            c.log.clear();
            c.run(kSecond);
            std::size_t in_second = 0;
            for (const std::string& line : c.log.lines()) {
                in_second += line.starts_with("[jobs] MoveTo failed") && line.find(to_wall) != std::string::npos;
            }
            EXPECT_LE(in_second, base::limits::kLogLinesPerSecond * colonists) << "minute " << minute << ", second " << second;
            in_minute += in_second;
        }
        EXPECT_LE(in_minute, per_minute) << "minute " << minute;
        failed_walks += in_minute;
    }
    EXPECT_GE(failed_walks, 1u) << "some colonist tried to reach the wall";
    ASSERT_TRUE(c.w.store.has<SuspendedWorkOrder>(walls[0]));
    EXPECT_EQ(c.w.store.get<SuspendedWorkOrder>(walls[0])->reason, "Unreachable");
    EXPECT_FALSE(c.w.store.alive(tree[0])) << "the tree is felled all the same";
}

}  // namespace

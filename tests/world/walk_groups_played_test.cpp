// The walking groups and the path search on a world made by play, against what they stand for: after
// every kind of change to terrain and blocked tiles (trees felled and grown, buildings finished with
// their interiors, walls knocked down, a new island generated, maps read back as a load reads them,
// every blocked tile worked out again from the entities), each map's groups equal a fresh flood of
// its tiles, and every path searched equals the plain search's.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "common/small_rng.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "entity_types.hpp"
#include "log.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/construction.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"
#include "world/init.hpp"
#include "world/pathfinding.hpp"
#include "world/reference_path.hpp"
#include "world/spawn.hpp"
#include "world/walk_tables.hpp"
#include "world/area_walks.hpp"

namespace {

using played::PlayedWorld;

// The groups of the map's tiles flooded afresh from is_blocking alone: tiles numbered in the order
// their group is first met row by row, 0 for a blocking tile; a diagonal step needs a free side cell.
std::vector<std::uint32_t> fresh_groups(const Cartographer& carto, const std::string& area) {
    const auto view = carto.map_view(area);
    const std::int32_t cols = view->cols, rows = view->rows;
    const auto at = [&](std::int32_t x, std::int32_t y) { return static_cast<std::size_t>(y) * cols + x; };
    const auto free = [&](std::int32_t x, std::int32_t y) {
        return x >= 0 && y >= 0 && x < cols && y < rows && !carto.is_blocking(area, x, y);
    };
    std::vector<std::uint32_t> group(static_cast<std::size_t>(cols) * rows, 0);
    std::uint32_t groups = 0;
    for (std::int32_t y = 0; y < rows; ++y)
        for (std::int32_t x = 0; x < cols; ++x) {
            if (!free(x, y) || group[at(x, y)] != 0) continue;
            group[at(x, y)] = ++groups;
            std::vector<TilePos> todo{{x, y}};
            while (!todo.empty()) {
                const auto [cx, cy] = todo.back();
                todo.pop_back();
                for (std::int32_t dy = -1; dy <= 1; ++dy)
                    for (std::int32_t dx = -1; dx <= 1; ++dx) {
                        const std::int32_t nx = cx + dx, ny = cy + dy;
                        if (!free(nx, ny) || group[at(nx, ny)] != 0) continue;
                        if (dx != 0 && dy != 0 && !free(nx, cy) && !free(cx, ny)) continue;
                        group[at(nx, ny)] = groups;
                        todo.emplace_back(nx, ny);
                    }
            }
        }
    return group;
}

class WalkGroupsPlayed : public ::testing::Test {
protected:
    logging::Capture quiet;
    PlayedWorld played;
    GameWorld& w = played.world;
    SmallRng next{77};

    // Paths first, with the groups as the last searches left them; then every map's groups.
    void check(const std::string& when) {
        const Cartographer& carto = w.cartographer();
        for (const auto& [area, map] : carto.maps()) {
            const auto view = carto.map_view(area);
            if (!view || view->cols == 0) continue;
            std::vector<TilePos> starts;
            world::area_walks::each_in_area<Pawn>(w, area, [&](EntityHandle, const Position& p, const Pawn&) { starts.emplace_back(p.x, p.y); });
            for (int i = 0; i < 3; ++i)
                starts.emplace_back(static_cast<std::int32_t>(next() % view->cols), static_cast<std::int32_t>(next() % view->rows));
            for (const TilePos& s : starts) {
                for (int i = 0; i < 3; ++i) {
                    const TilePos g{static_cast<std::int32_t>(next() % view->cols), static_cast<std::int32_t>(next() % view->rows)};
                    ASSERT_EQ(world::pathfinding::find_path(s, g, area, carto), pathfinding_reference::reference_path(s, g, area, carto))
                        << when << ": " << area << " from " << s.first << "," << s.second << " to " << g.first << "," << g.second;
                }
            }
            const std::uint32_t* groups = carto.walk_components(area);
            ASSERT_NE(groups, nullptr) << when << ": " << area;
            const std::vector<std::uint32_t> fresh = fresh_groups(carto, area);
            ASSERT_EQ(std::vector<std::uint32_t>(groups, groups + fresh.size()), fresh) << when << ": " << area;
        }
    }

    // The first entity of the type standing in the area, in query order.
    std::optional<EntityHandle> first_of(const std::string& type, const std::string& area) {
        for (EntityHandle e : w.store.query<EntityType, Position>()) {
            if (*w.store.get<EntityType>(e) == type && w.store.get<Position>(e)->area == area) return e;
        }
        return std::nullopt;
    }

    // A free tile of the area, tried from a random place.
    std::optional<TilePos> free_tile(const std::string& area) {
        const auto view = w.cartographer().map_view(area);
        for (int i = 0; i < 200; ++i) {
            const auto x = static_cast<std::int32_t>(next() % view->cols), y = static_cast<std::int32_t>(next() % view->rows);
            if (!w.cartographer().is_blocking(area, x, y) && !w.areas().tile_occupied(area, x, y)) return TilePos{x, y};
        }
        return std::nullopt;
    }
};

TEST_F(WalkGroupsPlayed, GroupsAndPathsFollowEveryKindOfChange) {
    const std::string ann = world::init::island_area_id("ann");
    const std::string bob = world::init::island_area_id("bob");
    ASSERT_NE(w.cartographer().get_map(ann), nullptr);
    check("as played");
    for (int round = 0; round < 24; ++round) {
        const std::string area = round % 2 ? bob : ann;
        const std::string when = "round " + std::to_string(round);
        switch (round % 8) {
            case 0:  // a tree grown on a free tile
                if (const auto t = free_tile(area)) {
                    SpawnContext at;
                    at.area = area;
                    at.x = t->first;
                    at.y = t->second;
                    ASSERT_TRUE(world::spawn::spawn(w, "Tree", std::move(at)).has_value());
                }
                break;
            case 1:  // a tree felled
                if (const auto tree = first_of("Tree", area)) w.destroy_entity(*tree);
                break;
            case 2: {  // every blueprint finished as its builders would (a house brings its interior map)
                std::vector<EntityHandle> sites;
                for (EntityHandle e : w.store.query<UnderConstruction>()) sites.push_back(e);
                for (EntityHandle e : sites) world::construction::finalize_construction(w, e);
                if (const auto t = free_tile(area)) {
                    (void)world::construction::create_construction(w, area == ann ? "ann" : "bob", area, "House", t->first,
                                                            t->second, std::nullopt);
                }
                break;
            }
            case 3:  // a blocking thing loses its Blocking
                for (const char* type : {"Rocks", "Tree", "Wall"}) {
                    if (const auto e = first_of(type, area)) {
                        world::geometry::remove_blocking(w, *e);
                        break;
                    }
                }
                break;
            case 4: {  // the map read back as a load reads it, a few of its tiles flooded or drained
                Carte copy = *w.cartographer().get_map(area);
                for (int i = 0; i < 12; ++i) {
                    auto& cell = copy.grid[next() % copy.grid.size()][next() % copy.width];
                    cell = cell == TileKind::Water ? TileKind::Sand : TileKind::Water;
                }
                w.cartographer().insert_map(std::move(copy));
                break;
            }
            case 5:  // every blocked tile worked out again from the entities, as after a load
                w.cartographer().clear_blocked();
                check(when + " blocked tiles cleared");
                world::walk_tables::rebuild(w);
                break;
            case 6:  // a new island generated for a new player
                (void)world::init::init_island(w, world::faction::find_or_create_faction(w, "cy" + std::to_string(round), "Cy"),
                                        "cy" + std::to_string(round), "Cy", IslandColonists{IslandColonists::Generated{2}});
                break;
            case 7:  // a wall knocked down
                if (const auto wall = first_of("Wall", area)) w.destroy_entity(*wall);
                break;
        }
        check(when + " right after the change");
        played.run_ticks(5);
        check(when + " after play");
    }
}

}  // namespace

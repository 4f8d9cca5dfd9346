#include "components/zone.hpp"
#include "world/core/area_index.hpp"
#include "world/core/tile_key.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "common/world_internals.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "world/core/area_ids.hpp"
#include "world/core/game_world.hpp"

namespace {

EntityHandle h(std::uint32_t slot) { return EntityHandle{slot, 0}; }

// A table with the areas named as the world names them: each name interned at its first count, so
// that a name never counted on has no id and finds nothing.
struct NamedTiles {
    AreaIds ids;
    TileTable table;

    void add(EntityHandle e, std::string_view area, std::int32_t x, std::int32_t y) { table.add(e, ids.intern(area), x, y); }
    void inc(std::string_view area, std::int32_t x, std::int32_t y) { table.inc(ids.intern(area), x, y); }
    void remove(EntityHandle e, std::string_view area, std::int32_t x, std::int32_t y) {
        if (const auto id = ids.find(area)) table.remove(e, *id, x, y);
    }
    void dec(std::string_view area, std::int32_t x, std::int32_t y) {
        if (const auto id = ids.find(area)) table.dec(*id, x, y);
    }
    std::uint32_t count(std::string_view area, std::int32_t x, std::int32_t y) const {
        const auto id = ids.find(area);
        return id ? table.count(*id, x, y) : 0;
    }
    const AreaSet* counted(std::string_view area, std::int32_t x, std::int32_t y) const {
        const auto id = ids.find(area);
        return id ? table.counted(*id, x, y) : nullptr;
    }
    const TileTable::Cell* find(std::string_view area, std::int32_t x, std::int32_t y) const {
        const auto id = ids.find(area);
        return id ? table.find(*id, x, y) : nullptr;
    }
    std::uint32_t at(const TileKey& tile) const {
        const std::uint32_t n = count(tile.area, tile.x, tile.y);
        if (n == 0) throw std::out_of_range("tile counts nothing");
        return n;
    }
    std::size_t size() const { return table.size(); }
    bool empty() const { return table.empty(); }
    void clear() { table.clear(); }
    TileOccupancy counts() const { return table.counts(ids); }
    friend bool operator==(const NamedTiles& a, const NamedTiles& b) { return a.counts() == b.counts(); }
};

// Look-ups that hop between areas, so that a remembered area that is not the one asked shows up.
TEST(TileTable, KeepsEachAreasTilesApart) {
    NamedTiles t;
    t.add(h(1), "map_a", 2, 3);
    t.add(h(2), "map_b", 2, 3);
    t.add(h(3), "map_a", 2, 3);
    t.add(h(4), "map_a", -3, 7);
    t.add(h(5), "map_ab", 3, 2);

    struct Case {
        const char* area;
        std::int32_t x, y;
        std::vector<EntityHandle> counted;
    };
    const std::vector<Case> cases = {
        {"map_b", 2, 3, {h(2)}},         {"map_a", 2, 3, {h(1), h(3)}}, {"map_ab", 3, 2, {h(5)}},
        {"map_a", 3, 2, {}},             {"map_a", -3, 7, {h(4)}},       {"map_b", -3, 7, {}},
        {"map_c", 2, 3, {}},             {"map_a", 7, -3, {}},           {"map_", 2, 3, {}},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.area << " " << c.x << "," << c.y);
            EXPECT_EQ(t.count(c.area, c.x, c.y), c.counted.size());
            const AreaSet* set = t.counted(c.area, c.x, c.y);
            if (c.counted.empty()) {
                EXPECT_EQ(set, nullptr);
            } else {
                ASSERT_NE(set, nullptr);
                EXPECT_EQ(std::vector<EntityHandle>(set->begin(), set->end()), c.counted);
            }
        }
    }
    EXPECT_EQ(t.size(), 4u);
    EXPECT_EQ(t.at(TileKey{"map_a", 2, 3}), 2u);
    EXPECT_THROW(t.at(TileKey{"map_c", 2, 3}), std::out_of_range);

    const TileOccupancy expected = {{TileKey{"map_a", 2, 3}, 2u},
                                    {TileKey{"map_b", 2, 3}, 1u},
                                    {TileKey{"map_a", -3, 7}, 1u},
                                    {TileKey{"map_ab", 3, 2}, 1u}};
    EXPECT_EQ(t.counts(), expected);
}

TEST(TileTable, ATileGoesWithItsLastCountAndItsLastEntity) {
    NamedTiles t;
    t.add(h(1), "m", 0, 0);
    t.add(h(2), "m", 0, 0);
    t.inc("m", 5, 5);  // a count with no entity behind it
    t.remove(h(1), "m", 0, 0);
    EXPECT_EQ(t.count("m", 0, 0), 1u);
    ASSERT_NE(t.counted("m", 0, 0), nullptr);
    EXPECT_FALSE(t.counted("m", 0, 0)->contains(h(1)));
    t.remove(h(9), "m", 0, 0);  // not counted there: the count still falls, as the placement said
    EXPECT_EQ(t.count("m", 0, 0), 0u);
    EXPECT_NE(t.counted("m", 0, 0), nullptr);  // h(2) is still listed
    t.remove(h(2), "m", 0, 0);
    EXPECT_EQ(t.counted("m", 0, 0), nullptr);
    t.remove(h(2), "m", 0, 0);  // gone already: nothing happens
    t.dec("n", 0, 0);           // an area never seen: nothing happens
    EXPECT_EQ(t.size(), 1u);
    t.dec("m", 5, 5);
    EXPECT_TRUE(t.empty());

    NamedTiles u;
    u.add(h(3), "m", 1, 1);
    EXPECT_FALSE(t == u);
    t.add(h(4), "m", 1, 1);
    EXPECT_TRUE(t == u);  // the counts decide, not which entities made them
    t.clear();
    EXPECT_EQ(t.count("m", 1, 1), 0u);
    EXPECT_TRUE(t.empty());
}

// Many tiles of one area added and taken away in a scrambled order, so that entries share home slots,
// the table grows several times and removals leave holes inside runs of entries: after each round every
// tile, present or not, answers as a plain map of the same operations does.
TEST(TileTable, AnswersAsAPlainMapThroughGrowthAndRemovals) {
    NamedTiles t;
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<EntityHandle>> model;
    std::uint64_t state = 12345;
    const auto next = [&](std::uint64_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % bound;
    };
    // Tiles of a small square, of a far corner and of negative coordinates.
    const auto tile_of = [](std::uint64_t i) {
        const auto k = static_cast<std::int32_t>(i);
        if (i % 5 == 0) return std::pair<std::int32_t, std::int32_t>{-k, k / 3};
        if (i % 7 == 0) return std::pair<std::int32_t, std::int32_t>{INT32_MAX - k, INT32_MIN + k};
        return std::pair<std::int32_t, std::int32_t>{k % 40, k / 40};
    };
    std::uint32_t slot = 0;
    for (int round = 0; round < 6; ++round) {
        for (int op = 0; op < 3000; ++op) {
            const auto tile = tile_of(next(1200));
            auto& listed = model[tile];
            if (listed.empty() || next(3) != 0) {
                const EntityHandle e = h(++slot);
                t.add(e, "map_a", tile.first, tile.second);
                listed.push_back(e);
            } else {
                const std::size_t which = next(listed.size());
                t.remove(listed[which], "map_a", tile.first, tile.second);
                listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(which));
            }
        }
        std::size_t present = 0;
        for (std::uint64_t i = 0; i < 1200; ++i) {
            const auto tile = tile_of(i);
            const auto it = model.find(tile);
            const std::size_t expected = it == model.end() ? 0 : it->second.size();
            SCOPED_TRACE(::testing::Message() << "round " << round << " tile " << tile.first << "," << tile.second);
            ASSERT_EQ(t.count("map_a", tile.first, tile.second), expected);
            const AreaSet* set = t.counted("map_a", tile.first, tile.second);
            if (expected == 0) {
                EXPECT_EQ(set, nullptr);
                EXPECT_EQ(t.find("map_a", tile.first, tile.second), nullptr);
                continue;
            }
            ++present;
            ASSERT_NE(set, nullptr);
            std::vector<EntityHandle> sorted = it->second;  // added in ascending slot, so already sorted
            EXPECT_EQ(std::vector<EntityHandle>(set->begin(), set->end()), sorted);
            const TileTable::Cell* cell = t.find("map_a", tile.first, tile.second);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->count, expected);
            EXPECT_EQ(&cell->counted, set);
        }
        EXPECT_EQ(t.size(), present);
        EXPECT_EQ(t.count("map_b", 1, 0), 0u);
    }
}

// What the table must hold: every placed entity other than pawns and zones, on its Position's tile,
// counted from the store.
std::map<std::tuple<std::string, std::int32_t, std::int32_t>, std::vector<EntityHandle>> counted_from_store(
    const GameWorld& w) {
    std::map<std::tuple<std::string, std::int32_t, std::int32_t>, std::vector<EntityHandle>> out;
    for (EntityHandle e : w.store.query<Position>()) {
        if (w.store.has<Pawn>(e) || w.store.has<Zone>(e)) continue;
        const Position& p = *w.store.get<Position>(e);
        out[{p.area, p.x, p.y}].push_back(e);  // the query's ascending slot order
    }
    return out;
}

void expect_table_matches_store(const GameWorld& w, std::uint64_t tick) {
    const auto expected = counted_from_store(w);
    for (const auto& [tile, entities] : expected) {
        const auto& [area, x, y] = tile;
        SCOPED_TRACE(::testing::Message() << "tick " << tick << " tile " << area << " " << x << "," << y);
        EXPECT_EQ(w.areas().tile_count(area, x, y), entities.size());
        const AreaSet* set = w.areas().counted_on_tile(area, x, y);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(std::vector<EntityHandle>(set->begin(), set->end()), entities);
    }
    // Nothing left behind on tiles that count nobody any more.
    EXPECT_EQ(WorldInternals::tile_occupancy(w).size(), expected.size()) << "tick " << tick;
}

TEST(TileTable, AgreesWithTheStoreEveryTickOfAPlayedWorld) {
    played::PlayedWorld played;
    GameWorld& w = played.world;
    expect_table_matches_store(w, played.tick);
    std::vector<std::string> areas;
    for (EntityHandle e : w.store.query<Position>()) {
        const std::string& a = w.store.get<Position>(e)->area;
        if (std::find(areas.begin(), areas.end(), a) == areas.end()) areas.push_back(a);
    }
    ASSERT_GE(areas.size(), 3u);  // both islands and the house's interior at least

    for (int round = 0; round < 12; ++round) {
        // Items carried off to another area and others destroyed, between the played ticks.
        std::vector<EntityHandle> items = w.store.query<Position, Haulable>();
        ASSERT_FALSE(items.empty());
        const EntityHandle moved = items[std::size_t(round) * 7 % items.size()];
        Position to = *w.store.get<Position>(moved);
        to.area = areas[std::size_t(round) % areas.size()];
        to.x += round - 6;
        w.move_to_area(moved, to);
        const EntityHandle gone = items[std::size_t(round) * 11 % items.size()];
        if (gone != moved) w.destroy_entity(gone);
        expect_table_matches_store(w, played.tick);
        played.run_ticks(10);
        expect_table_matches_store(w, played.tick);
    }
}

}  // namespace

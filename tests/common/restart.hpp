#pragma once
// A running world held against the same world saved and loaded again: what a restart would give. The
// tables the world derives from its entities (blocked tiles, movement costs, tile counts, the area
// index) are read in forms that name entities by id, so that two worlds can be compared whatever
// their handles.

#include "common/world_internals.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/bundled_world.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"
#include "world/core/tile_key.hpp"

namespace restart {

struct DerivedTables {
    std::vector<std::string> blocked;
    std::vector<std::pair<std::string, std::uint32_t>> costs;
    std::map<std::string, std::uint32_t> occupancy;  // by tile key
    std::map<std::string, std::set<std::string>> area_index;  // ids by area
};

inline DerivedTables derived_tables(const GameWorld& w) {
    DerivedTables out;
    out.blocked = w.cartographer().blocked_keys();
    out.costs = w.cartographer().movement_cost_entries();
    for (const auto& [tile, count] : WorldInternals::tile_occupancy(w).counts())
        out.occupancy.emplace(tile_key(tile.area, tile.x, tile.y), count);
    for (const auto& [area, handles] : WorldInternals::entities_by_area(w)) {
        for (EntityHandle h : handles) {
            const std::string* id = w.id_of(h);
            out.area_index[area].insert(id ? *id : "(no id)");
        }
    }
    return out;
}

// What one of two sorted ranges holds and the other lacks, printed one entry a line.
template <class Range>
std::string only_in(const Range& a, const Range& b) {
    std::vector<typename Range::value_type> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    std::ostringstream text;
    for (const auto& entry : out) text << "\n  " << ::testing::PrintToString(entry);
    return text.str();
}

// Every table of `loaded` equals the one of `running`; a difference is shown entry by entry.
inline void expect_same_tables(const GameWorld& running, const GameWorld& loaded, const std::string& when) {
    const DerivedTables a = derived_tables(running);
    const DerivedTables b = derived_tables(loaded);
    const auto expect_same = [&](const auto& ran, const auto& came_back, const char* table) {
        EXPECT_TRUE(ran == came_back) << when << ": " << table << "\nonly in the running world:" << only_in(ran, came_back)
                                      << "\nonly in the loaded world:" << only_in(came_back, ran);
    };
    expect_same(a.blocked, b.blocked, "blocked tiles");
    expect_same(a.costs, b.costs, "movement costs");
    expect_same(a.occupancy, b.occupancy, "tile occupancy");
    expect_same(a.area_index, b.area_index, "area index");
}

// Saves the running world, loads the document into a fresh world, and expects the load to resolve
// every reference (no "[load]" line), the loaded world to derive the same tables, and its save to be
// the same document. Gives the document.
inline std::string expect_same_after_restart(const GameWorld& running, const std::string& when) {
    const std::string text = world::persistence::save_to_json(running);
    // The definitions read once: a test restarts its world many times.
    static const Registry definitions = bundled::registry();
    GameWorld loaded(Registry(definitions), bundled::all_events(), ChaCha12::from_seed_u64(99));
    logging::Capture capture;
    const auto result = world::persistence::load_from_json(loaded, text);
    EXPECT_TRUE(result.ok()) << when << ": " << (result.ok() ? std::string() : result.error());
    if (!result.ok()) return text;
    EXPECT_EQ(capture.lines(), std::vector<std::string>{}) << when << ": every saved reference resolves";
    expect_same_tables(running, loaded, when);
    EXPECT_TRUE(world::persistence::save_to_json(loaded) == text) << when << ": the loaded world saves another document";
    return text;
}

}  // namespace restart

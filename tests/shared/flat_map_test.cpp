/*
 * Uses std::map as the model for a flat map: the same operations run on both, and return values,
 * contents and order must agree. A second test covers building from an unsorted list, where a
 * repeated key is resolved as repeated emplace calls would do.
 */
#include "flat_map.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Map = FlatMap<std::string, std::uint32_t>;

std::vector<std::pair<std::string, std::uint32_t>> entries(const Map& m) { return {m.begin(), m.end()}; }
std::vector<std::pair<std::string, std::uint32_t>> entries(const std::map<std::string, std::uint32_t>& m) {
    return {m.begin(), m.end()};
}

// The same operations on a FlatMap and a std::map leave the same entries in the same order.
TEST(FlatMap, KeepsTheKeysAndOrderOfAStdMapUnderEveryOperation) {
    Map flat;
    std::map<std::string, std::uint32_t> ref;
    const std::vector<std::string> keys{"Mine", "Chop", "Haul", "Chop", "", "Construction", "Attack", "Mine"};
    // Grows even when an insertion is refused, so each attempt carries its own value. "Chop" comes
    // with 1 and then 3, and must keep 1.
    std::uint32_t n = 0;
    for (const std::string& k : keys) {
        EXPECT_EQ(flat.emplace(k, n).second, ref.emplace(k, n).second) << k;
        ++n;
    }
    EXPECT_EQ(entries(flat), entries(ref));
    // The key is new, so the entry starts at 0 and ends at 4.
    flat["Zeal"] += 4;
    ref["Zeal"] += 4;
    flat["Chop"] = 9;
    ref["Chop"] = 9;
    EXPECT_EQ(flat.insert_or_assign(std::string("Haul"), 7u).second, ref.insert_or_assign("Haul", 7u).second);
    EXPECT_EQ(flat.insert_or_assign(std::string("Farm"), 1u).second, ref.insert_or_assign("Farm", 1u).second);
    EXPECT_EQ(flat.erase("Mine"), ref.erase("Mine"));
    // Repeated on purpose: the second erase finds nothing and must report 0.
    EXPECT_EQ(flat.erase("Mine"), ref.erase("Mine"));
    EXPECT_EQ(entries(flat), entries(ref));
    EXPECT_EQ(flat.size(), ref.size());
    for (const std::string k : {"Chop", "Farm", "", "Nope"}) {
        EXPECT_EQ(flat.contains(k), ref.contains(k)) << k;
        // The lookup throws for a missing key, so it is compared only where the key exists.
        if (ref.contains(k)) {
            EXPECT_EQ(flat.at(k), ref.at(k)) << k;
        }
    }
    EXPECT_THROW(flat.at("Nope"), std::out_of_range);
    EXPECT_EQ(Map::from(ref), flat);
}

TEST(FlatMap, FromAListKeepsTheFirstValueOfARepeatedKeyAsEmplaceDoes) {
    const std::vector<std::pair<std::string, std::uint32_t>> list{{"b", 1}, {"a", 2}, {"b", 3}};
    EXPECT_EQ(entries(Map::from(list)), (std::vector<std::pair<std::string, std::uint32_t>>{{"a", 2}, {"b", 1}}));
    EXPECT_EQ((Map{{"b", 1}, {"a", 2}, {"b", 3}}), Map::from(list));
}

}  // namespace

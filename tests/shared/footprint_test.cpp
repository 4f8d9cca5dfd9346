/*
 * Checks the estimate of memory owned by a value: the heap part alone, or the whole including the
 * object's own size. Expected figures are built from sizes and capacities, so they follow the
 * standard library in use. Described structs show that nested members are added up.
 */
#include "footprint.hpp"

#include <boost/describe/class.hpp>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

struct Inner {
    std::string name;
    std::vector<int> values;
};
// Boost.Describe exposes just the members listed here, so a new field must be added to the list to
// be visible through it.
BOOST_DESCRIBE_STRUCT(Inner, (), (name, values))

struct Outer {
    std::optional<Inner> inner;
    std::variant<int, std::string> either;
    std::map<std::string, double> table;
    std::vector<bool> bits;
};
BOOST_DESCRIBE_STRUCT(Outer, (), (inner, either, table, bits))

const std::string kLong(100, 'x');

TEST(Footprint, HeapBytesOfEachForm) {
    std::vector<int> four;
    // Stays empty, so the expected 4 * sizeof(int) can come from capacity alone.
    four.reserve(4);
    struct Case {
        const char* name;
        std::size_t got;
        std::size_t want;
    };
    const std::vector<Case> cases = {
        {"number", footprint::heap(42), 0},
        {"short text stays inline", footprint::heap(std::string("short")), 0},
        {"long text: its buffer and terminator", footprint::heap(kLong), kLong.capacity() + 1},
        {"list storage by capacity", footprint::heap(four), 4 * sizeof(int)},
        {"absent optional", footprint::heap(std::optional<std::string>{}), 0},
        {"present optional", footprint::heap(std::optional<std::string>{kLong}), kLong.capacity() + 1},
        {"variant: the held alternative", footprint::heap(std::variant<int, std::string>{kLong}),
         kLong.capacity() + 1},
        {"list of texts: storage and each text",
         footprint::heap(std::vector<std::string>{kLong, "s"}), 2 * sizeof(std::string) + kLong.capacity() + 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Footprint, DescribedRecordsAddUpTheirFieldsAndMapsCountTheirNodes) {
    Outer o;
    EXPECT_EQ(footprint::of(o), sizeof(Outer));
    o.inner = Inner{kLong, {1, 2, 3}};
    const std::size_t with_inner = footprint::of(o);
    // Inner's own size is not added, because the optional stores it inside Outer.
    EXPECT_EQ(with_inner, sizeof(Outer) + kLong.capacity() + 1 + o.inner->values.capacity() * sizeof(int));
    o.table[kLong] = 1.0;
    // A lower bound, since the size of a map node's links depends on the library.
    EXPECT_GT(footprint::of(o), with_inner + sizeof(std::pair<const std::string, double>) + kLong.size());
    o.bits.assign(800, true);
    // 800 packed bits need at least 100 bytes; whole-word storage may take more.
    EXPECT_GE(footprint::heap(o.bits), 100u);
}

}  // namespace

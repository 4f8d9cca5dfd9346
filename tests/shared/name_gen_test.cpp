/*
 * Pins down the two name tables and the generator that draws from them. The tables are checked by
 * length, by chosen entries at fixed indexes and by how often certain names occur, so an entry
 * added or dropped shows up at once. The last test then draws many names and compares the draws
 * with the tables in both directions.
 */
#include "name_gen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace {

struct Entry {
    std::size_t index;
    std::string_view bytes;  // expected UTF-8, written as escapes so the check does not depend on this file's encoding
};

TEST(NameGen, FirstNamesHoldTheFixedEntriesByteForByte) {
    const Entry cases[] = {
        {0, "Ash"},           {1, "Rowan"},  {38, "Rowan"},   {79, "Rowan"},
        {6, "Ellis"},         {40, "Ellis"}, {60, "Ellis"},   {102, "M\xc3\xa9rose"},
        {150, "\xc3\x89lvine"}, {204, "Nicola\xc3\xaf"}, {222, "Jorivaine"},
    };
    // Stops the test before the loop can index past a table that is too short: the highest index
    // used is 222, the last of 223 entries.
    ASSERT_EQ(name_gen::FIRST_NAMES.size(), 223u);
    for (const auto& c : cases) EXPECT_EQ(name_gen::FIRST_NAMES[c.index], c.bytes) << c.index;
}

TEST(NameGen, LastNamesHoldTheFixedEntriesByteForByte) {
    const Entry cases[] = {
        {0, "Beaucart"}, {20, "Saint-Lavoix"}, {49, "Fremont\xc3\xa9"}, {122, "Fontebresse"},
    };
    ASSERT_EQ(name_gen::LAST_NAMES.size(), 123u);
    for (const auto& c : cases) EXPECT_EQ(name_gen::LAST_NAMES[c.index], c.bytes) << c.index;
}

TEST(NameGen, RepeatedGivenNamesAreKeptAsRepeats) {
    std::map<std::string_view, int> counts;
    for (auto name : name_gen::FIRST_NAMES) ++counts[name];
    // A name missing from the table is added here with a count of 0, so it fails the comparison
    // instead of throwing.
    EXPECT_EQ(counts["Rowan"], 3);
    EXPECT_EQ(counts["Ellis"], 3);
    EXPECT_EQ(counts["Lior"], 2);
    EXPECT_EQ(counts["Ash"], 1);
    std::map<std::string_view, int> last;
    for (auto name : name_gen::LAST_NAMES) ++last[name];
    // As many distinct keys as entries means that no last name repeats.
    EXPECT_EQ(last.size(), name_gen::LAST_NAMES.size());
}

TEST(NameGen, DrawsReachEveryEntryAndNothingElse) {
    // 40000 draws miss a given entry of 123 with a probability far below 1e-100.
    std::map<std::string, int> firsts;
    std::map<std::string, int> lasts;
    for (int i = 0; i < 40000; ++i) {
        auto name = name_gen::random_name();
        ++firsts[name.first];
        ++lasts[name.last];
    }
    for (const auto& [name, n] : firsts) {
        EXPECT_NE(std::find(name_gen::FIRST_NAMES.begin(), name_gen::FIRST_NAMES.end(), name),
                  name_gen::FIRST_NAMES.end())
            << name;
    }
    for (auto name : name_gen::FIRST_NAMES) EXPECT_TRUE(firsts.count(std::string(name))) << name;
    for (auto name : name_gen::LAST_NAMES) EXPECT_TRUE(lasts.count(std::string(name))) << name;
    // Each table entry was found above, so an equal size leaves no room for a drawn name from
    // elsewhere. This works because last names are unique; first names repeat, so each drawn one
    // is searched for instead.
    EXPECT_EQ(lasts.size(), name_gen::LAST_NAMES.size());
}

}  // namespace

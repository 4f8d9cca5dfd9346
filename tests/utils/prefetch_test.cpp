#include "utils/prefetch.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a walk did, in order: a visit of an item, or a hint of the step with a distance for an item.
struct Event {
    bool visit;
    std::size_t distance;  // of the hinting step; 0 for a visit
    int item;
    friend bool operator==(const Event&, const Event&) = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
    return e.visit ? out << "visit " << e.item : out << "hint+" << e.distance << " " << e.item;
}

std::vector<int> items(int n) {
    std::vector<int> list;
    for (int i = 0; i < n; ++i) list.push_back(10 * i);
    return list;
}

TEST(PrefetchWalk, HintsEachStepItsDistanceAheadBeforeEachVisit) {
    std::vector<Event> seen;
    const auto visit = [&](int item) { seen.push_back({true, 0, item}); };
    const auto hint = [&](std::size_t d) { return [&seen, d](int item) { seen.push_back({false, d, item}); }; };
    utils::prefetch::walk(items(4), visit, utils::prefetch::Ahead{2, hint(2)}, utils::prefetch::Ahead{1, hint(1)});
    EXPECT_EQ(seen, (std::vector<Event>{
                        {false, 2, 20}, {false, 1, 10}, {true, 0, 0},  //
                        {false, 2, 30}, {false, 1, 20}, {true, 0, 10},  //
                        {false, 1, 30}, {true, 0, 20},                  //
                        {true, 0, 30},
                    }));
}

// Whatever the list's length and the steps' distances: every item visited once, in order; an item is
// hinted by a step exactly when the list reaches that far ahead of a visited item, right before that
// visit, the steps in the order written.
TEST(PrefetchWalk, EveryItemOnceAndNoHintPastTheEnd) {
    struct Case {
        int size;
        std::vector<std::size_t> distances;  // three steps
    };
    const Case cases[] = {
        {0, {4, 2, 1}}, {1, {4, 2, 1}}, {3, {4, 2, 1}}, {5, {4, 2, 1}}, {40, {12, 6, 3}},
        {7, {0, 0, 0}},  // a step of distance 0 hints the very item visited next
        {6, {1, 3, 2}},  // steps in any order of distance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", distances " << c.distances[0] << ","
                                        << c.distances[1] << "," << c.distances[2]);
        std::vector<std::vector<std::pair<std::size_t, int>>> hints_before(std::size_t(c.size));
        std::vector<int> visited;
        std::vector<std::pair<std::size_t, int>> pending;
        const auto visit = [&](int item) {
            hints_before[visited.size()] = pending;
            pending.clear();
            visited.push_back(item);
        };
        const auto hint = [&](std::size_t step) {
            return [&pending, step](int item) { pending.emplace_back(step, item); };
        };
        const std::vector<int> list = items(c.size);
        utils::prefetch::walk(list, visit, utils::prefetch::Ahead{c.distances[0], hint(0)},
                       utils::prefetch::Ahead{c.distances[1], hint(1)}, utils::prefetch::Ahead{c.distances[2], hint(2)});
        EXPECT_EQ(visited, list);
        EXPECT_TRUE(pending.empty()) << "hints after the last visit";
        for (std::size_t i = 0; i < std::size_t(c.size); ++i) {
            std::vector<std::pair<std::size_t, int>> want;
            for (std::size_t step = 0; step < 3; ++step) {
                const std::size_t ahead = i + c.distances[step];
                if (ahead < list.size()) want.emplace_back(step, list[ahead]);
            }
            EXPECT_EQ(hints_before[i], want) << "before the visit of item " << i;
        }
    }
}

// A store and a world that record what was asked of them.
struct Asked {
    std::vector<std::string> what;
};
struct FakeStore {
    Asked* asked;
    template <class C>
    void prefetch_index(int entity) const {
        asked->what.push_back(std::string("index ") + C::name + " " + std::to_string(entity));
    }
    template <class C>
    void prefetch_value(int entity) const {
        asked->what.push_back(std::string("value ") + C::name + " " + std::to_string(entity));
    }
};
struct FakeRecord {
    Asked* asked;
    void prefetch(int entity) const { asked->what.push_back("record " + std::to_string(entity)); }
};
struct FakeWorld {
    struct Store {
        FakeStore s;
        const FakeStore& entities() const { return s; }
    } store;
    FakeRecord record;
    const FakeRecord& changes() const { return record; }
};
struct Hunger {
    static constexpr const char* name = "Hunger";
};
struct Mood {
    static constexpr const char* name = "Mood";
};

TEST(PrefetchStore, AsksForEachComponentOfTheEntityAndTheRecordOfAWrittenOne) {
    Asked asked;
    const FakeStore store{&asked};
    utils::prefetch::store_index<Hunger, Mood>(store, 7);
    utils::prefetch::store_values<Hunger, Mood>(store, 8);
    const FakeWorld world{{{&asked}}, {&asked}};
    utils::prefetch::index_and_record<Mood>(world, 9);
    utils::prefetch::index_and_record<>(world, 10);
    EXPECT_EQ(asked.what, (std::vector<std::string>{"index Hunger 7", "index Mood 7", "value Hunger 8", "value Mood 8",
                                                    "index Mood 9", "record 9", "record 10"}));
}

}  // namespace

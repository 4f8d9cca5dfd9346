#include "world/core/entity_store.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

struct Pos {
    int x = 0;
    int y = 0;
};
struct Tag {};
struct Label {
    std::string text;
};

TEST(EntityStore, HandleDebugFormIsIndexVGeneration) {
    EXPECT_EQ(fmt::format("{}", EntityHandle{12, 1}), "12v1");
    EXPECT_EQ(fmt::format("{}", EntityHandle{7, 2}), "7v2");
}

TEST(EntityStore, SpawnInsertGetRemove) {
    EntityStore s;
    EntityHandle e = s.spawn(Pos{1, 2}, Label{"a"});
    ASSERT_TRUE(s.alive(e));
    EXPECT_EQ(s.size(), 1u);
    ASSERT_NE(s.get<Pos>(e), nullptr);
    EXPECT_EQ(s.get<Pos>(e)->y, 2);
    EXPECT_FALSE(s.has<Tag>(e));
    s.insert(e, Tag{});
    EXPECT_TRUE(s.has<Tag>(e));
    s.insert(e, Pos{5, 6});  // replaces
    EXPECT_EQ(s.get<Pos>(e)->x, 5);
    EXPECT_EQ(s.count<Pos>(), 1u);
    auto removed = s.remove<Label>(e);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->text, "a");
    EXPECT_FALSE(s.has<Label>(e));
    EXPECT_FALSE(s.remove<Label>(e).has_value());
}

TEST(EntityStore, EveryOperationOnADeadHandleIsHarmless) {
    EntityStore s;
    EntityHandle e = s.spawn(Pos{1, 1});
    EntityHandle other = s.spawn(Pos{2, 2});
    s.despawn(e);
    EXPECT_FALSE(s.alive(e));
    EXPECT_EQ(s.get<Pos>(e), nullptr);
    EXPECT_FALSE(s.has<Pos>(e));
    EXPECT_EQ(s.insert(e, Tag{}), nullptr);
    EXPECT_EQ(s.count<Tag>(), 0u);
    EXPECT_FALSE(s.remove<Pos>(e).has_value());
    s.despawn(e);  // twice
    EXPECT_EQ(s.size(), 1u);
    EXPECT_FALSE(s.alive(EntityHandle{}));  // the default handle names nothing
    EXPECT_FALSE(s.alive(EntityHandle{999, 1}));
    EXPECT_EQ(s.get<Pos>(EntityHandle{999, 1}), nullptr);
    EXPECT_EQ(s.get<Pos>(other)->x, 2);
}

TEST(EntityStore, ReusedSlotGetsANewGenerationAndNoOldComponents) {
    EntityStore s;
    EntityHandle a = s.spawn(Pos{1, 1}, Tag{});
    s.despawn(a);
    EntityHandle b = s.spawn(Label{"b"});
    EXPECT_EQ(b.index, a.index);
    EXPECT_NE(b.generation, a.generation);
    EXPECT_FALSE(s.alive(a));
    EXPECT_FALSE(s.has<Pos>(b));
    EXPECT_FALSE(s.has<Tag>(b));
    EXPECT_EQ(s.get<Label>(a), nullptr);
    EXPECT_EQ(s.get<Label>(b)->text, "b");
}

TEST(EntityStore, RemovalKeepsTheOtherEntitiesValues) {
    EntityStore s;
    std::vector<EntityHandle> hs;
    for (int i = 0; i < 10; ++i) hs.push_back(s.spawn(Pos{i, i * 10}));
    s.remove<Pos>(hs[3]);
    s.despawn(hs[0]);
    s.remove<Pos>(hs[9]);
    for (int i = 0; i < 10; ++i) {
        if (i == 0 || i == 3 || i == 9) {
            EXPECT_EQ(s.get<Pos>(hs[i]), nullptr) << i;
        } else {
            ASSERT_NE(s.get<Pos>(hs[i]), nullptr) << i;
            EXPECT_EQ(s.get<Pos>(hs[i])->x, i);
            EXPECT_EQ(s.get<Pos>(hs[i])->y, i * 10);
        }
    }
    EXPECT_EQ(s.count<Pos>(), 7u);
}

TEST(EntityStore, QueriesMatchAllTypesInAscendingSlotOrder) {
    EntityStore s;
    std::vector<EntityHandle> hs;
    // Spread over more than one 64-slot word.
    for (int i = 0; i < 200; ++i) hs.push_back(s.spawn(Pos{i, 0}));
    std::vector<EntityHandle> expected;
    for (int i = 199; i >= 0; i -= 7) {  // inserted in descending order on purpose
        s.insert(hs[i], Tag{});
    }
    for (int i = 0; i < 200; ++i) {
        if ((199 - i) % 7 == 0 && i % 2 == 0) expected.push_back(hs[i]);
        if (i % 2 != 0) s.remove<Pos>(hs[i]);
    }
    EXPECT_EQ((s.query<Pos, Tag>()), expected);
    std::vector<int> xs;
    s.each<Tag, Pos>([&](EntityHandle h, Tag&, Pos& p) {
        EXPECT_EQ(s.get<Pos>(h), &p);
        xs.push_back(p.x);
    });
    ASSERT_EQ(xs.size(), expected.size());
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(xs[i], int(expected[i].index));
    EXPECT_TRUE((s.query<Pos, Label>()).empty());  // a type never inserted
}

TEST(EntityStore, QueryAfterSlotReuseGivesTheLiveHandle) {
    EntityStore s;
    EntityHandle a = s.spawn(Pos{});
    s.spawn(Pos{});
    s.despawn(a);
    EntityHandle c = s.spawn(Pos{});
    auto q = s.query<Pos>();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], c);
    std::vector<EntityHandle> all;
    s.each_entity([&](EntityHandle h) { all.push_back(h); });
    EXPECT_EQ(all, q);
}

TEST(EntityStore, ClearRemovesEverythingAndKeepsOldHandlesDead) {
    EntityStore s;
    EntityHandle a = s.spawn(Pos{}, Tag{});
    s.spawn(Label{"x"});
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.count<Pos>(), 0u);
    EXPECT_EQ(s.count<Label>(), 0u);
    EXPECT_FALSE(s.alive(a));
    EntityHandle b = s.spawn(Pos{3, 3});
    EXPECT_NE(a, b);
    EXPECT_EQ((s.query<Pos>()), std::vector<EntityHandle>{b});
}

}  // namespace

namespace {

TEST(EntityStore, ACallbackThatRemovesALaterMatchMakesTheWalkSkipIt) {
    EntityStore s;
    std::vector<EntityHandle> hs;
    for (int i = 0; i < 130; ++i) hs.push_back(s.spawn(Pos{i, 0}, Tag{}));
    std::vector<int> visited;
    s.each<Pos, Tag>([&](EntityHandle h, Pos& p, Tag&) {
        visited.push_back(p.x);
        // Remove the next two matches, in the same word and across a word boundary.
        if (h.index + 1 < hs.size()) s.remove<Tag>(hs[h.index + 1]);
        if (h.index + 2 < hs.size()) s.despawn(hs[h.index + 2]);
    });
    std::vector<int> expected;
    for (int i = 0; i < 130; i += 3) expected.push_back(i);
    EXPECT_EQ(visited, expected);
}

}  // namespace

namespace {

TEST(EntityStore, AWalkOverAllEntitiesNeverHandsOutOneDespawnedDuringIt) {
    EntityStore s;
    std::vector<EntityHandle> hs;
    for (int i = 0; i < 130; ++i) hs.push_back(s.spawn(Pos{i, 0}));
    std::vector<std::uint32_t> visited;
    s.each_entity([&](EntityHandle h) {
        EXPECT_TRUE(s.alive(h)) << h.index;
        visited.push_back(h.index);
        // Despawn the next two, in the same word and across a word boundary.
        for (std::uint32_t k = 1; k <= 2; ++k) {
            if (h.index + k < hs.size()) s.despawn(hs[h.index + k]);
        }
    });
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < 130; i += 3) expected.push_back(i);
    EXPECT_EQ(visited, expected);
}

}  // namespace

namespace {

TEST(EntityStore, ChangesCountInsertsReplacementsAndRemovalsOfOneType) {
    EntityStore s;
    EXPECT_EQ(s.changes<Tag>(), 0u);
    const EntityHandle a = s.spawn(Pos{1, 1});
    const EntityHandle b = s.spawn(Pos{2, 2}, Tag{});
    const std::uint64_t after_spawn = s.changes<Tag>();
    EXPECT_EQ(after_spawn, 1u);
    s.insert(a, Pos{3, 3});          // another type: no change of Tag
    s.get<Pos>(b)->x = 9;            // nor a change through a pointer
    s.remove<Tag>(a);                // nothing to remove
    EXPECT_EQ(s.changes<Tag>(), after_spawn);
    s.insert(b, Tag{});              // replaced
    EXPECT_EQ(s.changes<Tag>(), after_spawn + 1);
    s.insert(a, Tag{});
    s.remove<Tag>(a);
    EXPECT_EQ(s.changes<Tag>(), after_spawn + 3);
    s.despawn(b);                    // the despawn takes its Tag away
    EXPECT_EQ(s.changes<Tag>(), after_spawn + 4);
    s.despawn(a);                    // a has no Tag left
    EXPECT_EQ(s.changes<Tag>(), after_spawn + 4);
}

TEST(EntityStore, ACopyHoldsTheSameEntitiesWithTheListedComponentsAndGoesItsOwnWay) {
    EntityStore s;
    const EntityHandle a = s.spawn(Pos{1, 2}, Label{"a long label that lives on the heap"}, Tag{});
    const EntityHandle gone = s.spawn(Pos{3, 4});
    const EntityHandle b = s.spawn(Label{"b"});
    s.despawn(gone);
    const EntityHandle c = s.spawn(Pos{5, 6}, Tag{});  // takes the freed slot, a new generation
    ASSERT_EQ(c.index, gone.index);

    EntityStore copy = s.copy_of<Pos, Label>();
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_TRUE(copy.alive(a) && copy.alive(b) && copy.alive(c));
    EXPECT_FALSE(copy.alive(gone));
    EXPECT_EQ(copy.query<Pos>(), (std::vector<EntityHandle>{a, c}));
    EXPECT_EQ(copy.get<Label>(a)->text, "a long label that lives on the heap");
    EXPECT_EQ(copy.get<Pos>(c)->x, 5);
    EXPECT_FALSE(copy.has<Tag>(a));  // not listed, not copied

    // The original changes; the copy does not, and the other way round.
    s.get<Label>(a)->text = "changed";
    s.get<Pos>(c)->x = 50;
    s.despawn(b);
    copy.get<Pos>(a)->y = 20;
    EXPECT_EQ(copy.get<Label>(a)->text, "a long label that lives on the heap");
    EXPECT_EQ(copy.get<Pos>(c)->x, 5);
    EXPECT_TRUE(copy.alive(b));
    EXPECT_EQ(s.get<Pos>(a)->y, 2);
    // Each store goes on with slots of its own.
    const EntityHandle in_copy = copy.spawn(Pos{7, 7});
    EXPECT_NE(in_copy.index, a.index);
    EXPECT_NE(in_copy.index, c.index);
}

}  // namespace

namespace {

// Component types of the model test's own, more of them than a slot's set of held types can name.
template <int N>
struct Num {
    int v = 0;
};
constexpr int kNums = 72;

// What the model test does with an entity's Num<N>, for an N chosen at run time.
struct NumOps {
    std::uint32_t type_id;
    bool (*has)(const EntityStore&, EntityHandle);
    const int* (*get)(const EntityStore&, EntityHandle);
    int* (*get_mutable)(EntityStore&, EntityHandle);
    bool (*insert)(EntityStore&, EntityHandle, int);  // false when the entity is gone
    std::optional<int> (*remove)(EntityStore&, EntityHandle);
    std::size_t (*count)(const EntityStore&);
};

template <int N>
NumOps num_ops() {
    return NumOps{
        entity_store_detail::type_id<Num<N>>(),
        [](const EntityStore& s, EntityHandle h) { return s.has<Num<N>>(h); },
        [](const EntityStore& s, EntityHandle h) -> const int* {
            const Num<N>* c = s.get<Num<N>>(h);
            return c ? &c->v : nullptr;
        },
        [](EntityStore& s, EntityHandle h) -> int* {
            Num<N>* c = s.get<Num<N>>(h);
            return c ? &c->v : nullptr;
        },
        [](EntityStore& s, EntityHandle h, int v) { return s.insert(h, Num<N>{v}) != nullptr; },
        [](EntityStore& s, EntityHandle h) -> std::optional<int> {
            auto c = s.remove<Num<N>>(h);
            return c ? std::optional<int>(c->v) : std::nullopt;
        },
        [](const EntityStore& s) { return s.count<Num<N>>(); },
    };
}

template <int... N>
std::array<NumOps, sizeof...(N)> num_ops_table(std::integer_sequence<int, N...>) {
    return {num_ops<N>()...};
}

// Built before any test runs, so that the Num types take the first type ids: most fall within the
// slots' sets of held types and the last few past them.
const std::array<NumOps, kNums> kNumOps = num_ops_table(std::make_integer_sequence<int, kNums>());

// A look-up answers from the slot's set of held types (or, for a type past it, from the type's slot
// table) while the walks answer from the presence bits, and a removal moves the last value into the
// hole: over a long random mix of spawns, inserts, replacements, removals, despawns, clears and copies,
// all must agree with a plain model, value for value, type for type, on every handle ever issued.
TEST(EntityStore, LookUpsAndWalksAgreeWithAModelThroughRandomChanges) {
    std::size_t in_set = 0;
    for (const NumOps& ops : kNumOps) in_set += ops.type_id < entity_store_detail::kHeldTypes;
    ASSERT_GT(in_set, 0u) << "no type within the held sets";
    ASSERT_LT(in_set, kNumOps.size()) << "no type past the held sets";

    struct Model {
        bool alive = false;
        std::map<int, int> held;  // Num index -> value
    };
    EntityStore s;
    std::vector<std::pair<EntityHandle, Model>> issued;  // every handle, with what it should hold
    std::mt19937 rng(31);
    auto pick_live = [&]() -> std::pair<EntityHandle, Model>* {
        for (int tries = 0; tries < 8; ++tries) {
            auto& e = issued[rng() % issued.size()];
            if (e.second.alive) return &e;
        }
        return nullptr;
    };
    // Half the time a type the entity holds, if any, so that removals and replacements find something.
    auto pick_type = [&](const Model& m) {
        if (!m.held.empty() && rng() % 2) return std::next(m.held.begin(), long(rng() % m.held.size()))->first;
        return int(rng() % kNums);
    };
    auto check_look_ups = [&](const EntityStore& store, int step, auto&& holds) {
        for (const auto& [h, m] : issued) {
            const std::string where = fmt::format("step {} handle {}", step, h);
            ASSERT_EQ(store.alive(h), m.alive) << where;
            for (int k = 0; k < kNums; ++k) {
                const auto it = m.held.find(k);
                const bool want = it != m.held.end() && holds(k);
                ASSERT_EQ(kNumOps[k].has(store, h), want) << where << " Num<" << k << ">";
                const int* v = kNumOps[k].get(store, h);
                ASSERT_EQ(v != nullptr, want) << where << " Num<" << k << ">";
                if (v) {
                    ASSERT_EQ(*v, it->second) << where << " Num<" << k << ">";
                }
            }
        }
    };
    auto check_walks = [&](int step) {
        std::vector<EntityHandle> want_0, want_both, want_live;
        std::vector<std::size_t> counts(kNums, 0);
        for (const auto& [h, m] : issued) {
            if (!m.alive) continue;
            want_live.push_back(h);
            for (const auto& [k, v] : m.held) ++counts[k];
            if (m.held.count(0)) want_0.push_back(h);
            if (m.held.count(1) && m.held.count(70)) want_both.push_back(h);
        }
        auto by_slot = [](EntityHandle a, EntityHandle b) { return a.index < b.index; };
        std::sort(want_0.begin(), want_0.end(), by_slot);
        std::sort(want_both.begin(), want_both.end(), by_slot);
        std::sort(want_live.begin(), want_live.end(), by_slot);
        ASSERT_EQ(s.query<Num<0>>(), want_0) << "step " << step;
        ASSERT_EQ((s.query<Num<70>, Num<1>>()), want_both) << "step " << step;
        std::vector<EntityHandle> live;
        s.each_entity([&](EntityHandle h) { live.push_back(h); });
        ASSERT_EQ(live, want_live) << "step " << step;
        ASSERT_EQ(s.size(), want_live.size()) << "step " << step;
        for (int k = 0; k < kNums; ++k) {
            ASSERT_EQ(kNumOps[k].count(s), counts[k]) << "step " << step << " Num<" << k << ">";
        }
    };
    int next_v = 0;
    for (int step = 0; step < 2500; ++step) {
        const unsigned op = rng() % 100;
        if (issued.empty() || op < 20) {
            Model m{true, {}};
            EntityHandle h;
            if (rng() % 2) {
                h = s.spawn(Num<0>{next_v}, Num<70>{next_v + 1});
                m.held = {{0, next_v}, {70, next_v + 1}};
                next_v += 2;
            } else {
                h = s.spawn();
            }
            issued.emplace_back(h, m);
        } else if (op < 55) {
            if (auto* e = pick_live()) {
                const int k = pick_type(e->second);  // a new value or a replacement
                ASSERT_TRUE(kNumOps[k].insert(s, e->first, next_v));
                e->second.held[k] = next_v++;
            }
        } else if (op < 60) {
            if (auto* e = pick_live()) {  // a write through the pointer a look-up hands out
                const int k = pick_type(e->second);
                if (int* v = kNumOps[k].get_mutable(s, e->first)) {
                    *v = next_v;
                    e->second.held[k] = next_v++;
                }
            }
        } else if (op < 80) {
            if (auto* e = pick_live()) {
                const int k = pick_type(e->second);
                const auto out = kNumOps[k].remove(s, e->first);
                const auto it = e->second.held.find(k);
                ASSERT_EQ(out.has_value(), it != e->second.held.end()) << "step " << step << " Num<" << k << ">";
                if (out) {
                    EXPECT_EQ(*out, it->second);
                    e->second.held.erase(it);
                }
            }
        } else if (op < 97) {
            if (auto* e = pick_live()) {
                s.despawn(e->first);
                e->second = Model{};
            }
        } else if (op < 99) {
            // A copy with a few of the types, both within the held sets and past them.
            const EntityStore copy = s.copy_of<Num<1>, Num<5>, Num<66>, Num<70>>();
            check_look_ups(copy, step, [](int k) { return k == 1 || k == 5 || k == 66 || k == 70; });
        } else {
            s.clear();
            for (auto& e : issued) e.second = Model{};
        }
        // A dead handle changes nothing.
        if (!issued.empty()) {
            auto& e = issued[rng() % issued.size()];
            if (!e.second.alive) {
                const int k = int(rng() % kNums);
                EXPECT_FALSE(kNumOps[k].insert(s, e.first, -1));
                EXPECT_FALSE(kNumOps[k].remove(s, e.first).has_value());
            }
        }
        check_look_ups(s, step, [](int) { return true; });
        if (step % 25 == 0) check_walks(step);
        if (HasFatalFailure()) return;
    }
}

}  // namespace

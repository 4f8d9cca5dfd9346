/*
 * Exercises EntityStore through its public calls, from spawning and look-ups to walks, change
 * counts and copies, with three small component types. A handle is a slot index plus a generation,
 * and much of the code turns on that pair: a freed slot is handed out again, while handles from
 * its earlier life must stay dead. Most tests compare the store's answers with values worked out
 * by hand. Two of them change the store from inside a walk, and the last runs a long seeded mix of
 * operations beside a model.
 */
#include "world/entity_store.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

// In the loop tests x holds the spawn number, so a value that ends up with the wrong entity shows
// at once.
struct Pos {
    int x = 0;
    int y = 0;
};
// Carries no data: what can be tested about it is whether an entity has it.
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
    // Removing what is already gone gives an empty optional, not an error.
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
    // The null from insert is not enough: this shows that no Tag was stored on the way.
    EXPECT_EQ(s.count<Tag>(), 0u);
    EXPECT_FALSE(s.remove<Pos>(e).has_value());
    s.despawn(e);  // twice
    // Two spawned and one despawned: the second despawn of e must not lower the size again.
    EXPECT_EQ(s.size(), 1u);
    EXPECT_FALSE(s.alive(EntityHandle{}));  // the default handle names nothing
    // Slot 999 lies far past the two slots handed out, so a look-up has to check the index before
    // it reads the slot.
    EXPECT_FALSE(s.alive(EntityHandle{999, 1}));
    EXPECT_EQ(s.get<Pos>(EntityHandle{999, 1}), nullptr);
    EXPECT_EQ(s.get<Pos>(other)->x, 2);
}

TEST(EntityStore, ReusedSlotGetsANewGenerationAndNoOldComponents) {
    EntityStore s;
    EntityHandle a = s.spawn(Pos{1, 1}, Tag{});
    s.despawn(a);
    EntityHandle b = s.spawn(Label{"b"});
    // The freed slot must really be taken again, or the checks below would pass without testing
    // reuse.
    EXPECT_EQ(b.index, a.index);
    EXPECT_NE(b.generation, a.generation);
    EXPECT_FALSE(s.alive(a));
    EXPECT_FALSE(s.has<Pos>(b));
    EXPECT_FALSE(s.has<Tag>(b));
    // The slot does hold a Label now, but it is b's: the older generation in a must keep it from
    // being read.
    EXPECT_EQ(s.get<Label>(a), nullptr);
    EXPECT_EQ(s.get<Label>(b)->text, "b");
}

TEST(EntityStore, RemovalKeepsTheOtherEntitiesValues) {
    EntityStore s;
    std::vector<EntityHandle> hs;
    for (int i = 0; i < 10; ++i) hs.push_back(s.spawn(Pos{i, i * 10}));
    // A middle, a first and a last entity lose their Pos. With the last value moved into each
    // hole, the stored x run 0 1 2 9 4 5 6 7 8, then 8 1 2 9 4 5 6 7, then 8 1 2 7 4 5 6, so
    // look-ups must follow values that have moved.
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
    // Tags slots 199, 192 and so on down to 3.
    for (int i = 199; i >= 0; i -= 7) {  // inserted in descending order on purpose
        s.insert(hs[i], Tag{});
    }
    for (int i = 0; i < 200; ++i) {
        // Odd slots lose their Pos, so the tagged even ones remain: 10, 24 and so on up to 192, 14
        // matches in ascending order.
        if ((199 - i) % 7 == 0 && i % 2 == 0) expected.push_back(hs[i]);
        if (i % 2 != 0) s.remove<Pos>(hs[i]);
    }
    EXPECT_EQ((s.query<Pos, Tag>()), expected);
    std::vector<int> xs;
    // The callback takes its components in the order of the template list, here the reverse of the
    // query above, and gets references to the stored values, not copies.
    s.each<Tag, Pos>([&](EntityHandle h, Tag&, Pos& p) {
        EXPECT_EQ(s.get<Pos>(h), &p);
        xs.push_back(p.x);
    });
    ASSERT_EQ(xs.size(), expected.size());
    // In a fresh store the i-th spawn gets slot i, so x and the slot index must be equal.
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
    // c was spawned last but sits in a's slot 0, so it comes first: order follows slots, not age.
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
    // Generations have to outlast a clear. If they started over, b could equal a and the old
    // handle would come back to life.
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
    // The callback breaks later matches in two ways: one entity stays alive without its Tag, the
    // other is despawned. A walk relying on presence bits read earlier would still hand them out.
    s.each<Pos, Tag>([&](EntityHandle h, Pos& p, Tag&) {
        visited.push_back(p.x);
        // Remove the next two matches, in the same word and across a word boundary.
        if (h.index + 1 < hs.size()) s.remove<Tag>(hs[h.index + 1]);
        if (h.index + 2 < hs.size()) s.despawn(hs[h.index + 2]);
    });
    std::vector<int> expected;
    // Visiting 0 takes out 1 and 2, so 3 is next, and so on up to 129. The visit to 63 takes out
    // 64 and 65, which lie in the next 64-slot word.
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
        // Checked inside the callback, since a handle must be alive at the moment it is handed
        // out.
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
    // A component given at spawn counts as one insert.
    EXPECT_EQ(after_spawn, 1u);
    s.insert(a, Pos{3, 3});          // another type: no change of Tag
    // Code that watches changes() to notice edits will miss writes made this way; a replacing
    // insert is counted.
    s.get<Pos>(b)->x = 9;            // nor a change through a pointer
    s.remove<Tag>(a);                // nothing to remove
    EXPECT_EQ(s.changes<Tag>(), after_spawn);
    s.insert(b, Tag{});              // replaced
    EXPECT_EQ(s.changes<Tag>(), after_spawn + 1);
    s.insert(a, Tag{});
    s.remove<Tag>(a);
    // An insert and a removal count one each, on top of the replacement: 1 + 2 = 3.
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
    // Without the shared slot, the check that gone is dead in the copy would say nothing about
    // generations.
    ASSERT_EQ(c.index, gone.index);

    EntityStore copy = s.copy_of<Pos, Label>();
    EXPECT_EQ(copy.size(), 3u);
    // The copy keeps slots and generations, so handles issued by the original work in it
    // unchanged.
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
    // Had the two stores shared the text, this would read "changed".
    EXPECT_EQ(copy.get<Label>(a)->text, "a long label that lives on the heap");
    EXPECT_EQ(copy.get<Pos>(c)->x, 5);
    EXPECT_TRUE(copy.alive(b));
    EXPECT_EQ(s.get<Pos>(a)->y, 2);
    // Each store goes on with slots of its own.
    const EntityHandle in_copy = copy.spawn(Pos{7, 7});
    // The copy must know which of its slots are taken, or this spawn would land on a living
    // entity.
    EXPECT_NE(in_copy.index, a.index);
    EXPECT_NE(in_copy.index, c.index);
}

}  // namespace

namespace {

// A look-up answers from a component's slot table while the walks answer from its presence bits, and a
// removal moves the last value into the hole: over a long random mix of spawns, inserts, removals,
// despawns and clears, both must agree with a plain model, value for value, on every handle ever issued.
TEST(EntityStore, LookUpsAndWalksAgreeWithAModelThroughRandomChanges) {
    // The default value describes a dead handle, which is why despawn and clear reset entries to
    // Model{}.
    struct Model {
        bool alive = false;
        std::optional<int> pos;  // Pos::x
        bool tag = false;
    };
    EntityStore s;
    std::vector<std::pair<EntityHandle, Model>> issued;  // every handle, with what it should hold
    // A fixed seed repeats the same sequence, so a failing step can be reached again.
    std::mt19937 rng(31);
    // Needs a non-empty list. Gives null after eight dead picks, as happens after a clear, and the
    // step then changes nothing. The pointer goes stale once issued grows, so it must be used
    // before the next spawn.
    auto pick_live = [&]() -> std::pair<EntityHandle, Model>* {
        for (int tries = 0; tries < 8; ++tries) {
            auto& e = issued[rng() % issued.size()];
            if (e.second.alive) return &e;
        }
        return nullptr;
    };
    auto check = [&](int step) {
        std::vector<EntityHandle> want_pos, want_both;
        std::size_t live = 0;
        for (const auto& [h, m] : issued) {
            ASSERT_EQ(s.alive(h), m.alive) << "step " << step << " handle " << fmt::format("{}", h);
            ASSERT_EQ(s.has<Pos>(h), m.pos.has_value()) << "step " << step << " handle " << fmt::format("{}", h);
            ASSERT_EQ(s.has<Tag>(h), m.tag) << "step " << step << " handle " << fmt::format("{}", h);
            const Pos* p = s.get<Pos>(h);
            ASSERT_EQ(p != nullptr, m.pos.has_value()) << "step " << step << " handle " << fmt::format("{}", h);
            if (p) {
                ASSERT_EQ(p->x, *m.pos) << "step " << step << " handle " << fmt::format("{}", h);
            }
            if (!m.alive) continue;
            ++live;
            if (m.pos) want_pos.push_back(h);
            if (m.pos && m.tag) want_both.push_back(h);
        }
        // Handles are listed in order of issue, which differs from slot order once slots are
        // reused. Two live handles can't share a slot, so the index alone settles the order.
        auto by_slot = [](EntityHandle a, EntityHandle b) { return a.index < b.index; };
        std::sort(want_pos.begin(), want_pos.end(), by_slot);
        std::sort(want_both.begin(), want_both.end(), by_slot);
        ASSERT_EQ(s.query<Pos>(), want_pos) << "step " << step;
        ASSERT_EQ((s.query<Tag, Pos>()), want_both) << "step " << step;
        ASSERT_EQ(s.count<Pos>(), want_pos.size()) << "step " << step;
        ASSERT_EQ(s.size(), live) << "step " << step;
    };
    int next_x = 0;
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 100;
        if (issued.empty() || op < 25) {
            EntityHandle h = (rng() % 2) ? s.spawn(Pos{next_x, 0}) : s.spawn();
            // The model asks the store whether the spawn came with a Pos; the value it then
            // expects comes from next_x.
            Model m{true, s.has<Pos>(h) ? std::optional<int>(next_x) : std::nullopt, false};
            // Moves on even after an empty spawn, so no two stored x are equal and a mix-up can't
            // go unnoticed.
            ++next_x;
            issued.emplace_back(h, m);
        } else if (op < 50) {
            if (auto* e = pick_live()) {
                s.insert(e->first, Pos{next_x, 1});  // a new value or a replacement
                e->second.pos = next_x++;
            }
        } else if (op < 62) {
            if (auto* e = pick_live()) {
                s.insert(e->first, Tag{});
                e->second.tag = true;
            }
        } else if (op < 80) {
            if (auto* e = pick_live()) {
                auto out = s.remove<Pos>(e->first);
                ASSERT_EQ(out.has_value(), e->second.pos.has_value());
                if (out) {
                    EXPECT_EQ(out->x, *e->second.pos);
                }
                e->second.pos.reset();
                s.remove<Tag>(e->first);
                e->second.tag = false;
            }
        } else if (op < 99) {
            if (auto* e = pick_live()) {
                s.despawn(e->first);
                // The entry stays in the list, so later checks also prove the handle still dead
                // after its slot has a new owner.
                e->second = Model{};
            }
        } else {
            s.clear();
            for (auto& e : issued) e.second = Model{};
        }
        // A dead handle changes nothing.
        if (!issued.empty()) {
            auto& e = issued[rng() % issued.size()];
            if (!e.second.alive) {
                // The slot may belong to a live entity by now. No model value is negative, so a -1
                // written there would fail the next check.
                EXPECT_EQ(s.insert(e.first, Pos{-1, -1}), nullptr);
                EXPECT_FALSE(s.remove<Pos>(e.first).has_value());
            }
        }
        // A check goes through every handle issued so far, so it runs on every 50th step and then
        // on each of the last 99.
        if (step % 50 == 0 || step > 3900) check(step);
        // A failed ASSERT inside check leaves just the lambda; this ends the test.
        if (HasFatalFailure()) return;
    }
}

}  // namespace

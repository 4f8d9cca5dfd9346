// The id index against the two plain maps it stands for (a slot table of ids and a hash map of id ->
// entity, both kept by hand), under long runs of registrations, renames, forgotten slots, removed names
// and slot reuse; and a world made by play, where every id must find its entity, through despawns, a
// clear and a load.

#include "common/world_internals.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "common/small_rng.hpp"
#include "log.hpp"
#include "world/core/id_index.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"

namespace {

std::size_t below(SmallRng& rng, std::size_t n) { return ((std::size_t{rng()} << 15) | rng()) % n; }

// What the index must answer: the slot table and a node map updated as the world used to update them.
struct PlainIds {
    EntityIdTable table;
    std::unordered_map<std::string, EntityHandle> names;

    void assign(EntityHandle e, const std::string& id) {
        table.assign(e, id);
        names[id] = e;
    }
    void forget(EntityHandle e) { table.erase(e); }
    void unname(const std::string& id, EntityHandle e) {
        if (auto it = names.find(id); it != names.end() && it->second == e) names.erase(it);
    }
    void drop(const std::string& id) { names.erase(id); }
    void clear() {
        table.clear();
        names.clear();
    }
};

void expect_same(const IdIndex& index, const PlainIds& plain, const std::vector<std::string>& ids,
                 const std::vector<EntityHandle>& handles, int step) {
    for (const std::string& id : ids) {
        const auto it = plain.names.find(id);
        const std::optional<EntityHandle> want =
            it == plain.names.end() ? std::nullopt : std::optional<EntityHandle>(it->second);
        ASSERT_EQ(index.registered(id), want) << "step " << step << ", id " << id;
    }
    for (EntityHandle h : handles) {
        const std::string* want = plain.table.find(h);
        const std::string* got = index.id_of(h);
        ASSERT_EQ(got == nullptr, want == nullptr) << "step " << step;
        if (want) {
            ASSERT_EQ(*got, *want) << "step " << step;
        }
    }
    std::map<std::string, EntityHandle> named;
    index.each_name([&](std::string_view id, EntityHandle h) { EXPECT_TRUE(named.emplace(std::string(id), h).second); });
    ASSERT_EQ(named, (std::map<std::string, EntityHandle>(plain.names.begin(), plain.names.end()))) << "step " << step;
}

TEST(IdIndex, AnswersAsTheTwoPlainMapsThroughEveryKindOfChange) {
    // Many ids over few slots: the probes fill, grow and lose entries in the middle of their runs, and
    // slots change hands between incarnations.
    std::vector<std::string> ids;
    for (int i = 0; i < 400; ++i) ids.push_back(fmt::format("id-{:03}-{}", i, i % 7 == 0 ? "long long long long tail" : ""));
    std::vector<EntityHandle> handles;
    for (std::uint32_t index = 0; index < 300; ++index) {
        for (std::uint32_t generation = 0; generation < 3; ++generation) handles.push_back(EntityHandle{index, generation});
    }
    struct Case {
        std::uint64_t seed;
        int steps;
        int assign_weight;  // out of 100; the rest split among forget, unname and drop
    };
    for (const Case& c : {Case{1, 6000, 70}, Case{2, 6000, 40}, Case{3, 3000, 90}}) {
        SmallRng rng(c.seed);
        IdIndex index;
        PlainIds plain;
        for (int step = 0; step < c.steps; ++step) {
            const int op = static_cast<int>(below(rng, 100));
            const EntityHandle h = handles[below(rng, handles.size())];
            const std::string& id = ids[below(rng, ids.size())];
            if (op < c.assign_weight) {
                index.assign(h, id);
                plain.assign(h, id);
            } else if (op < c.assign_weight + (100 - c.assign_weight) / 3) {
                index.forget(h);
                plain.forget(h);
            } else if (op < 99) {
                // Mostly the pair as it stands, so that the name really goes.
                const std::string* held = plain.table.find(h);
                const std::string name = held && below(rng, 4) != 0 ? *held : id;
                if (below(rng, 2) == 0) {
                    index.unname(name, h);
                    plain.unname(name, h);
                } else {
                    index.drop(name);
                    plain.drop(name);
                }
            } else if (step % 5 == 0) {
                index.clear();
                plain.clear();
            }
            if (step % 97 == 0 || step + 1 == c.steps) {
                expect_same(index, plain, ids, handles, step);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(IdIndex, ARenamedEntityKeepsItsOldNameUntilAnotherTakesIt) {
    IdIndex index;
    const EntityHandle a{4, 1}, b{4, 2}, c{9, 1};
    index.assign(a, "old");
    index.assign(a, "new");
    EXPECT_EQ(index.registered("old"), a);
    EXPECT_EQ(index.registered("new"), a);
    ASSERT_NE(index.id_of(a), nullptr);
    EXPECT_EQ(*index.id_of(a), "new");
    // The slot's next incarnation takes another id: both of a's names still lead to a.
    index.assign(b, "third");
    EXPECT_EQ(index.registered("new"), a);
    EXPECT_EQ(index.id_of(a), nullptr);
    index.assign(c, "old");
    EXPECT_EQ(index.registered("old"), c);
    index.unname("new", b);  // not b's
    EXPECT_EQ(index.registered("new"), a);
    index.unname("new", a);
    EXPECT_EQ(index.registered("new"), std::nullopt);
    index.assign(EntityHandle{7, 0}, "nobody");  // a handle of no entity has no slot id, but is named
    EXPECT_EQ(index.registered("nobody"), (EntityHandle{7, 0}));
    EXPECT_EQ(index.registered("unknown"), std::nullopt);
}

// Every id of the world leads to its entity; the ids of entities gone lead nowhere; ids never given
// lead nowhere.
void expect_ids_lead_home(const GameWorld& w, const std::map<std::string, EntityHandle>& gone, bool gone_here) {
    std::size_t named = 0;
    w.ids().each([&](EntityHandle e, const std::string& id) {
        ++named;
        EXPECT_EQ(w.entity_by_id(id), e) << id;
        EXPECT_EQ(w.entity_registered_as(id), e) << id;
    });
    EXPECT_EQ(named, w.ids().size());
    EXPECT_EQ(named, WorldInternals::id_to_entity(w).size());
    for (const auto& [id, handle] : gone) {
        if (gone_here) {
            EXPECT_FALSE(w.store.alive(handle)) << id;
        }
        EXPECT_EQ(w.entity_by_id(id), std::nullopt) << id;
        EXPECT_EQ(w.entity_registered_as(id), std::nullopt) << id;
    }
    EXPECT_EQ(w.entity_by_id("00000000-0000-0000-0000-000000000000"), std::nullopt);
    EXPECT_EQ(w.entity_by_id(""), std::nullopt);
}

TEST(IdIndexPlayed, EveryIdFindsItsEntityThroughPlayDespawnsAndALoad) {
    logging::Capture quiet;
    played::PlayedWorld played;
    GameWorld& w = played.world;
    std::map<std::string, EntityHandle> gone;
    for (int round = 0; round < 6; ++round) {
        std::map<std::string, EntityHandle> before;
        w.ids().each([&](EntityHandle e, const std::string& id) { before.emplace(id, e); });
        // Some things are destroyed by hand as well as by play: items, trees, a pawn.
        std::size_t destroyed = 0;
        for (const auto& [id, e] : before) {
            if (destroyed < 3 && (w.store.has<Haulable>(e) || w.store.has<Harvestable>(e) || (round == 4 && w.store.has<Pawn>(e)))) {
                w.destroy_entity(e);
                ++destroyed;
            }
        }
        played.run_ticks(40);
        for (const auto& [id, e] : before) {
            if (!w.store.alive(e)) gone.emplace(id, e);
        }
        expect_ids_lead_home(w, gone, true);
    }
    EXPECT_FALSE(gone.empty());

    // Saved and loaded into a world that had its own entities: only the saved ids lead anywhere.
    GameWorld loaded = played::bundled_world(9);
    const std::string stray = *loaded.id_of(loaded.spawn_raw(Mood{2.0}).first);
    ASSERT_TRUE(world::persistence::load_from_json(loaded, world::persistence::save_to_json(w)).ok());
    EXPECT_EQ(loaded.entity_by_id(stray), std::nullopt);
    expect_ids_lead_home(loaded, gone, false);
    std::size_t matched = 0;
    w.ids().each([&](EntityHandle, const std::string& id) {
        if (loaded.entity_by_id(id)) ++matched;
    });
    EXPECT_GT(matched, std::size_t{100});
    // A new id for a live entity: the old one still leads to it; a live entity's id given to another.
    const EntityHandle renamed = w.store.query<Pawn>().front();
    const std::string old_id = *w.id_of(renamed);
    w.register_id(renamed, "renamed-pawn");
    EXPECT_EQ(w.entity_by_id(old_id), renamed);
    EXPECT_EQ(w.entity_by_id("renamed-pawn"), renamed);
    const EntityHandle taker = w.store.spawn(Mood{1.0});
    w.register_id(taker, "renamed-pawn");
    EXPECT_EQ(w.entity_by_id("renamed-pawn"), taker);
    EXPECT_EQ(w.entity_by_id(old_id), renamed);

    // Cleared, the world knows no id.
    std::map<std::string, EntityHandle> all;
    loaded.ids().each([&](EntityHandle e, const std::string& id) { all.emplace(id, e); });
    loaded.clear_entities();
    for (const auto& [id, e] : all) EXPECT_EQ(loaded.entity_registered_as(id), std::nullopt) << id;
    EXPECT_EQ(loaded.ids().size(), 0u);
}

}  // namespace

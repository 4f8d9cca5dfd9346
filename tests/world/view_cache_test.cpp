// The view the broadcast writes from its cache of field bytes is, byte for byte, the full encode of
// the entity, for every shown entity of a played world on every tick, through area changes, deaths,
// size changes, lost components and a reload.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "components.hpp"
#include "log.hpp"
#include "wire/msgpack_writer.hpp"
#include "world/game_world.hpp"
#include "world/item_stack.hpp"
#include "world_fixture.hpp"

namespace {

std::vector<std::uint8_t> full_view(const GameWorld& w, EntityHandle e) {
    std::vector<std::uint8_t> out;
    wire::MsgpackWriter writer(out);
    w.write_entity_view(writer, e);
    writer.finish();
    return out;
}

std::vector<std::uint8_t> cached_view(GameWorld& w, EntityHandle e) {
    std::vector<std::uint8_t> out;
    wire::MsgpackWriter writer(out);
    w.write_changed_view(writer, e);
    writer.finish();
    return out;
}

// What the run is meant to go through, seen from outside: per entity its area, its Size and which
// components it holds, compared tick to tick.
struct Seen {
    std::string area;
    std::optional<Size> size;
    std::set<std::size_t> components;
};

Seen seen_of(const GameWorld& w, EntityHandle e) {
    Seen s;
    if (const Position* p = w.get<Position>(e)) s.area = p->area;
    if (const Size* size = w.get<Size>(e)) s.size = *size;
    std::size_t i = 0;
    boost::mp11::mp_for_each<boost::mp11::mp_transform<std::type_identity, AllComponents>>([&](auto type) {
        if (w.has<typename decltype(type)::type>(e)) s.components.insert(i);
        ++i;
    });
    return s;
}

struct Coverage {
    std::size_t area_changes = 0, deaths = 0, size_changes = 0, lost_components = 0;
};

std::vector<EntityHandle> shown_entities(const GameWorld& w) {
    std::vector<EntityHandle> out;
    for (const auto& [area, set] : w.entities_by_area) {
        for (EntityHandle e : set) out.push_back(e);
    }
    return out;
}

// After a tick: every shown entity has its view cached by the broadcast, and writing it from there
// gives the full encode.
void expect_cache_matches(GameWorld& w, std::uint64_t tick) {
    for (EntityHandle e : shown_entities(w)) {
        const std::string* id = w.id_of(e);
        const std::string name = id ? *id : "an entity without id";
        if (w.view_cache.find(e) == nullptr) {
            // Only a plant's growth between its updates drops the entry before the next write.
            EXPECT_TRUE(w.has<Growable>(e)) << name << " not cached at tick " << tick;
            continue;
        }
        const std::vector<std::uint8_t> want = full_view(w, e);
        ASSERT_EQ(cached_view(w, e), want) << name << " at tick " << tick;
    }
}

void note_changes(const GameWorld& w, std::map<EntityHandle, Seen>& before, Coverage& coverage) {
    std::map<EntityHandle, Seen> now;
    for (EntityHandle e : shown_entities(w)) now.emplace(e, seen_of(w, e));
    for (const auto& [e, was] : before) {
        if (!w.alive(e)) {
            ++coverage.deaths;
            continue;
        }
        const Seen is = seen_of(w, e);
        if (!was.area.empty() && !is.area.empty() && is.area != was.area) ++coverage.area_changes;
        const auto same_size = [](const std::optional<Size>& a, const std::optional<Size>& b) {
            return a.has_value() == b.has_value() && (!a || (a->width == b->width && a->height == b->height));
        };
        if (!same_size(was.size, is.size)) ++coverage.size_changes;
        for (std::size_t c : was.components) {
            if (!is.components.contains(c)) {
                ++coverage.lost_components;
                break;
            }
        }
    }
    before = std::move(now);
}

std::optional<EntityHandle> first_of_type_in(GameWorld& w, const std::string& type, const std::string& area) {
    for (EntityHandle e : w.query<EntityType, Position>()) {
        if (*w.get<EntityType>(e) == type && w.get<Position>(e)->area == area) return e;
    }
    return std::nullopt;
}

TEST(ViewCache, EveryShownEntityIsWrittenAsItsFullEncodeOnEveryTickOfAPlayedWorld) {
    logging::Capture log;
    played::PlayedWorld played;
    GameWorld& w = played.world;

    Coverage coverage;
    std::map<EntityHandle, Seen> before;
    note_changes(w, before, coverage);
    expect_cache_matches(w, played.tick);

    for (int step = 0; step < 300 && !testing::Test::HasFatalFailure(); ++step) {
        if (step == 20 || step == 120) {
            // A log carried over to the other island, and back.
            const std::string from = step == 20 ? "map_ann" : "map_bob";
            const std::string to = step == 20 ? "map_bob" : "map_ann";
            if (auto log_item = first_of_type_in(w, "Log", from)) {
                item_stack::place_item_at(w, *log_item, to, 3, 3);
            }
        }
        if (step == 40 || step == 140) {
            // The blueprints finished: a new footprint, the site's components gone.
            for (EntityHandle e : w.query<UnderConstruction, EntityType>()) w.finalize_construction(e);
        }
        if (step == 60) {
            // A tree felled in one go, and another of a third of its size.
            if (auto tree = first_of_type_in(w, "Tree", "map_ann")) w.destroy_entity(*tree);
            if (auto tree = first_of_type_in(w, "Tree", "map_bob")) {
                w.insert(*tree, Size{3, 1});
                w.dirty_entities.insert(*tree);
            }
        }
        if (step == 200) {
            // Saved and loaded: every handle is new, slots are used again from the start.
            ASSERT_TRUE(w.load_from_json(w.save_to_json()).ok());
            before.clear();
        }
        played.run_ticks(1);
        note_changes(w, before, coverage);
        expect_cache_matches(w, played.tick);
    }

    EXPECT_GT(coverage.area_changes, 0u);
    EXPECT_GT(coverage.deaths, 0u);
    EXPECT_GT(coverage.size_changes, 0u);
    EXPECT_GT(coverage.lost_components, 0u);
}

// A view too long to keep is written whole each time and not kept; once short again it is kept.
TEST(ViewCache, AViewTooLongToKeepIsWrittenWholeAndNotKept) {
    GameWorld w = make_test_world();
    std::vector<std::string> many(ViewCache::kMaxBytes / 16, "an-item-id-long");
    const EntityHandle e = w.world.spawn(Position{1, 1, "m"}, Inventory{many, 5});
    w.register_id(e, "carrier");

    EXPECT_EQ(cached_view(w, e), full_view(w, e));
    EXPECT_EQ(w.view_cache.find(e), nullptr);

    w.get<Inventory>(e)->items.resize(3);
    EXPECT_EQ(cached_view(w, e), full_view(w, e));
    EXPECT_NE(w.view_cache.find(e), nullptr);
}

}  // namespace

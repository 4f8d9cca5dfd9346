// The view written straight from the store (the broadcast's path) is, byte for byte, the encoding of
// the record serialize_entity builds, for whatever the entity holds.

#include "common/world_internals.hpp"
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "components/buildings.hpp"
#include "components/list.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "wire/msgpack_writer.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/portals.hpp"
#include "world/serialize.hpp"
#include "world_fixture.hpp"

namespace {

std::vector<std::uint8_t> written_view(const GameWorld& w, EntityHandle e) {
    std::vector<std::uint8_t> out;
    wire::MsgpackWriter writer(out);
    world::serialize::write_entity_view(w, writer, e);
    writer.finish();
    return out;
}

std::vector<std::uint8_t> encoded_record(const GameWorld& w, EntityHandle e) {
    std::vector<std::uint8_t> out;
    wire::MsgpackWriter writer(out);
    wire::write(writer, world::serialize::serialize_entity(w, e));
    writer.finish();
    return out;
}

void expect_same_bytes(const GameWorld& w, EntityHandle e, const std::string& what) {
    const std::vector<std::uint8_t> want = encoded_record(w, e);
    EXPECT_EQ(written_view(w, e), want) << what;
}

// Every live entity, and every handle the id map still names after its entity left the store.
std::set<EntityHandle> every_handle(const GameWorld& w) {
    std::set<EntityHandle> out;
    w.store.each_entity([&](EntityHandle e) { out.insert(e); });
    for (const auto& [handle, id] : WorldInternals::entity_to_id(w)) out.insert(handle);
    return out;
}

// One entity holding every component there is, each as default-built, shown or not.
EntityHandle holding_everything(GameWorld& w, const std::string& id) {
    const EntityHandle e = w.store.spawn();
    w.register_id(e, id);
    boost::mp11::mp_for_each<boost::mp11::mp_transform<std::type_identity, AllComponents>>([&](auto type) {
        using C = typename decltype(type)::type;
        WorldInternals::insert_bare(w, e, C{});
    });
    return e;
}

TEST(EntityView, EveryEntityOfAPlayedWorldIsWrittenAsItsRecord) {
    logging::Capture log;
    played::PlayedWorld played;
    GameWorld& w = played.world;

    // A linked teleporter whose destination was renamed after its label was stored.
    std::size_t stale_labels = 0;
    for (EntityHandle e : w.store.query<Teleporter>()) {
        const Teleporter& t = *w.store.get<Teleporter>(e);
        if (!t.to_area.empty()) w.cartographer().set_display_name(t.to_area, "Renamed Isle");
    }
    for (EntityHandle e : w.store.query<Teleporter>()) {
        const Teleporter& t = *w.store.get<Teleporter>(e);
        if (world::portals::teleporter_label_for(w, t) != t.label) ++stale_labels;
    }
    EXPECT_GT(stale_labels, 0u);

    // A carried id that names nothing, beside the real item the hauler holds.
    std::size_t carriers = 0;
    for (EntityHandle e : w.store.query<Inventory>()) {
        Inventory& inventory = *WorldInternals::edit<Inventory>(w, e);
        if (inventory.items.empty()) continue;
        inventory.items.push_back("no-such-item");
        ++carriers;
    }
    EXPECT_GT(carriers, 0u);

    // An entity without an id, one holding everything, and one whose id outlived it (last: an entity
    // given an id in its slot would take the slot's id over).
    const EntityHandle anonymous = w.store.spawn(Position{1, 1, "map_ann"}, Name{"No One", "No", "One"}, Haulable{});
    holding_everything(w, "everything-1");
    const EntityHandle gone = w.store.spawn(Name{"Gone", "Gone", ""}, Hostile{});
    w.register_id(gone, "gone-1");
    WorldInternals::despawn_bare(w, gone);

    // Beside the entity holding everything, each marker on some entity of the play; no one is hostile
    // in it, so a colonist turns.
    const std::vector<EntityHandle> pawns = w.store.query<Pawn>();
    ASSERT_FALSE(pawns.empty());
    WorldInternals::insert_bare(w, pawns.front(), Hostile{});
    EXPECT_GT(w.store.count<Blocking>(), 1u);
    EXPECT_GT(w.store.count<Haulable>(), 1u);
    EXPECT_GT(w.store.count<Hostile>(), 1u);

    const std::set<EntityHandle> handles = every_handle(w);
    EXPECT_TRUE(handles.contains(anonymous));
    EXPECT_TRUE(handles.contains(gone));
    EXPECT_GT(handles.size(), 100u);
    for (EntityHandle e : handles) {
        const std::string* id = w.id_of(e);
        expect_same_bytes(w, e, id ? *id : "an entity without id");
    }
}

// Small worlds, each showing one of the fields that are not a plain copy of a component.
TEST(EntityView, TheFieldsComputedForTheViewAreWrittenAsInTheRecord) {
    struct Case {
        const char* what;
        std::function<EntityHandle(GameWorld&)> make;
    };
    const auto put = [](GameWorld& w, const std::string& id, auto... components) {
        const EntityHandle e = w.store.spawn(std::move(components)...);
        if (!id.empty()) w.register_id(e, id);
        return e;
    };
    const std::vector<Case> cases = {
        {"nothing but an id", [&](GameWorld& w) { return put(w, "id-1"); }},
        {"no id", [&](GameWorld& w) { return put(w, "", Position{1, 2, "m"}); }},
        {"a handle nobody holds", [](GameWorld&) { return EntityHandle{4242, 7}; }},
        {"blocking", [&](GameWorld& w) { return put(w, "b", Blocking{}); }},
        {"haulable", [&](GameWorld& w) { return put(w, "h", Haulable{}); }},
        {"hostile", [&](GameWorld& w) { return put(w, "x", Hostile{}); }},
        {"owner", [&](GameWorld& w) { return put(w, "o", Owner{"alice"}); }},
        {"stale teleporter label",
         [&](GameWorld& w) {
             w.cartographer().create_map("map_bob", 10, 10).display_name = "Bob's Island";
             return put(w, "t1", Teleporter{"map_bob", 2, 3, "Go to old name"});
         }},
        {"idle teleporter", [&](GameWorld& w) { return put(w, "t2", Teleporter{"", 0, 0, "Player Portal"}); }},
        {"inventory of known, unknown, typeless, perishable and gone items",
         [&](GameWorld& w) {
             put(w, "stack", EntityType("Log"), ItemStack{3, 10});
             put(w, "typeless", ItemStack{2, 4});
             put(w, "berry", EntityType("Berry"), ItemStack{1, 5}, Perishable{777});
             WorldInternals::despawn_bare(w, put(w, "dead", EntityType("Apple")));
             return put(w, "carrier", Inventory{{"stack", "nobody", "typeless", "berry", "dead"}, 5});
         }},
        {"empty inventory", [&](GameWorld& w) { return put(w, "c2", Inventory{{}, 5}); }},
    };
    for (const Case& c : cases) {
        GameWorld w = make_test_world();
        const EntityHandle e = c.make(w);
        expect_same_bytes(w, e, c.what);
    }

    // And the computed values really differ from the stored ones where they should.
    GameWorld w = make_test_world();
    const EntityHandle t = cases[7].make(w);
    EXPECT_NE(world::serialize::serialize_entity(w, t).teleporter->label, w.store.get<Teleporter>(t)->label);
}

}  // namespace

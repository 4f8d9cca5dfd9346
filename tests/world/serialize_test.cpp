/*
 * Checks the records that world::serialize builds from entities in the store. Each test places
 * entities with put, which bypasses the normal spawn path, then serializes them and compares whole
 * records or single fields. Between them the tests cover absent components, dead handles, carried
 * items looked up by id, teleporter labels worked out from the destination map, and the listing of
 * one area. Several tests change the world after placing an entity, so the order of put, despawn,
 * edit and serialize matters.
 */
#include "common/world_internals.hpp"
#include <gtest/gtest.h>

#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "server_messages.hpp"
#include "world/cartographer.hpp"
#include "world/serialize.hpp"
#include "world/spawn.hpp"
#include "world_fixture.hpp"

namespace {

using namespace spawn_test;

// An entity with the given components and a registered id, not announced to anyone.
template <class... Cs>
EntityHandle put(GameWorld& w, const std::string& id, Cs... components) {
    // The components are taken by value, so moving them into the store leaves the caller's own
    // objects intact.
    const EntityHandle e = w.store.spawn(std::move(components)...);
    // An empty id skips registration, which gives a test an entity that the id map knows nothing
    // about.
    if (!id.empty()) w.register_id(e, id);
    WorldInternals::index_placement(w, e);  // as every spawn leaves a positioned entity: counted and in the area index
    return e;
}

TEST(SerializeEntity, IdOnlyEntityHasEveryFieldAbsent) {
    GameWorld w = make_world({});
    const EntityHandle e = put(w, "id-1");
    // Comparing with a default record that has only its id filled in checks the other fields in
    // one go, without naming them.
    SerializedEntity want;
    want.id = "id-1";
    EXPECT_EQ(world::serialize::serialize_entity(w, e), want);
}

TEST(SerializeEntity, MissingIdAndDeadHandles) {
    GameWorld w = make_world({});
    // A missing id is no reason to drop the rest: the id comes out empty and the position is still
    // copied.
    const EntityHandle no_id = put(w, "", Position{1, 2, "m"});
    const SerializedEntity s = world::serialize::serialize_entity(w, no_id);
    EXPECT_EQ(s.id, "");
    EXPECT_EQ(s.position, (Position{1, 2, "m"}));

    // A handle the store no longer holds still shows its id when the id map has one.
    const EntityHandle gone = put(w, "gone-1", Position{3, 4, "m"}, Name{"x", "x", ""});
    // This removes the entity from the store but leaves its id registered, so the expected record
    // has an id while the position and name given above are gone.
    WorldInternals::despawn_bare(w, gone);
    SerializedEntity want;
    want.id = "gone-1";
    EXPECT_EQ(world::serialize::serialize_entity(w, gone), want);
    // This handle was never handed out by put, so neither the id map nor the store has anything
    // for it and the result equals a default record.
    EXPECT_EQ(world::serialize::serialize_entity(w, EntityHandle{4242, 7}), SerializedEntity{});
}

TEST(SerializeEntity, MarkersAreTrueOrAbsent) {
    GameWorld w = make_world({});
    const EntityHandle bare = put(w, "a", Position{0, 0, "m"});
    // Both entities share a position, so the four markers are what sets their records apart apart
    // from the id.
    const EntityHandle marked = put(w, "b", Position{0, 0, "m"}, Blocking{}, Haulable{}, Hostile{}, Sleeping{});
    const SerializedEntity s0 = world::serialize::serialize_entity(w, bare);
    EXPECT_FALSE(s0.blocking.has_value());
    EXPECT_FALSE(s0.haulable.has_value());
    EXPECT_FALSE(s0.hostile.has_value());
    EXPECT_FALSE(s0.sleeping.has_value());
    const SerializedEntity s1 = world::serialize::serialize_entity(w, marked);
    // A marker has two states on the record, true or absent; an unmarked entity must not come out
    // as false.
    EXPECT_EQ(s1.blocking, std::optional<bool>(true));
    EXPECT_EQ(s1.haulable, std::optional<bool>(true));
    EXPECT_EQ(s1.hostile, std::optional<bool>(true));
    EXPECT_TRUE(s1.sleeping.has_value());
}

TEST(SerializeEntity, EveryShownComponentIsCopied) {
    GameWorld w = make_world({});
    const EntityHandle e = put(w, "full-1");
    // These three are built as named objects because the checks at the end compare the record with
    // the same values again.
    Buildable buildable;
    buildable.requirements = {{EntityType("Log"), 2}};
    buildable.work_required = 3.5;
    buildable.interior_size = std::pair{8u, 10u};
    WorkshopState state;
    state.queue = {"Plank"};
    state.craft_inputs_delivered[EntityType("Log")] = 1;
    PendingPortalOffers offers;
    offers.incoming = {PortalOfferRef{"p2", "bob"}};
    offers.outgoing = PortalOfferRef{"p3", "eve"};

    w.restore_component(e, Position{1, 2, "m"});
    w.restore_component(e, Render{1, 2, 3, 4, 5});
    w.restore_component(e, Name{"A B", "A", "B"});
    w.restore_component(e, Tile{TileKind::Sand});
    w.restore_component(e, Pawn{-2.5, "Wandering"});
    w.restore_component(e, Owner{"alice"});
    w.restore_component(e, Hunger{1, 100});
    w.restore_component(e, Tiredness{2, 100});
    // The five single-number components from here on hold 3 to 7, all different, so a number taken
    // from the wrong one would fail its check.
    w.restore_component(e, Mood{3});
    w.restore_component(e, Edible{4});
    w.restore_component(e, Perishable{5});
    w.restore_component(e, LeisureItem{6});
    w.restore_component(e, Sleepable{7});
    w.restore_component(e, ItemStack{8, 9});
    w.restore_component(e, EntityType("Thing"));
    w.restore_component(e, Harvestable{true, 10});
    w.restore_component(e, Choppable{11});
    w.restore_component(e, Mineable{12});
    w.restore_component(e, Designated{DesignationKind::Chop, "alice"});
    w.restore_component(e, Zone{ZoneType::Forestry, 3, 4, true});
    // A zero size has to come out as a present value of 0 by 0, not be treated as absent.
    w.restore_component(e, Size{0, 0});
    w.restore_component(e, buildable);
    w.restore_component(e, UnderConstruction{1.0, {{EntityType("Log"), 1}}});
    w.restore_component(e, Plantable{{}, 2.0});
    w.restore_component(e, BeingPlanted{0.5, {}});
    w.restore_component(e, InteriorLayout{{{true, false}, {false, true}}, 1, 0});
    w.restore_component(e, Workshop{"Bench", 1, 2});
    w.restore_component(e, Growable{1, 2, 0, 3});
    w.restore_component(e, GrowthSprites{{{1, 2}}});
    w.restore_component(e, WorkPreferences{{{"Chop", 5}}});
    w.restore_component(e, Skills{{{"Chop", 40}}});
    w.restore_component(e, MovePath::from_single_area("m", {{1, 1}, {2, 2}}));
    w.restore_component(e, state);
    w.restore_component(e, Vitality{50, 100});
    w.restore_component(e, CombatDisposition::Timid);
    w.restore_component(e, SuspendedWorkOrder{7, "no logs"});
    w.restore_component(e, PortalLink{true});
    w.restore_component(e, offers);
    // Never shown to clients.
    w.restore_component(e, Reserved{"x"});
    w.restore_component(e, MovementCost{9});
    w.restore_component(e, Eyes{10});
    w.restore_component(e, Faction{"f", "F"});

    // One record is built here and all the field checks read it, so it also serves as the earlier
    // snapshot when the name is edited at the end.
    const SerializedEntity out = world::serialize::serialize_entity(w, e);
    EXPECT_EQ(out.id, "full-1");
    EXPECT_EQ(out.position, (Position{1, 2, "m"}));
    EXPECT_EQ(out.render, (Render{1, 2, 3, 4, 5}));
    EXPECT_EQ(out.name, (Name{"A B", "A", "B"}));
    EXPECT_EQ(out.tile, (Tile{TileKind::Sand}));
    EXPECT_EQ(out.pawn, (Pawn{-2.5, "Wandering"}));
    EXPECT_EQ(out.owner_id, std::optional<std::string>("alice"));
    EXPECT_EQ(out.hunger, (Hunger{1, 100}));
    EXPECT_EQ(out.tiredness, (Tiredness{2, 100}));
    EXPECT_EQ(out.mood, (Mood{3}));
    EXPECT_EQ(out.edible, (Edible{4}));
    EXPECT_EQ(out.perishable, (Perishable{5}));
    EXPECT_EQ(out.leisure_item, (LeisureItem{6}));
    EXPECT_EQ(out.sleepable, (Sleepable{7}));
    EXPECT_EQ(out.item_stack, (ItemStack{8, 9}));
    EXPECT_EQ(out.entity_type, EntityType("Thing"));
    EXPECT_EQ(out.harvestable, (Harvestable{true, 10}));
    EXPECT_EQ(out.choppable, (Choppable{11}));
    EXPECT_EQ(out.mineable, (Mineable{12}));
    EXPECT_EQ(out.designated, (Designated{DesignationKind::Chop, "alice"}));
    EXPECT_EQ(out.zone, (Zone{ZoneType::Forestry, 3, 4, true}));
    EXPECT_EQ(out.size, (Size{0, 0}));
    EXPECT_EQ(out.buildable, buildable);
    EXPECT_EQ(out.under_construction, (UnderConstruction{1.0, {{EntityType("Log"), 1}}}));
    EXPECT_EQ(out.plantable, (Plantable{{}, 2.0}));
    EXPECT_EQ(out.being_planted, (BeingPlanted{0.5, {}}));
    EXPECT_EQ(out.interior_layout, (InteriorLayout{{{true, false}, {false, true}}, 1, 0}));
    EXPECT_EQ(out.workshop, (Workshop{"Bench", 1, 2}));
    EXPECT_EQ(out.growable, (Growable{1, 2, 0, 3}));
    EXPECT_EQ(out.growth_sprites, (GrowthSprites{{{1, 2}}}));
    EXPECT_EQ(out.work_preferences, (WorkPreferences{{{"Chop", 5}}}));
    EXPECT_EQ(out.skills, (Skills{{{"Chop", 40}}}));
    EXPECT_EQ(out.move_path, MovePath::from_single_area("m", {{1, 1}, {2, 2}}));
    EXPECT_EQ(out.workshop_state, state);
    EXPECT_EQ(out.vitality, (Vitality{50, 100}));
    EXPECT_EQ(out.combat_disposition, CombatDisposition::Timid);
    EXPECT_EQ(out.suspended_work_order, (SuspendedWorkOrder{7, "no logs"}));
    EXPECT_EQ(out.portal_link, (PortalLink{true}));
    EXPECT_EQ(out.pending_portal_offers, offers);
    // No teleporter or inventory was given to this entity. The first two fields are then absent,
    // while the slots are a plain list and so are merely empty.
    EXPECT_FALSE(out.teleporter.has_value());
    EXPECT_FALSE(out.inventory.has_value());
    EXPECT_TRUE(out.inventory_slots.empty());

    // A later change does not reach a record already built; an unchanged entity gives the same record.
    WorldInternals::edit<Name>(w, e)->full = "changed";
    EXPECT_EQ(out.name->full, "A B");
    EXPECT_EQ(world::serialize::serialize_entity(w, e).name->full, "changed");
    EXPECT_EQ(world::serialize::serialize_entity(w, e), world::serialize::serialize_entity(w, e));
}

// Each carried id yields one slot, in inventory order and without merging, so "stack" appears
// twice. The items cover the ways a lookup can fall short: no such id, no stack, no type, and an
// entity that has died.
TEST(SerializeEntity, InventorySlotsResolveCarriedIds) {
    GameWorld w = make_world({});
    put(w, "stack", EntityType("Log"), ItemStack{3, 10});
    put(w, "bare-item", EntityType("Stone"));
    put(w, "typeless", ItemStack{2, 4});
    put(w, "berry", EntityType("Berry"), ItemStack{1, 5}, Perishable{777});
    const EntityHandle dead = put(w, "dead", EntityType("Apple"), ItemStack{9, 9});
    WorldInternals::despawn_bare(w, dead);  // still in the id map, no longer in the store
    const EntityHandle carrier =
        put(w, "carrier", Position{0, 0, "m"},
            Inventory{{"stack", "nobody", "bare-item", "typeless", "berry", "stack", "dead"}, 5});

    const SerializedEntity s = world::serialize::serialize_entity(w, carrier);
    // The fallbacks differ. An id missing from the id map gives "Unknown" with 0 and 0. A
    // registered id without a stack counts as 1 and 1, so "bare-item" is Stone 1, 1 and "dead" is
    // Unknown 1, 1 rather than its former 9, 9. A missing type alone keeps the stack's numbers, as
    // "typeless" does with 2 and 4. Only "berry" has a Perishable, and its 777 fills the last
    // field.
    const std::vector<InventorySlotSnapshot> want = {
        {"stack", "Log", 3, 10, std::nullopt},    {"nobody", "Unknown", 0, 0, std::nullopt},
        {"bare-item", "Stone", 1, 1, std::nullopt}, {"typeless", "Unknown", 2, 4, std::nullopt},
        {"berry", "Berry", 1, 5, 777u},           {"stack", "Log", 3, 10, std::nullopt},
        {"dead", "Unknown", 1, 1, std::nullopt},
    };
    EXPECT_EQ(s.inventory_slots, want);
    // Stops the test here if the inventory is absent, since the next lines dereference it.
    ASSERT_TRUE(s.inventory.has_value());
    // The raw id list travels next to the resolved slots and is not filtered: the repeat and the
    // ids that resolve to nothing are still in it, making seven.
    EXPECT_EQ(s.inventory->items.size(), 7u);
    EXPECT_EQ(s.inventory->items[1], "nobody");
}

TEST(SerializeEntity, TeleporterLabelFollowsTheDestinationName) {
    GameWorld w = make_world({});
    w.cartographer().create_map("map_bob", 10, 10).display_name = "Bob's Island";
    // The stored label is out of date on purpose. The record must show "Go to " followed by the
    // map's display name, so a serializer that copied the component would fail.
    const EntityHandle linked = put(w, "t1", Position{1, 1, "m"}, Teleporter{"map_bob", 2, 3, "Go to old name"});
    const EntityHandle idle = put(w, "t2", Position{1, 1, "m"}, Teleporter{"", 0, 0, "Player Portal"});
    EXPECT_EQ(world::serialize::serialize_entity(w, linked).teleporter, (Teleporter{"map_bob", 2, 3, "Go to Bob's Island"}));
    // Without a destination to name, the stored label passes through unchanged.
    EXPECT_EQ(world::serialize::serialize_entity(w, idle).teleporter, (Teleporter{"", 0, 0, "Player Portal"}));
    // The stored label is left as it was.
    EXPECT_EQ(w.store.get<Teleporter>(linked)->label, "Go to old name");
    // Nothing refreshes the stored labels after this rename, so the new name can reach the record
    // only if the label is worked out on each call.
    w.cartographer().set_display_name("map_bob", "Renamed");
    EXPECT_EQ(world::serialize::serialize_entity(w, linked).teleporter->label, "Go to Renamed");
}

TEST(SerializeEntitiesInArea, OnlyExactAreaMatchesInStoreOrder) {
    GameWorld w = make_world({});
    const EntityHandle a = put(w, "a", Position{0, 0, "map_x"});
    // Differs from the wanted area by the case of one letter, which is enough to keep it out.
    put(w, "b", Position{0, 0, "map_X"});
    // An entity without a Position belongs to no area and must not be listed.
    put(w, "c", Name{"no position", "", ""});
    const EntityHandle d = put(w, "d", Position{5, 5, "map_x"}, Name{"d", "d", ""});
    put(w, "e", Position{0, 0, "map_y"});

    const auto list = world::serialize::serialize_entities_in_area(w, "map_x");
    // Guards the indexing below: with a shorter list the test ends here instead of reading past
    // its end.
    ASSERT_EQ(list.size(), 2u);
    // The list holds the same records that serializing one entity gives, with "a" before "d" as
    // they were put in the store.
    EXPECT_EQ(list[0], world::serialize::serialize_entity(w, a));
    EXPECT_EQ(list[1], world::serialize::serialize_entity(w, d));
    // An area that holds no entities gives an empty list rather than an error, even though no map
    // of that name was created.
    EXPECT_TRUE(world::serialize::serialize_entities_in_area(w, "map_none").empty());
    EXPECT_TRUE(world::serialize::serialize_entities_in_area(w, "").empty());
}

}  // namespace

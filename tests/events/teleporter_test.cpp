// The teleporter destruction handler: the edge goes, the far end of a player portal's link is
// unlinked, offers naming the destroyed portal are withdrawn.

#include "common/world_internals.hpp"
#include "events/teleporter.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/cartographer.hpp"
#include "world/portal_fixture.hpp"
#include "world/portals.hpp"
#include "world/world_fixture.hpp"

namespace {

using namespace portal_test;

// Registers the teleporter handlers alone, so whatever destroy_entity changes in these tests
// beyond its own bookkeeping comes from them and not from another handler of the full table.
Events teleporter_events() {
    Events events;
    events::teleporter::register_handlers(events);
    return events;
}

// Compared as a whole, so unlinking has to reset the label along with the area and the
// coordinates.
const Teleporter kUnlinked{"", 0, 0, "Player Portal"};

// Starts each test with two unlinked player portals on separate maps, ann's at (3, 4) and bob's at
// (7, 8). Tests link them or write components directly, then clear the changed set before the
// destroy they examine.
class TeleporterHandlerTest : public testing::Test {
protected:
    TeleporterHandlerTest() : w(make_test_world(teleporter_events())) {
        w.cartographer().create_map("map_ann", 20, 20).display_name = "Ann";
        w.cartographer().create_map("map_bob", 20, 20).display_name = "Bob";
        ann = spawn_player_portal(w, "map_ann", 3, 4, "ann");
        bob = spawn_player_portal(w, "map_bob", 7, 8, "bob");
    }

    // Portal a offers and portal b accepts, so the ids swap places in the second call. A failed
    // ASSERT leaves just this helper; the calling test carries on.
    void link(EntityHandle a, const std::string& pa, EntityHandle b, const std::string& pb) {
        ASSERT_TRUE(world::portals::offer_portal_link(w, pa, id(w, a), id(w, b)).ok());
        ASSERT_TRUE(world::portals::accept_portal_link(w, pb, id(w, b), id(w, a)).ok());
    }

    GameWorld w;
    EntityHandle ann, bob;
};

// Handlers are compared by address as well as by label, and the loop makes sure that registration
// touches no other event.
TEST(TeleporterHandler, RegistersOneCreateAndOneDestroyHandler) {
    const Events events = teleporter_events();
    ASSERT_EQ(events.list(Event::OnCreate).size(), 1u);
    EXPECT_EQ(events.list(Event::OnCreate)[0].label, "Teleporter");
    EXPECT_EQ(events.list(Event::OnCreate)[0].handler, &events::teleporter::on_create);
    ASSERT_EQ(events.list(Event::OnDestroy).size(), 1u);
    EXPECT_EQ(events.list(Event::OnDestroy)[0].label, "Teleporter");
    EXPECT_EQ(events.list(Event::OnDestroy)[0].handler, &events::teleporter::on_destroy);
    for (std::size_t e = 0; e < kEventCount; ++e) {
        if (Event(e) == Event::OnDestroy || Event(e) == Event::OnCreate) continue;
        EXPECT_TRUE(events.list(Event(e)).empty()) << event_name(Event(e));
    }
}

// Covers the three effects of one destroy: the edge is removed, bob's portal is reset, and offers
// naming ann are withdrawn in both directions. Dan's offer to cy stays, showing that the incoming
// list is filtered and not emptied.
TEST_F(TeleporterHandlerTest, DestroyingALinkedPortalUnlinksTheFarEndAndDropsOffersNamingIt) {
    link(ann, "ann", bob, "bob");
    const EntityHandle cy = spawn_player_portal(w, "map_bob", 1, 1, "cy");
    const EntityHandle dan = spawn_player_portal(w, "map_bob", 2, 1, "dan");
    // Offers naming ann's portal, left by a save or an older world: one incoming, one outgoing.
    WorldInternals::edit<PendingPortalOffers>(w, cy)->incoming = {{id(w, ann), "ann"}, {id(w, dan), "dan"}};
    // Written straight into the component, since this checks the clean-up and not the offering.
    // The outgoing side is a single optional offer, so withdrawing it leaves it empty.
    WorldInternals::edit<PendingPortalOffers>(w, dan)->outgoing = PortalOfferRef{id(w, ann), "ann"};
    const EntityHandle bystander = spawn_player_portal(w, "map_bob", 3, 1, "eve");
    // Spawning and linking may have marked entities already; clearing here makes the later
    // comparison show just what the destroy marked.
    WorldInternals::changed(w).clear();

    w.destroy_entity(ann);
    EXPECT_TRUE(w.cartographer().portals.empty());
    EXPECT_EQ(teleporter(w, bob), kUnlinked);
    EXPECT_EQ(offers(w, cy).incoming, (std::vector<PortalOfferRef>{{id(w, dan), "dan"}}));
    EXPECT_FALSE(offers(w, dan).outgoing);
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{bob, cy, dan})) << "the bystander is not marked";
    EXPECT_FALSE(WorldInternals::changed(w).contains(bystander));
    // The destroyed entity can still be read after destroy_entity, which a later handler or a
    // repeated destroy in the same tick has to reckon with.
    EXPECT_EQ(teleporter(w, ann).to_area, "map_bob") << "the destroyed portal's own components stay";
}

// A door differs from a player portal: its edge goes, but the door at the far end keeps its
// destination and nothing is marked as changed.
TEST_F(TeleporterHandlerTest, DestroyingADoorRemovesItsEdgeButLeavesTheOtherDoor) {
    const EntityHandle outer = spawn_door(w, "map_ann", 5, 5, "interior_a", 4, 9);
    const EntityHandle inner = spawn_door(w, "interior_a", 4, 9, "map_ann", 5, 5);
    w.cartographer().add_portal("map_ann", {5, 5}, "interior_a", {4, 9});
    w.cartographer().add_portal("map_ann", {1, 1}, "map_bob", {1, 1});  // an unrelated edge stays
    WorldInternals::changed(w).clear();

    w.destroy_entity(outer);
    // ASSERT, because the next lines index the first element.
    ASSERT_EQ(w.cartographer().portals.size(), 1u);
    EXPECT_EQ(w.cartographer().portals[0].area_a, "map_ann");
    EXPECT_EQ(w.cartographer().portals[0].pos_a, (TilePos{1, 1}));
    EXPECT_EQ(teleporter(w, inner).to_area, "map_ann");
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

// The edge added below joins exactly the tiles of ann's and bob's portals. It survives because
// ann's portal has no destination by which to find it; the offer is withdrawn regardless.
TEST_F(TeleporterHandlerTest, DestroyingAnUnlinkedPortalStillWithdrawsItsOffers) {
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
    w.cartographer().add_portal("map_ann", {3, 4}, "map_bob", {7, 8});  // stale, but not this portal's to drop
    WorldInternals::changed(w).clear();

    w.destroy_entity(ann);
    EXPECT_TRUE(offers(w, bob).incoming.empty());
    EXPECT_EQ(teleporter(w, bob), kUnlinked);
    EXPECT_EQ(w.cartographer().portals.size(), 1u) << "a portal that leads nowhere removes no edge";
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{bob}));
}

TEST_F(TeleporterHandlerTest, ASecondDestroyInTheSameTickFindsNothingLeftToUndo) {
    link(ann, "ann", bob, "bob");
    w.destroy_entity(ann);
    ASSERT_EQ(teleporter(w, bob), kUnlinked);

    // Within the same tick bob's portal is linked anew, to cy's; then ann's portal is told again.
    const EntityHandle cy = spawn_player_portal(w, "map_ann", 9, 9, "cy");
    // Cy's portal lies on map_ann, as ann's does, so bob's new destination matches ann's by area.
    // Only the tile, (9, 9) against (3, 4), shows that it no longer leads back to her.
    link(bob, "bob", cy, "cy");
    const Teleporter bob_linked = teleporter(w, bob);
    ASSERT_EQ(bob_linked.to_area, "map_ann");
    WorldInternals::changed(w).clear();

    w.destroy_entity(ann);
    EXPECT_EQ(teleporter(w, bob), bob_linked) << "the new link is kept";
    EXPECT_EQ(teleporter(w, cy).to_area, "map_bob");
    EXPECT_EQ(w.cartographer().portals.size(), 1u);
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    // Both destroy calls leave an entry, so the list holds two although one entity was destroyed.
    EXPECT_EQ(WorldInternals::pending_despawns(w).size(), 2u);
}

// Ann's portal points at bob's, but bob's points at cy's. Destroying ann must leave bob's
// destination alone, and the one remaining edge is that between bob and cy.
TEST_F(TeleporterHandlerTest, TheFarEndIsOnlyUnlinkedWhenItLeadsBack) {
    // ann's portal names bob's tile, but bob's portal is linked to a third one.
    const EntityHandle cy = spawn_player_portal(w, "map_ann", 9, 9, "cy");
    link(bob, "bob", cy, "cy");
    *WorldInternals::edit<Teleporter>(w, ann) = Teleporter{"map_bob", 7, 8, "Go to Bob"};
    WorldInternals::changed(w).clear();

    w.destroy_entity(ann);
    EXPECT_EQ(teleporter(w, bob).to_area, "map_ann");
    // Cy's column; ann's portal stands at column 3 of the same map.
    EXPECT_EQ(teleporter(w, bob).to_x, 9);
    EXPECT_EQ(w.cartographer().portals.size(), 1u);
}

}  // namespace

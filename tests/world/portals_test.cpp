// Player portals: edge sync, ownership checks, the offer / accept / reject / cancel / break / set-open
// operations and the portal list.

#include "common/world_internals.hpp"
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/portals.hpp"
#include "components/place.hpp"
#include "log.hpp"
#include "portal_fixture.hpp"
#include "server_messages.hpp"
#include "world/cartographer.hpp"
#include "world/portals.hpp"
#include "world_fixture.hpp"

namespace {

using namespace portal_test;

// The text the requester of the portal command reads for the operation's outcome.
std::string error_of(const Status<world::portals::Refusal>& s) {
    // A success becomes "(ok)", so one string comparison covers both outcomes. The ownership table
    // uses that text as an ordinary expected value beside the refusals.
    return s.ok() ? std::string("(ok)") : std::string(commands::portal_refusal_text(s.error()));
}

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// PortalSummary. That is why the unnamed namespace is closed before it and opened again after it.
// The status is printed as its number.
void PrintTo(const PortalSummary& r, std::ostream* os) {
    *os << "{" << r.portal_id << ", " << r.owner_player_id << ", " << r.area_id << ", " << r.area_display_name << ", "
        << r.x << ", " << r.y << ", status " << int(r.status) << "}";
}

namespace {

// Two islands "map_ann" (ann) and "map_bob" (bob), each with maps so that display names resolve.
class PortalsTest : public testing::Test {
protected:
    // Every test starts from two free, open, unlinked portals: ann's on (map_ann, 3, 4) and bob's
    // on (map_bob, 7, 8). Those coordinates are repeated as literals in the destinations and edges
    // the tests expect, so moving a portal here means changing them there too.
    PortalsTest() : w(make_test_world()) {
        w.cartographer().create_map("map_ann", 20, 20).display_name = "Ann Isle";
        // The blanks around the name are deliberate. The labels and the portal list are expected
        // to show "Bob Rock", so a lost trim makes the accept, rename and list tests fail.
        w.cartographer().create_map("map_bob", 20, 20).display_name = "  Bob Rock ";
        // No display name is given here, and the list test expects the map id "map_cy" in its
        // place.
        w.cartographer().create_map("map_cy", 20, 20);
        ann = spawn_player_portal(w, "map_ann", 3, 4, "ann");
        bob = spawn_player_portal(w, "map_bob", 7, 8, "bob");
        // Marks left by the set-up are dropped, so that a test can compare the changed set with
        // exactly the entities its own operation should mark.
        WorldInternals::changed(w).clear();
    }

    // The result is a count and not a yes or no, so that a duplicate edge shows up as 2. Both
    // entities must have a Position, because the look-ups are dereferenced without a check.
    std::size_t edges_between(EntityHandle a, EntityHandle b) const {
        const Position& pa = *w.store.get<Position>(a);
        const Position& pb = *w.store.get<Position>(b);
        std::size_t n = 0;
        for (const PortalEdge& e : w.cartographer().portals) {
            // The match is added as 0 or 1. It does not depend on which end the edge was stored
            // with first, so the arguments may come in either order.
            n += e.joins(pa.area, {pa.x, pa.y}, pb.area, {pb.x, pb.y});
        }
        return n;
    }

    // One refused call of a two-portal operation (offer, accept): its text, and no log line.
    struct Refusal {
        const char* player;
        std::string first, second;
        // The text also serves as the trace label of the row, so a failure names the refusal that
        // was expected.
        const char* error;
    };
    using TwoPortalOp = Status<world::portals::Refusal> (*)(GameWorld&, std::string_view, std::string_view, std::string_view);
    // The rows run one after another in the same world, so a refusal that changed something could
    // upset the rows after it. The Capture is made anew for each row and therefore sees the lines
    // of that one call. Callers check the changed set and the offers themselves afterwards.
    void expect_refusals(TwoPortalOp op, const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.error);
            logging::Capture log;
            EXPECT_EQ(error_of(op(w, c.player, c.first, c.second)), c.error);
            EXPECT_TRUE(log.lines().empty());
        }
    }

    // ann offers her portal to bob's, bob accepts.
    void link_ann_bob() {
        // In both operations the first id is the acting player's own portal and the second is the
        // other end, which is why the ids swap places between the two calls. A failing ASSERT
        // leaves this helper but not the test that called it.
        ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
        ASSERT_TRUE(world::portals::accept_portal_link(w, "bob", id(w, bob), id(w, ann)).ok());
    }

    GameWorld w;
    // The handles belong to w. A test that builds another world has to spawn its own portals
    // there.
    EntityHandle ann, bob;
};

// ---- Edge sync ----

struct EdgeCase {
    // Used as the trace label for the row.
    const char* name;
    bool linked;           // ann's portal leads to bob's tile
    bool own_open;
    bool partner;          // bob's portal stands on the destination tile
    bool partner_open;
    // The edge is put into the cartographer by hand before the call, so that removing and keeping
    // an edge can be tested as well as adding one.
    bool edge_before;
    // Compared both with the edges joining the two tiles and with all edges of the world, so an
    // edge between wrong tiles fails as well.
    std::size_t edges_after;
};

// An edge is wanted when the portal leads somewhere, its own end is open and no closed portal
// stands on the destination. An absent partner therefore counts as open. A portal that leads
// nowhere has no destination to identify an edge by, so in the last row the edge placed beforehand
// stays and the count is 1.
TEST_F(PortalsTest, ApplyPortalEdgeMatchesTheOpenStateOfBothEnds) {
    const EdgeCase cases[] = {
        {"both open, no edge: added", true, true, true, true, false, 1},
        {"both open, edge present: still one", true, true, true, true, true, 1},
        {"own end closed: removed", true, false, true, true, true, 0},
        {"far end closed: removed", true, true, true, false, true, 0},
        {"far end closed, no edge: none added", true, true, true, false, false, 0},
        {"no portal on the destination, open: added", true, true, false, false, false, 1},
        {"no portal on the destination, closed: removed", true, false, false, false, true, 0},
        {"leads nowhere: untouched", false, false, true, true, true, 1},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh world, so edges and flags from one row cannot reach the next.
        GameWorld g = make_test_world();
        const EntityHandle a = spawn_player_portal(g, "map_ann", 3, 4, "ann");
        // The flags are written directly and not through set_portal_open, which would derive the
        // edge itself and hide what the call under test does.
        if (c.partner) WorldInternals::insert_bare(g, spawn_player_portal(g, "map_bob", 7, 8, "bob"), PortalLink{c.partner_open});
        WorldInternals::insert_bare(g, a, PortalLink{c.own_open});
        if (c.linked) *WorldInternals::edit<Teleporter>(g, a) = Teleporter{"map_bob", 7, 8, "Go to bob"};
        // The edge is stored from bob to ann, while the portal being synced is ann's. In the
        // second row a sync that compared the ends in a fixed order would miss it and add another,
        // giving 2 edges where 1 is expected.
        if (c.edge_before) g.cartographer().add_portal("map_bob", {7, 8}, "map_ann", {3, 4});
        world::portals::apply_portal_edge(g, a);
        std::size_t n = 0;
        for (const PortalEdge& e : g.cartographer().portals) n += e.joins("map_ann", {3, 4}, "map_bob", {7, 8});
        EXPECT_EQ(n, c.edges_after);
        EXPECT_EQ(g.cartographer().portals.size(), c.edges_after);
        EXPECT_EQ(g.store.get<Teleporter>(a)->label, c.linked ? "Go to bob" : "Player Portal") << "labels are not touched";
    }
}

// Whether an entity takes part is decided by PortalLink, not by Teleporter. The door leads to the
// very tile of bob's open portal and still gets no edge.
TEST_F(PortalsTest, ApplyPortalEdgeIgnoresDoorsAndFindsThePartnerByItsTile) {
    // A door teleporter (no PortalLink) never gets an edge from here, whatever it leads to.
    const EntityHandle door = spawn_door(w, "map_ann", 1, 1, "map_bob", 7, 8);
    // From here to the end of the test nothing may be marked. That covers the direct edits below
    // as well as the sync calls.
    WorldInternals::changed(w).clear();
    world::portals::apply_portal_edge(w, door);
    EXPECT_TRUE(w.cartographer().portals.empty());

    // The partner is whatever player portal stands on the destination tile: a closed one there keeps
    // the edge away even though ann's Teleporter is all that names it.
    *WorldInternals::edit<Teleporter>(w, ann) = Teleporter{"map_bob", 7, 8, "x"};
    // bob's Teleporter stays empty throughout, so his portal does not lead back to ann. His open
    // flag alone decides whether ann's side gets its edge.
    WorldInternals::edit<PortalLink>(w, bob)->is_open = false;
    world::portals::apply_portal_edge(w, ann);
    EXPECT_TRUE(w.cartographer().portals.empty());
    WorldInternals::edit<PortalLink>(w, bob)->is_open = true;
    world::portals::apply_portal_edge(w, ann);
    // The second call must find the edge made by the first; the count of 1 below shows that
    // repeating the sync adds nothing.
    world::portals::apply_portal_edge(w, ann);
    EXPECT_EQ(edges_between(ann, bob), 1u);
    // Reachability follows the edges, so map_bob becomes reachable from map_ann once the edge
    // exists.
    EXPECT_TRUE(world::portals::get_reachable_areas_from(w, "map_ann").contains("map_bob"));
    EXPECT_TRUE(WorldInternals::changed(w).empty()) << "nothing is marked by the edge sync";
}

// ---- Ownership and look-ups ----

TEST_F(PortalsTest, OwnershipChecksInTheirOrder) {
    // These entities each stop at a different check: a missing owner, then another owner, then a
    // missing PortalLink. bobs_tree has no PortalLink either, yet it reports "Not your portal",
    // which shows that ownership is tested before the kind of entity.
    const EntityHandle no_owner_portal = w.store.spawn(Position{1, 1, "map_ann"}, PortalLink{true}, Teleporter{});
    const EntityHandle bobs_tree = w.store.spawn(Position{2, 2, "map_ann"}, Owner{"bob"});
    const EntityHandle anns_pawn = w.store.spawn(Position{2, 3, "map_ann"}, Owner{"ann"}, Pawn{});
    // With an owner and a PortalLink but no Teleporter, this passes require_owned_portal and fails
    // in the stricter check, which also needs a Teleporter with an empty destination.
    const EntityHandle anns_gate = w.store.spawn(Position{2, 4, "map_ann"}, Owner{"ann"}, PortalLink{true});
    *WorldInternals::edit<Teleporter>(w, bob) = Teleporter{"map_ann", 3, 4, "Go to Ann Isle"};
    struct Case {
        EntityHandle e;
        const char* player;
        // The outcome of require_owned_portal, which accepts linked portals too.
        const char* owned;
        // The outcome with End::Source. The End argument changes the wording of the linked and
        // teleporter refusals, not the checks made; the ownership texts are the same for both
        // ends.
        const char* unlinked_source;
        const char* unlinked_my;
    } cases[] = {
        {no_owner_portal, "ann", "Portal has no owner", "Portal has no owner", "Portal has no owner"},
        {bobs_tree, "ann", "Not your portal", "Not your portal", "Not your portal"},
        {anns_pawn, "ann", "Not a player portal", "Not a player portal", "Not a player portal"},
        {anns_gate, "ann", "(ok)", "source is not a teleporter", "my is not a teleporter"},
        {bob, "bob", "(ok)", "source portal is already linked", "my portal is already linked"},
        {ann, "ann", "(ok)", "(ok)", "(ok)"},
        {ann, "", "Not your portal", "Not your portal", "Not your portal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owned);
        EXPECT_EQ(error_of(world::portals::require_owned_portal(w, c.e, c.player)), c.owned);
        EXPECT_EQ(error_of(world::portals::require_owned_unlinked_portal(w, c.e, c.player, world::portals::End::Source)), c.unlinked_source);
        EXPECT_EQ(error_of(world::portals::require_owned_unlinked_portal(w, c.e, c.player, world::portals::End::Mine)), c.unlinked_my);
    }
}

// The look-up compares area, x and y together. The tile (4, 3) is ann's with its coordinates
// swapped, and the query on map_bob uses her coordinates in the wrong area, so a mix-up of either
// kind would be noticed.
TEST_F(PortalsTest, FindPortalEntityAtTakesTheFirstTeleporterOnTheTile) {
    EXPECT_EQ(world::portals::find_portal_entity_at(w, "map_ann", 3, 4), ann);
    EXPECT_EQ(world::portals::find_portal_entity_at(w, "map_ann", 4, 3), std::nullopt);
    EXPECT_EQ(world::portals::find_portal_entity_at(w, "map_bob", 3, 4), std::nullopt);
    w.store.spawn(Position{9, 9, "map_ann"}, Owner{"ann"});  // no Teleporter: not a portal
    EXPECT_EQ(world::portals::find_portal_entity_at(w, "map_ann", 9, 9), std::nullopt);
    // The door is spawned before the player portal on the same tile, so returning it shows that a
    // PortalLink earns no preference.
    const EntityHandle door = spawn_door(w, "map_ann", 5, 5, "interior_x", 1, 1);
    spawn_player_portal(w, "map_ann", 5, 5, "ann");  // a later slot on the same tile
    EXPECT_EQ(world::portals::find_portal_entity_at(w, "map_ann", 5, 5), door) << "doors count, and the first in query order wins";
}

// ---- Renaming a map ----

TEST_F(PortalsTest, RenameMapRenamesItAndRelabelsTheTeleportersLeadingThere) {
    // Linking gives ann's portal the label for map_bob and bob's the label for map_ann, so one
    // teleporter leads to the renamed map and the other stands on it.
    link_ann_bob();
    const EntityHandle door = spawn_door(w, "map_cy", 1, 1, "map_ann", 3, 4);
    // The door's "Exit" is replaced with a label of the generated form. If the rename touched
    // teleporters by the look of their label and not by their destination, this one would change
    // too.
    w.insert(door, Teleporter{"map_ann", 3, 4, "Go to Ann Isle"});
    ASSERT_EQ(teleporter(w, ann).label, "Go to Bob Rock");
    WorldInternals::changed(w).clear();

    // What counts is where a teleporter leads. ann's portal leads to map_bob and is relabelled;
    // bob's stands on map_bob but leads to map_ann and keeps its text.
    world::portals::rename_map(w, "map_bob", "Bob's Reef");
    EXPECT_EQ(w.cartographer().get_map("map_bob")->display_name, "Bob's Reef");
    EXPECT_EQ(teleporter(w, ann).label, "Go to Bob's Reef");
    EXPECT_EQ(teleporter(w, bob).label, "Go to Ann Isle");
    EXPECT_EQ(teleporter(w, door).label, "Go to Ann Isle");
    EXPECT_EQ(WorldInternals::changed(w), EntitySet{ann}) << "only the relabelled teleporter is sent";

    WorldInternals::changed(w).clear();
    // The label worked out from the unchanged name equals the stored one, and a label that stays
    // equal must not mark its entity.
    world::portals::rename_map(w, "map_bob", "Bob's Reef");
    EXPECT_TRUE(WorldInternals::changed(w).empty()) << "the same name again changes no label";
}

// ---- Offers ----

TEST_F(PortalsTest, OfferRecordsBothEndsMarksThemAndLogs) {
    logging::Capture log;
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
    // Each end records the id and the owner of the other one: ann's outgoing names bob's portal,
    // and bob's incoming names ann's.
    EXPECT_EQ(offers(w, ann).outgoing, (PortalOfferRef{id(w, bob), "bob"}));
    EXPECT_TRUE(offers(w, ann).incoming.empty());
    EXPECT_EQ(offers(w, bob).incoming, (std::vector<PortalOfferRef>{{id(w, ann), "ann"}}));
    EXPECT_FALSE(offers(w, bob).outgoing);
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{ann, bob}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[portal] Offer: " + id(w, ann) + " -> " + id(w, bob)}));
    // An offer creates no link. Both the edge and the destination have to wait for the acceptance.
    EXPECT_TRUE(w.cartographer().portals.empty());
    EXPECT_EQ(teleporter(w, ann).to_area, "");
}

// Most rows would also fail a later check, and the text tells which check came first. With both
// ids missing, for example, the source is reported and not the target.
TEST_F(PortalsTest, OfferRefusalsInTheirOrderChangeNothing) {
    // cy's portal serves twice: as a source that is already linked and, further down, as a target
    // that is already linked.
    const EntityHandle linked = spawn_player_portal(w, "map_cy", 1, 1, "cy");
    *WorldInternals::edit<Teleporter>(w, linked) = Teleporter{"map_ann", 9, 9, "Go to Ann Isle"};
    const EntityHandle bobs_pawn = w.store.spawn(Position{1, 2, "map_bob"}, Owner{"bob"}, Pawn{});
    // An entity spawned straight into the store has to be given an id before an operation can name
    // it.
    w.register_id(bobs_pawn, "pawn-of-bob");
    // A PortalLink without a Teleporter is not treated as a free target. It gets the same "already
    // linked" text as a target that has a destination.
    const EntityHandle bare = w.store.spawn(Position{1, 3, "map_bob"}, Owner{"bob"}, PortalLink{true});
    w.register_id(bare, "bare-gate");
    const EntityHandle no_offers = spawn_player_portal(w, "map_ann", 6, 6, "ann");
    w.remove<PendingPortalOffers>(no_offers);
    const EntityHandle busy = spawn_player_portal(w, "map_ann", 6, 7, "ann");
    // The id names no entity. The mere presence of an outgoing offer blocks a second one, whether
    // or not its target exists.
    WorldInternals::edit<PendingPortalOffers>(w, busy)->outgoing = PortalOfferRef{"elsewhere", "x"};
    WorldInternals::changed(w).clear();
    const std::string A = id(w, ann), B = id(w, bob);
    expect_refusals(&world::portals::offer_portal_link, {
        {"ann", "missing", "also-missing", "Source portal not found"},
        {"ann", A, "missing", "Target portal not found"},
        {"ann", B, A, "Not your portal"},
        {"cy", id(w, linked), B, "source portal is already linked"},
        {"ann", A, A, "Cannot link a portal to itself"},
        {"ann", A, "pawn-of-bob", "Target is not a player portal"},
        {"ann", A, "bare-gate", "Target portal is already linked"},
        {"ann", A, id(w, linked), "Target portal is already linked"},
        {"ann", id(w, no_offers), B, "Source portal missing PendingPortalOffers"},
        {"ann", id(w, busy), B, "Source portal already has a pending offer"},
    });
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    // A refused offer must not leave half a record behind, so both ends are compared with an empty
    // PendingPortalOffers.
    EXPECT_EQ(offers(w, ann), PendingPortalOffers{});
    EXPECT_EQ(offers(w, bob), PendingPortalOffers{});
    EXPECT_EQ(offers(w, busy).outgoing, (PortalOfferRef{"elsewhere", "x"})) << "the earlier offer stays";
}

TEST_F(PortalsTest, OfferToOwnPortalAndToATargetWithoutOfferRecords) {
    // Ownership is required of the source alone, and just the same portal twice is refused, so two
    // portals of one player can be joined.
    const EntityHandle second = spawn_player_portal(w, "map_ann", 10, 10, "ann");
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, second)).ok()) << "a player may link two own portals";
    EXPECT_EQ(offers(w, second).incoming, (std::vector<PortalOfferRef>{{id(w, ann), "ann"}}));

    // A target without PendingPortalOffers and without Owner keeps no record; the offer still counts.
    const EntityHandle ownerless = w.store.spawn(Position{5, 5, "map_cy"}, PortalLink{true}, Teleporter{});
    w.register_id(ownerless, "ownerless");
    ASSERT_TRUE(world::portals::offer_portal_link(w, "bob", id(w, bob), "ownerless").ok());
    // The missing owner is stored as an empty string. The target is still marked as changed
    // although it has nowhere to keep the offer.
    EXPECT_EQ(offers(w, bob).outgoing, (PortalOfferRef{"ownerless", ""}));
    EXPECT_TRUE(WorldInternals::changed(w).contains(ownerless));
}

// An offer is held twice, as outgoing at its source and as incoming at its target, and cancelling
// has to clear both copies without touching offers from other portals.
TEST_F(PortalsTest, CancelTakesTheOfferOutOfBothEnds) {
    const EntityHandle cy = spawn_player_portal(w, "map_cy", 2, 2, "cy");
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "cy", id(w, cy), id(w, bob)).ok());
    WorldInternals::changed(w).clear();

    EXPECT_EQ(error_of(world::portals::cancel_portal_offer(w, "ann", "missing")), "Portal not found");
    EXPECT_EQ(error_of(world::portals::cancel_portal_offer(w, "ann", id(w, bob))), "Not your portal");
    // bob's portal holds two incoming offers but no outgoing one. Cancelling works from the
    // source's side; the receiving side uses reject.
    EXPECT_EQ(error_of(world::portals::cancel_portal_offer(w, "bob", id(w, bob))), "No pending offer to cancel");
    const EntityHandle no_offers = spawn_player_portal(w, "map_ann", 6, 6, "ann");
    w.remove<PendingPortalOffers>(no_offers);
    EXPECT_EQ(error_of(world::portals::cancel_portal_offer(w, "ann", id(w, no_offers))), "Not a player portal");
    // Drops the marks left by making the portal without offer records, so that the set compared
    // below belongs to the cancel alone.
    WorldInternals::changed(w).clear();

    logging::Capture log;
    ASSERT_TRUE(world::portals::cancel_portal_offer(w, "ann", id(w, ann)).ok());
    EXPECT_FALSE(offers(w, ann).outgoing);
    EXPECT_EQ(offers(w, bob).incoming, (std::vector<PortalOfferRef>{{id(w, cy), "cy"}})) << "only ann's entry goes";
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{ann, bob}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[portal] Offer cancelled: " + id(w, ann)}));

    // A target that has gone meanwhile is skipped.
    WorldInternals::edit<PendingPortalOffers>(w, cy)->outgoing = PortalOfferRef{"gone", "x"};
    // The source's outgoing record is cleared even though no target is found, so an offer to a
    // vanished portal cannot block its owner from offering again.
    EXPECT_TRUE(world::portals::cancel_portal_offer(w, "cy", id(w, cy)).ok());
    EXPECT_FALSE(offers(w, cy).outgoing);
}

// Rejecting is the counterpart of cancelling: it starts from the incoming entry of the receiver
// and then clears the outgoing offer of the source.
TEST_F(PortalsTest, RejectRemovesTheEntryAndTheSourcesOffer) {
    const EntityHandle cy = spawn_player_portal(w, "map_cy", 2, 2, "cy");
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "cy", id(w, cy), id(w, bob)).ok());
    WorldInternals::changed(w).clear();

    EXPECT_EQ(error_of(world::portals::reject_portal_link(w, "bob", "missing", id(w, ann))), "My portal not found");
    EXPECT_EQ(error_of(world::portals::reject_portal_link(w, "ann", id(w, bob), id(w, ann))), "Not your portal");
    // The entry is looked for by id in the incoming list, so an id that names no entity gives "No
    // matching incoming offer" and not a complaint about a missing portal.
    EXPECT_EQ(error_of(world::portals::reject_portal_link(w, "bob", id(w, bob), "never-offered")), "No matching incoming offer");
    EXPECT_TRUE(WorldInternals::changed(w).empty());

    logging::Capture log;
    ASSERT_TRUE(world::portals::reject_portal_link(w, "bob", id(w, bob), id(w, ann)).ok());
    EXPECT_EQ(offers(w, bob).incoming, (std::vector<PortalOfferRef>{{id(w, cy), "cy"}}));
    EXPECT_FALSE(offers(w, ann).outgoing);
    EXPECT_EQ(offers(w, cy).outgoing, (PortalOfferRef{id(w, bob), "bob"})) << "cy's offer stands";
    // cy's offer to the same portal is left alone, so cy's portal must not be marked.
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{ann, bob}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[portal] Offer rejected: " + id(w, bob) +
                                                     " rejected offer from " + id(w, ann)}));

    // An entry whose source no longer exists is removed all the same.
    WorldInternals::edit<PendingPortalOffers>(w, bob)->incoming.push_back(PortalOfferRef{"gone", "x"});
    EXPECT_TRUE(world::portals::reject_portal_link(w, "bob", id(w, bob), "gone").ok());
    // The one entry left is cy's.
    EXPECT_EQ(offers(w, bob).incoming.size(), 1u);
}

// ---- Accepting ----

TEST_F(PortalsTest, AcceptLinksBothEndsWithLabelsAndAnEdge) {
    // The offer marks both portals too. Without the clear that follows, the check of the changed
    // set could pass even if the acceptance marked nothing.
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
    WorldInternals::changed(w).clear();
    logging::Capture log;
    ASSERT_TRUE(world::portals::accept_portal_link(w, "bob", id(w, bob), id(w, ann)).ok());
    // Each Teleporter takes the area and tile of the other portal, and its label is "Go to "
    // followed by the trimmed display name of that area.
    EXPECT_EQ(teleporter(w, bob), (Teleporter{"map_ann", 3, 4, "Go to Ann Isle"}));
    EXPECT_EQ(teleporter(w, ann), (Teleporter{"map_bob", 7, 8, "Go to Bob Rock"}));
    EXPECT_EQ(offers(w, ann), PendingPortalOffers{});
    EXPECT_EQ(offers(w, bob), PendingPortalOffers{});
    // The two directions of the link share one edge, so deriving it from both ends must not
    // produce two.
    EXPECT_EQ(edges_between(ann, bob), 1u);
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{ann, bob}));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[portal] Link established: " + id(w, bob) + " <-> " + id(w, ann)}));
}

TEST_F(PortalsTest, AcceptWithAClosedEndLinksWithoutAnEdgeUntilItOpens) {
    // The portal is closed before the offer is made. Neither offering nor accepting asks for open
    // portals; the flag matters when the edge is derived.
    ASSERT_TRUE(world::portals::set_portal_open(w, "ann", id(w, ann), false).ok());
    link_ann_bob();
    // The link lives in the Teleporter and the passage in the edge, so a pair can be linked while
    // neither area is reachable through it.
    EXPECT_EQ(teleporter(w, ann).to_area, "map_bob");
    EXPECT_TRUE(w.cartographer().portals.empty());
    EXPECT_FALSE(world::portals::get_reachable_areas_from(w, "map_bob").contains("map_ann"));
    ASSERT_TRUE(world::portals::set_portal_open(w, "ann", id(w, ann), true).ok());
    EXPECT_EQ(edges_between(ann, bob), 1u);
    EXPECT_TRUE(world::portals::get_reachable_areas_from(w, "map_bob").contains("map_ann"));
}

TEST_F(PortalsTest, AcceptWithdrawsEveryOtherOfferOnEverySide) {
    // bob's portal receives offers from ann and cy and has itself offered to dan; ann's portal has
    // received an offer from eve. Accepting ann's offer clears all of them, on both sides.
    const EntityHandle cy = spawn_player_portal(w, "map_cy", 1, 1, "cy");
    const EntityHandle dan = spawn_player_portal(w, "map_cy", 2, 1, "dan");
    const EntityHandle eve = spawn_player_portal(w, "map_cy", 3, 1, "eve");
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "cy", id(w, cy), id(w, bob)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "bob", id(w, bob), id(w, dan)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "eve", id(w, eve), id(w, ann)).ok());
    WorldInternals::changed(w).clear();

    ASSERT_TRUE(world::portals::accept_portal_link(w, "bob", id(w, bob), id(w, ann)).ok());
    for (EntityHandle e : {ann, bob, cy, dan, eve}) EXPECT_EQ(offers(w, e), PendingPortalOffers{});
    // cy, dan and eve are marked although their portals are not linked, because their own offer
    // records were cleared.
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{ann, bob, cy, dan, eve}));
}

TEST_F(PortalsTest, AcceptRefusalsInTheirOrderChangeNothing) {
    const EntityHandle cy = spawn_player_portal(w, "map_cy", 1, 1, "cy");
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
    // cy's offer has to be made while the portal is still free, since a linked source is refused.
    // The destination is written in afterwards.
    ASSERT_TRUE(world::portals::offer_portal_link(w, "cy", id(w, cy), id(w, bob)).ok());
    // cy's portal is linked elsewhere after its offer; then it is no longer available.
    *WorldInternals::edit<Teleporter>(w, cy) = Teleporter{"map_ann", 0, 0, "Go to Ann Isle"};
    // Everything but a Position, so that the position check is the one that fails. The matching
    // incoming entry is added by hand so that the earlier checks pass.
    const EntityHandle bare = w.store.spawn(Owner{"bob"}, PortalLink{true}, PendingPortalOffers{}, Teleporter{});
    w.register_id(bare, "bare");
    WorldInternals::edit<PendingPortalOffers>(w, bare)->incoming.push_back(PortalOfferRef{id(w, ann), "ann"});
    const EntityHandle no_offers = spawn_player_portal(w, "map_bob", 1, 1, "bob");
    w.remove<PendingPortalOffers>(no_offers);
    const EntityHandle source_no_tp = w.store.spawn(Position{4, 4, "map_cy"}, PortalLink{true});
    w.register_id(source_no_tp, "no-tp");
    // A proper free portal that has made no offer, so it can fail on the missing entry alone.
    const EntityHandle stranger = spawn_player_portal(w, "map_cy", 9, 9, "eve");
    const EntityHandle source_no_pos = w.store.spawn(PortalLink{true}, Teleporter{});
    w.register_id(source_no_pos, "no-pos");
    for (const char* src : {"no-tp", "no-pos"}) {
        // Neither entity has an Owner, so no player could make these offers through
        // offer_portal_link. The entries are planted so that the search for the offer succeeds and
        // the later checks are reached.
        WorldInternals::edit<PendingPortalOffers>(w, bob)->incoming.push_back(PortalOfferRef{src, "x"});
    }
    WorldInternals::changed(w).clear();
    // A copy and not a reference, because it has to keep the state from before the refusals for
    // the comparison at the end.
    const PendingPortalOffers bob_offers = offers(w, bob);
    const std::string A = id(w, ann), B = id(w, bob);
    // The rows follow the order of the checks. cy's linked portal has no offer from ann either,
    // yet "already linked" is reported, since the state of the player's own portal is examined
    // before the offer is looked for.
    expect_refusals(&world::portals::accept_portal_link, {
        {"bob", "missing", A, "My portal not found"},
        {"bob", B, "missing", "Source portal not found"},
        {"ann", B, A, "Not your portal"},
        {"cy", id(w, cy), A, "my portal is already linked"},
        {"bob", B, B, "Cannot link a portal to itself"},
        {"bob", id(w, no_offers), A, "Not a player portal"},
        {"bob", B, id(w, stranger), "No matching incoming offer"},
        {"bob", B, "no-tp", "Source is not a teleporter"},
        {"bob", B, id(w, cy), "Source portal is no longer available"},
        {"bob", "bare", A, "My portal has no position"},
        {"bob", B, "no-pos", "Source portal has no position"},
    });
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    EXPECT_EQ(offers(w, bob), bob_offers);
    EXPECT_EQ(teleporter(w, bob).to_area, "");
    EXPECT_TRUE(w.cartographer().portals.empty());
}

// ---- Breaking and opening ----

TEST_F(PortalsTest, BreakResetsBothEndsAndRemovesTheEdge) {
    link_ann_bob();
    EXPECT_EQ(error_of(world::portals::break_portal_link(w, "ann", "missing")), "Portal not found");
    EXPECT_EQ(error_of(world::portals::break_portal_link(w, "ann", id(w, bob))), "Not your portal");
    // Owned and complete but with no destination, so there is nothing to break.
    const EntityHandle free_one = spawn_player_portal(w, "map_ann", 9, 9, "ann");
    EXPECT_EQ(error_of(world::portals::break_portal_link(w, "ann", id(w, free_one))), "Portal is not linked");
    const EntityHandle gate = w.store.spawn(Position{1, 1, "map_ann"}, Owner{"ann"}, PortalLink{true});
    w.register_id(gate, "gate");
    EXPECT_EQ(error_of(world::portals::break_portal_link(w, "ann", "gate")), "Not a teleporter");
    // It has a destination but no tile of its own. An edge is identified by the tiles at both
    // ends, so the break is refused.
    const EntityHandle nowhere = w.store.spawn(Owner{"ann"}, PortalLink{true}, Teleporter{"map_bob", 1, 1, "x"});
    w.register_id(nowhere, "nowhere");
    EXPECT_EQ(error_of(world::portals::break_portal_link(w, "ann", "nowhere")), "Portal has no position");
    // The failed attempts above, one of them on bob's linked portal, must leave the edge in place.
    EXPECT_EQ(edges_between(ann, bob), 1u);
    WorldInternals::changed(w).clear();

    logging::Capture log;
    // bob breaks a link that ann offered. Either owner may do so, and the far end is reset without
    // its owner's consent.
    ASSERT_TRUE(world::portals::break_portal_link(w, "bob", id(w, bob)).ok());
    // Both ends return to the exact state in which the fixture spawns a portal, label included, so
    // they can take new offers.
    for (EntityHandle e : {ann, bob}) EXPECT_EQ(teleporter(w, e), (Teleporter{"", 0, 0, "Player Portal"}));
    EXPECT_TRUE(w.cartographer().portals.empty());
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{ann, bob}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[portal] Link broken: " + id(w, bob)}));
    EXPECT_TRUE(w.store.get<PortalLink>(ann)->is_open) << "the switches are left as they were";
}

TEST_F(PortalsTest, BreakWithNothingOnTheFarTileResetsOnlyTheOwnEnd) {
    // With ann's end closed the link gets no edge, so moving bob's portal below leaves none behind
    // on the old tile.
    ASSERT_TRUE(world::portals::set_portal_open(w, "ann", id(w, ann), false).ok());
    link_ann_bob();
    WorldInternals::edit<Position>(w, bob)->x = 15;  // the far end has moved off the tile ann leads to
    WorldInternals::changed(w).clear();
    // ann's Teleporter still points to (7, 8), where no portal stands now. The far end is found by
    // that tile, so bob's portal is not reached and keeps its destination on map_ann.
    ASSERT_TRUE(world::portals::break_portal_link(w, "ann", id(w, ann)).ok());
    EXPECT_EQ(teleporter(w, ann).to_area, "");
    EXPECT_EQ(teleporter(w, bob).to_area, "map_ann");
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{ann}));
}

TEST_F(PortalsTest, SetPortalOpenStoresTheFlagAndRederivesTheEdge) {
    EXPECT_EQ(error_of(world::portals::set_portal_open(w, "ann", "missing", false)), "Portal not found");
    EXPECT_EQ(error_of(world::portals::set_portal_open(w, "ann", id(w, bob), false)), "Not your portal");
    // Both ends are open here, so the link starts with its edge and closing bob's end has
    // something to remove.
    link_ann_bob();
    WorldInternals::changed(w).clear();
    {
        // The inner block limits the Capture to one operation, so each comparison sees a single
        // log line.
        logging::Capture log;
        ASSERT_TRUE(world::portals::set_portal_open(w, "bob", id(w, bob), false).ok());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"[portal] " + id(w, bob) + " is now closed"}));
    }
    EXPECT_FALSE(w.store.get<PortalLink>(bob)->is_open);
    // One closed end is enough to take the edge away, although ann's portal is still open.
    EXPECT_TRUE(w.cartographer().portals.empty());
    EXPECT_EQ(teleporter(w, bob).to_area, "map_ann") << "closing does not break the link";
    // Opening the other end, already open, changes nothing but is still marked and logged.
    WorldInternals::changed(w).clear();
    {
        logging::Capture log;
        ASSERT_TRUE(world::portals::set_portal_open(w, "ann", id(w, ann), true).ok());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"[portal] " + id(w, ann) + " is now open"}));
    }
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{ann}));
    // Re-deriving from ann's side must look at bob's flag as well. It is still closed, so opening
    // ann's end does not bring the edge back.
    EXPECT_TRUE(w.cartographer().portals.empty());
    ASSERT_TRUE(world::portals::set_portal_open(w, "bob", id(w, bob), true).ok());
    EXPECT_EQ(edges_between(ann, bob), 1u);
    // An unlinked portal only keeps the flag.
    const EntityHandle free_one = spawn_player_portal(w, "map_ann", 9, 9, "ann");
    ASSERT_TRUE(world::portals::set_portal_open(w, "ann", id(w, free_one), false).ok());
    EXPECT_FALSE(w.store.get<PortalLink>(free_one)->is_open);
    // The single edge is the one between ann and bob. The unlinked portal neither adds nor removes
    // one.
    EXPECT_EQ(w.cartographer().portals.size(), 1u);
}

// ---- The state table, end to end ----

TEST_F(PortalsTest, StateTableOfOnePair) {
    // The destination is tested first, so a linked portal reads as "Linked" whatever offers it may
    // hold. An outgoing offer is reported ahead of an incoming one. The components are read afresh
    // at each call.
    auto state = [&](EntityHandle e) {
        const PendingPortalOffers& o = offers(w, e);
        if (!teleporter(w, e).to_area.empty()) return std::string("Linked");
        if (o.outgoing) return std::string("Offering");
        if (!o.incoming.empty()) return std::string("Offered to");
        return std::string("Free");
    };
    const std::string A = id(w, ann), B = id(w, bob);
    // Each step continues from the state the previous one left, so the order of the rows matters.
    // Cancel and reject each follow a fresh offer, and close, open and break need the link made by
    // "ann accepts".
    struct Step {
        const char* what;
        // Held as a function so that the operation runs when the loop reaches its row and not
        // while the table is being built.
        std::function<Status<world::portals::Refusal>()> op;
        const char* ann_state;
        const char* bob_state;
        std::size_t edges;
    } steps[] = {
        {"offer", [&] { return world::portals::offer_portal_link(w, "ann", A, B); }, "Offering", "Offered to", 0},
        {"cancel", [&] { return world::portals::cancel_portal_offer(w, "ann", A); }, "Free", "Free", 0},
        {"offer again", [&] { return world::portals::offer_portal_link(w, "ann", A, B); }, "Offering", "Offered to", 0},
        {"reject", [&] { return world::portals::reject_portal_link(w, "bob", B, A); }, "Free", "Free", 0},
        {"bob offers", [&] { return world::portals::offer_portal_link(w, "bob", B, A); }, "Offered to", "Offering", 0},
        {"ann accepts", [&] { return world::portals::accept_portal_link(w, "ann", A, B); }, "Linked", "Linked", 1},
        {"close", [&] { return world::portals::set_portal_open(w, "ann", A, false); }, "Linked", "Linked", 0},
        {"open", [&] { return world::portals::set_portal_open(w, "ann", A, true); }, "Linked", "Linked", 1},
        {"break", [&] { return world::portals::break_portal_link(w, "ann", A); }, "Free", "Free", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // An ASSERT and not an EXPECT, because the following steps would mean nothing after a
        // failed one.
        ASSERT_TRUE(s.op().ok());
        EXPECT_EQ(state(ann), s.ann_state);
        EXPECT_EQ(state(bob), s.bob_state);
        // Closing takes the count from 1 to 0 while both states stay "Linked", and opening
        // restores it.
        EXPECT_EQ(w.cartographer().portals.size(), s.edges);
    }
}

// ---- Scrubbing ----

TEST_F(PortalsTest, ScrubDropsEveryOfferNamingThePortal) {
    const EntityHandle cy = spawn_player_portal(w, "map_cy", 1, 1, "cy");
    const EntityHandle dan = spawn_player_portal(w, "map_cy", 2, 1, "dan");
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "cy", id(w, cy), id(w, bob)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "bob", id(w, bob), id(w, dan)).ok());
    // Scrubbing must remove every matching entry and not stop at the first.
    WorldInternals::edit<PendingPortalOffers>(w, bob)->incoming.push_back(PortalOfferRef{id(w, ann), "ann"});  // twice
    WorldInternals::changed(w).clear();

    world::portals::scrub_portal_offers_globally(w, id(w, ann));
    EXPECT_EQ(offers(w, bob).incoming, (std::vector<PortalOfferRef>{{id(w, cy), "cy"}}));
    EXPECT_EQ(offers(w, bob).outgoing, (PortalOfferRef{id(w, dan), "dan"}));
    EXPECT_EQ(offers(w, ann).outgoing, (PortalOfferRef{id(w, bob), "bob"})) << "the portal's own offer is not its name";
    // Of the other portals only bob's names ann's, so it is the only one marked; cy's and dan's
    // records are unaffected.
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{bob}));

    WorldInternals::changed(w).clear();
    // The first call removed an incoming entry. This one covers the outgoing side, where bob's
    // offer to dan is the record that names the portal.
    world::portals::scrub_portal_offers_globally(w, id(w, dan));
    EXPECT_FALSE(offers(w, bob).outgoing);
    EXPECT_EQ(WorldInternals::changed(w), (EntitySet{bob}));
}

// ---- The portal list ----

TEST_F(PortalsTest, ListShowsEveryOtherPlayersPortalWithItsStatus) {
    const EntityHandle cy_free = spawn_player_portal(w, "map_cy", 1, 1, "cy");
    const EntityHandle cy_linked = spawn_player_portal(w, "map_cy", 2, 1, "cy");
    const EntityHandle cy_offers_me = spawn_player_portal(w, "map_cy", 3, 1, "cy");
    const EntityHandle ann_second = spawn_player_portal(w, "map_ann", 10, 10, "ann");
    // This pair is linked before the other offers are made, since accepting withdraws the
    // remaining offers of both portals involved.
    ASSERT_TRUE(world::portals::offer_portal_link(w, "cy", id(w, cy_linked), id(w, ann_second)).ok());
    ASSERT_TRUE(world::portals::accept_portal_link(w, "ann", id(w, ann_second), id(w, cy_linked)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "ann", id(w, ann), id(w, bob)).ok());
    ASSERT_TRUE(world::portals::offer_portal_link(w, "cy", id(w, cy_offers_me), id(w, ann)).ok());
    // Offers both ways between ann's portal and bob's: the incoming side wins.
    WorldInternals::edit<PendingPortalOffers>(w, bob)->outgoing = PortalOfferRef{id(w, ann), "ann"};
    WorldInternals::edit<PortalLink>(w, cy_free)->is_open = false;  // the open state plays no part
    // A row is identified by its portal id, so an entity without one cannot be listed.
    w.store.spawn(Position{4, 1, "map_cy"}, Owner{"cy"}, PortalLink{true}, Teleporter{});  // no id: left out

    // The status is seen from the viewer's side. bob's portal has an incoming offer from ann, so
    // it shows PendingIncomingFromMe; cy_offers_me has an outgoing offer to ann, so it shows
    // PendingOutgoingToMe. ann's own two portals are absent.
    const std::vector<PortalSummary> rows = world::portals::list_available_portals(w, "ann");
    const std::vector<PortalSummary> expected = {
        {id(w, bob), "bob", "map_bob", "Bob Rock", 7, 8, PortalStatus::PendingIncomingFromMe},
        {id(w, cy_free), "cy", "map_cy", "map_cy", 1, 1, PortalStatus::Free},
        {id(w, cy_linked), "cy", "map_cy", "map_cy", 2, 1, PortalStatus::Linked},
        {id(w, cy_offers_me), "cy", "map_cy", "map_cy", 3, 1, PortalStatus::PendingOutgoingToMe},
    };
    // Vectors are compared element by element, so the order of the rows is checked along with
    // their contents.
    EXPECT_EQ(rows, expected);

    // Without portals of one's own (or without a player name) only Free and Linked appear, and own
    // portals never do.
    for (const char* who : {"", "zed"}) {
        SCOPED_TRACE(who);
        const auto seen = world::portals::list_available_portals(w, who);
        // Two portals of ann, one of bob and three of cy make 6; the one without an id is not
        // counted.
        EXPECT_EQ(seen.size(), 6u);
        for (const PortalSummary& row : seen) {
            // Offers between other players stay hidden from this viewer: bob's portal, which has
            // an offer from ann, appears as Free here.
            EXPECT_TRUE(row.status == PortalStatus::Free || row.status == PortalStatus::Linked) << row.portal_id;
        }
    }
    const auto cys = world::portals::list_available_portals(w, "cy");
    // ann's two portals and bob's one remain once cy's own are left out.
    EXPECT_EQ(cys.size(), 3u);
    for (const PortalSummary& row : cys) EXPECT_NE(row.owner_player_id, "cy");
    EXPECT_TRUE(world::portals::list_available_portals(make_test_world(), "ann").empty());
}

}  // namespace

// The portal commands: each answers with the world's refusal text or, on success, nothing (the
// list with its rows); the requester's player id is the one its connection is bound to.

#include "base/metrics.hpp"
#include "common/world_internals.hpp"
#include "commands/save.hpp"
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bounded_queue.hpp"
#include "commands/commands.hpp"
#include "commands_fixture.hpp"
#include "components/place.hpp"
#include "log.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/portal_fixture.hpp"
#include "world/world_fixture.hpp"

namespace {

using namespace portal_test;
using Replies = std::vector<ServerMessage>;

// ann on connection 1, bob on connection 2, connection 3 never connected; one free portal each.
class PortalCommandsTest : public testing::Test {
protected:
    // Connection 3 gets an inbox but no player id, so it can send commands and receive replies
    // without being anybody.
    PortalCommandsTest() : world(make_test_world()) {
        for (std::uint64_t conn : {1, 2, 3}) {
            inbox.emplace(conn, register_client(cm, conn));
        }
        cm.players[1] = "ann";
        cm.players[2] = "bob";
        // The display names differ from the map ids, so that rows and labels show which of the two
        // they use.
        world.cartographer().create_map("map_ann", 20, 20).display_name = "Ann Isle";
        world.cartographer().create_map("map_bob", 20, 20).display_name = "Bob Rock";
        ann = spawn_player_portal(world, "map_ann", 3, 4, "ann");
        bob = spawn_player_portal(world, "map_bob", 7, 8, "bob");
        // The commands address portals by id string, while the checks on components go through the
        // handles.
        A = id(world, ann);
        B = id(world, bob);
    }

    // Drains only the sender's inbox; a message for another connection would stay there and turn
    // up in that connection's next run.
    Replies run(std::uint64_t conn, ClientMessage::Value message) {
        commands::process_message(conn, ClientMessage{std::move(message)}, world, cm, saves, metrics);
        return take_all(inbox.at(conn));
    }
    static Replies error(std::string text) { return {ServerMessage::Error{std::move(text)}}; }
    // Expects one reply with exactly these rows in this order. An empty list is still one reply,
    // unlike the silence of a successful command.
    static Replies list(std::vector<PortalSummary> rows) { return {ServerMessage::PortalList{std::move(rows)}}; }

    GameWorld world;
    ConnectionManager cm;
    base::metrics::MetricsState metrics;
    commands::SaveService saves{commands::no_save_folder()};
    // Holds the receiving end of each connection's queue under its connection number.
    std::map<std::uint64_t, OutboundReceiver> inbox;
    EntityHandle ann, bob;
    std::string A, B;
};

// Each request is refused, so no case changes the state for the next one and the whole table runs
// against the same two free portals.
TEST_F(PortalCommandsTest, LookUpsComeFirstThenOwnershipThenKind) {
    // Bob's pawn fails both the owner test and the kind test, and the answer names the owner,
    // which fixes their order. The tree has no owner and ann's pawn passes that test, so each
    // reaches a refusal of its own.
    const auto [tree, tree_id] = world.spawn_raw(Position{1, 1, "map_ann"});
    const auto [pawn, pawn_id] = world.spawn_raw(Position{1, 2, "map_ann"}, Owner{"ann"}, Pawn{});
    const auto [bobs_pawn, bobs_pawn_id] = world.spawn_raw(Position{1, 2, "map_bob"}, Owner{"bob"}, Pawn{});
    // All cases are sent by ann on connection 1, so a message with B in first place acts on a
    // portal that is not hers.
    struct Case {
        ClientMessage::Value message;
        const char* error;
    };
    // The same unknown id gives different texts depending on its position: accepting looks up the
    // requester's own portal first and the offering one second.
    const std::vector<Case> cases = {
        // Unknown ids.
        {ClientMessage::OfferPortalLink{"nope", B}, "Source portal not found"},
        {ClientMessage::OfferPortalLink{A, "nope"}, "Target portal not found"},
        {ClientMessage::CancelPortalOffer{"nope"}, "Portal not found"},
        {ClientMessage::AcceptPortalLink{"nope", B}, "My portal not found"},
        {ClientMessage::AcceptPortalLink{A, "nope"}, "Source portal not found"},
        {ClientMessage::RejectPortalLink{"nope", B}, "My portal not found"},
        {ClientMessage::BreakPortalLink{"nope"}, "Portal not found"},
        {ClientMessage::SetPortalOpen{"nope", true}, "Portal not found"},
        // Another player's entities, and things without an owner.
        {ClientMessage::OfferPortalLink{B, A}, "Not your portal"},
        {ClientMessage::OfferPortalLink{bobs_pawn_id, A}, "Not your portal"},
        {ClientMessage::OfferPortalLink{tree_id, A}, "Portal has no owner"},
        {ClientMessage::CancelPortalOffer{B}, "Not your portal"},
        {ClientMessage::AcceptPortalLink{B, A}, "Not your portal"},
        {ClientMessage::RejectPortalLink{B, A}, "Not your portal"},
        {ClientMessage::BreakPortalLink{B}, "Not your portal"},
        {ClientMessage::SetPortalOpen{tree_id, false}, "Portal has no owner"},
        {ClientMessage::SetPortalOpen{B, false}, "Not your portal"},
        // Own entities that are not portals, and portals of the wrong kind.
        {ClientMessage::OfferPortalLink{pawn_id, B}, "Not a player portal"},
        {ClientMessage::OfferPortalLink{A, tree_id}, "Target is not a player portal"},
        {ClientMessage::OfferPortalLink{A, A}, "Cannot link a portal to itself"},
        {ClientMessage::CancelPortalOffer{pawn_id}, "Not a player portal"},
        {ClientMessage::AcceptPortalLink{pawn_id, B}, "Not a player portal"},
        {ClientMessage::AcceptPortalLink{A, A}, "Cannot link a portal to itself"},
        {ClientMessage::RejectPortalLink{pawn_id, B}, "Not a player portal"},
        {ClientMessage::BreakPortalLink{pawn_id}, "Not a player portal"},
        {ClientMessage::SetPortalOpen{pawn_id, false}, "Not a player portal"},
        // Portals in the wrong state.
        {ClientMessage::CancelPortalOffer{A}, "No pending offer to cancel"},
        {ClientMessage::AcceptPortalLink{A, B}, "No matching incoming offer"},
        {ClientMessage::RejectPortalLink{A, B}, "No matching incoming offer"},
        {ClientMessage::BreakPortalLink{A}, "Portal is not linked"},
    };
    // The spawns are wiped from the set, so that anything found after the loop was marked by a
    // refused command.
    WorldInternals::changed(world).clear();
    for (const Case& c : cases) {
        // Names the failing row by its expected text, since every row fails at the same source
        // position.
        SCOPED_TRACE(c.error);
        // A new capture for each case, so a stray line is charged to the command that wrote it.
        logging::Capture log;
        EXPECT_EQ(run(1, c.message), error(c.error));
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_TRUE(WorldInternals::changed(world).empty());
    // Offers aimed at B and at A itself were refused without leaving a half-recorded offer.
    EXPECT_EQ(offers(world, ann), PendingPortalOffers{});
    EXPECT_TRUE(world.store.get<PortalLink>(ann)->is_open);
}

// Takes one pair of portals from free through offered, linked and closed back to free, with both
// players' lists checked along the way.
TEST_F(PortalCommandsTest, ATwoPlayerLinkSeenThroughTheCommands) {
    // The list leaves out the requester's own portal: ann sees B only, and bob will see A only.
    EXPECT_EQ(run(1, ClientMessage::ListAvailablePortals{}),
              list({{B, "bob", "map_bob", "Bob Rock", 7, 8, PortalStatus::Free}}));
    EXPECT_EQ(run(1, ClientMessage::OfferPortalLink{A, B}), Replies{});
    // The same offer has two names, one for each viewer: ann sees bob's portal as holding an
    // incoming offer from her, bob sees ann's as having an outgoing offer to him.
    EXPECT_EQ(run(1, ClientMessage::ListAvailablePortals{}),
              list({{B, "bob", "map_bob", "Bob Rock", 7, 8, PortalStatus::PendingIncomingFromMe}}));
    EXPECT_EQ(run(2, ClientMessage::ListAvailablePortals{}),
              list({{A, "ann", "map_ann", "Ann Isle", 3, 4, PortalStatus::PendingOutgoingToMe}}));
    // The accepting player names their own portal first and the offering one second, so the ids
    // are reversed from the offer.
    EXPECT_EQ(run(2, ClientMessage::AcceptPortalLink{B, A}), Replies{});
    EXPECT_EQ(run(2, ClientMessage::ListAvailablePortals{}),
              list({{A, "ann", "map_ann", "Ann Isle", 3, 4, PortalStatus::Linked}}));
    // The label uses the display name of the map at the other end, not its id.
    EXPECT_EQ(teleporter(world, ann).label, "Go to Bob Rock");
    // The linked pair takes a single entry in the cartographer, not one for each end.
    EXPECT_EQ(world.cartographer().portals.size(), 1u);

    // One side can close the connection alone: the entry disappears although ann's portal was left
    // untouched.
    EXPECT_EQ(run(2, ClientMessage::SetPortalOpen{B, false}), Replies{});
    EXPECT_TRUE(world.cartographer().portals.empty());
    // Breaking still succeeds after the closing, so a closed portal remains linked until one side
    // breaks the link.
    EXPECT_EQ(run(1, ClientMessage::BreakPortalLink{A}), Replies{});
    EXPECT_EQ(run(2, ClientMessage::ListAvailablePortals{}),
              list({{A, "ann", "map_ann", "Ann Isle", 3, 4, PortalStatus::Free}}));
    // Ann broke the link, and bob's end is reset as well: no destination area, coordinates 0 and
    // 0, and the default label.
    EXPECT_EQ(teleporter(world, bob), (Teleporter{"", 0, 0, "Player Portal"}));

    // Offer, then withdraw: bob rejects one, ann cancels the next.
    EXPECT_EQ(run(1, ClientMessage::OfferPortalLink{A, B}), Replies{});
    EXPECT_EQ(run(2, ClientMessage::RejectPortalLink{B, A}), Replies{});
    // Bob's rejection has to clear the offer on ann's side too.
    EXPECT_EQ(offers(world, ann), PendingPortalOffers{});
    // The same offer can be made again at once, so a rejection leaves nothing that blocks it.
    EXPECT_EQ(run(1, ClientMessage::OfferPortalLink{A, B}), Replies{});
    EXPECT_EQ(run(1, ClientMessage::CancelPortalOffer{A}), Replies{});
    // The reverse direction: ann withdraws, and the incoming offer recorded at bob's portal goes
    // away.
    EXPECT_EQ(offers(world, bob), PendingPortalOffers{});
}

// Looking is open to a connection without a player, while changing a portal fails at the owner
// test.
TEST_F(PortalCommandsTest, AConnectionThatHasNotConnectedActsWithTheEmptyPlayerId) {
    // No portal belongs to the empty id, so none is left out and both rows appear.
    EXPECT_EQ(run(3, ClientMessage::ListAvailablePortals{}),
              list({{A, "ann", "map_ann", "Ann Isle", 3, 4, PortalStatus::Free},
                    {B, "bob", "map_bob", "Bob Rock", 7, 8, PortalStatus::Free}}));
    EXPECT_EQ(run(3, ClientMessage::SetPortalOpen{A, false}), error("Not your portal"));
    EXPECT_EQ(run(3, ClientMessage::OfferPortalLink{A, B}), error("Not your portal"));
    // An empty list is still a reply.
    GameWorld empty = make_test_world();
    // Sent by hand because run() is tied to the fixture's world; the reply still goes through the
    // shared connection manager to inbox 3.
    commands::process_message(3, ClientMessage{ClientMessage::ListAvailablePortals{}}, empty, cm, saves, metrics);
    OutboundItem item;
    // Receiving an item proves that a message was sent, which an empty result alone would not
    // show.
    ASSERT_EQ(inbox.at(3).try_receive(item), RecvStatus::Item);
    EXPECT_EQ(std::get<ServerMessage>(item), ServerMessage{ServerMessage::PortalList{}});
}

}  // namespace

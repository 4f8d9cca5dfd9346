/*
 * Turns portal commands into calls on world::portals and sends back what the requester has to
 * hear. The acting player is taken from the frame, while the messages supply only portal ids and
 * the open flag. The list command replies with data; the commands that change a portal pass their
 * status to one helper, which looks a refusal up in a table of texts. No state is kept here
 * between commands.
 */
#include "commands/portals.hpp"

#include "world/core/game_world.hpp"
#include "world/portals.hpp"

#include <array>
#include <string>
#include <string_view>

namespace commands {

namespace {

// Pairs each refusal with the text sent to the client. Several differ only in which portal they
// speak of or in wording, such as SourceNotTeleporter and SourceIsNoTeleporter, so an entry has to
// be matched by its enumerator and not by its text.
constexpr auto kRefusals = std::to_array<OutcomeText<world::portals::Refusal>>({
        {world::portals::Refusal::NoOwner, "Portal has no owner"},
        {world::portals::Refusal::NotYours, "Not your portal"},
        {world::portals::Refusal::NotPlayerPortal, "Not a player portal"},
        {world::portals::Refusal::SourceNotTeleporter, "source is not a teleporter"},
        {world::portals::Refusal::SourceLinked, "source portal is already linked"},
        {world::portals::Refusal::MineNotTeleporter, "my is not a teleporter"},
        {world::portals::Refusal::MineLinked, "my portal is already linked"},
        {world::portals::Refusal::SourceNotFound, "Source portal not found"},
        {world::portals::Refusal::TargetNotFound, "Target portal not found"},
        {world::portals::Refusal::LinkToItself, "Cannot link a portal to itself"},
        {world::portals::Refusal::TargetNotPlayerPortal, "Target is not a player portal"},
        {world::portals::Refusal::TargetLinked, "Target portal is already linked"},
        {world::portals::Refusal::SourceKeepsNoOffers, "Source portal missing PendingPortalOffers"},
        {world::portals::Refusal::OfferPending, "Source portal already has a pending offer"},
        {world::portals::Refusal::NotFound, "Portal not found"},
        {world::portals::Refusal::NoOfferToCancel, "No pending offer to cancel"},
        {world::portals::Refusal::MineNotFound, "My portal not found"},
        {world::portals::Refusal::NoMatchingOffer, "No matching incoming offer"},
        {world::portals::Refusal::SourceIsNoTeleporter, "Source is not a teleporter"},
        {world::portals::Refusal::SourceTaken, "Source portal is no longer available"},
        {world::portals::Refusal::MineHasNoPosition, "My portal has no position"},
        {world::portals::Refusal::SourceHasNoPosition, "Source portal has no position"},
        {world::portals::Refusal::NotTeleporter, "Not a teleporter"},
        {world::portals::Refusal::NotLinked, "Portal is not linked"},
        {world::portals::Refusal::NoPosition, "Portal has no position"},
});
// Stops the build when a refusal is added to the enum without a row above, so the lookup at run
// time does not meet a missing text.
static_assert(covers_every_outcome(kRefusals), "a portal refusal without its text");

// The world does the checks and the work; a refusal goes back to the requester, a success says
// nothing (the changed portals reach their areas with the state update).
void answer(Frame& f, const Status<world::portals::Refusal>& result) {
    // The lookup yields a view, and the error call is given a string made from it.
    if (!result.ok()) f.error(std::string(portal_refusal_text(result.error())));
}

}  // namespace

std::string_view portal_refusal_text(world::portals::Refusal refusal) { return text_of(kRefusals, refusal); }

// Cannot be refused: whatever list comes back is sent as the reply, so it does not go through
// answer.
void handle(Frame& f, const ClientMessage::ListAvailablePortals&) {
    f.reply(ServerMessage::PortalList{world::portals::list_available_portals(f.world, f.player_id)});
}

void handle(Frame& f, const ClientMessage::OfferPortalLink& m) {
    answer(f, world::portals::offer_portal_link(f.world, f.player_id, m.from_portal_id, m.to_portal_id));
}

void handle(Frame& f, const ClientMessage::CancelPortalOffer& m) {
    answer(f, world::portals::cancel_portal_offer(f.world, f.player_id, m.from_portal_id));
}

// The requester's own portal goes first and the offering portal second. Both are passed as plain
// ids, so swapping them would still compile; RejectPortalLink keeps the same order.
void handle(Frame& f, const ClientMessage::AcceptPortalLink& m) {
    answer(f, world::portals::accept_portal_link(f.world, f.player_id, m.my_portal_id, m.from_portal_id));
}

void handle(Frame& f, const ClientMessage::RejectPortalLink& m) {
    answer(f, world::portals::reject_portal_link(f.world, f.player_id, m.my_portal_id, m.from_portal_id));
}

void handle(Frame& f, const ClientMessage::BreakPortalLink& m) {
    answer(f, world::portals::break_portal_link(f.world, f.player_id, m.portal_id));
}

// Opening and closing share this one command, with is_open giving the wanted state.
void handle(Frame& f, const ClientMessage::SetPortalOpen& m) {
    answer(f, world::portals::set_portal_open(f.world, f.player_id, m.portal_id, m.is_open));
}

}  // namespace commands

#include "commands/portals.hpp"

#include "world/game_world.hpp"
#include "world/portals.hpp"

#include <utility>

namespace commands {

namespace {

// The world does the checks and the work; a refusal goes back to the requester, a success says
// nothing (the changed portals reach their areas with the state update).
void answer(Frame& f, Status<> result) {
    if (!result.ok()) f.error(result.take_error());
}

}  // namespace

void handle(Frame& f, const ClientMessage::ListAvailablePortals&) {
    f.reply(ServerMessage::PortalList{portals::list_available_portals(f.world, f.player_id)});
}

void handle(Frame& f, const ClientMessage::OfferPortalLink& m) {
    answer(f, portals::offer_portal_link(f.world, f.player_id, m.from_portal_id, m.to_portal_id));
}

void handle(Frame& f, const ClientMessage::CancelPortalOffer& m) {
    answer(f, portals::cancel_portal_offer(f.world, f.player_id, m.from_portal_id));
}

void handle(Frame& f, const ClientMessage::AcceptPortalLink& m) {
    answer(f, portals::accept_portal_link(f.world, f.player_id, m.my_portal_id, m.from_portal_id));
}

void handle(Frame& f, const ClientMessage::RejectPortalLink& m) {
    answer(f, portals::reject_portal_link(f.world, f.player_id, m.my_portal_id, m.from_portal_id));
}

void handle(Frame& f, const ClientMessage::BreakPortalLink& m) {
    answer(f, portals::break_portal_link(f.world, f.player_id, m.portal_id));
}

void handle(Frame& f, const ClientMessage::SetPortalOpen& m) {
    answer(f, portals::set_portal_open(f.world, f.player_id, m.portal_id, m.is_open));
}

}  // namespace commands

#include "commands/portals.hpp"

#include "world/game_world.hpp"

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
    f.reply(ServerMessage::PortalList{f.world.list_available_portals(f.player_id)});
}

void handle(Frame& f, const ClientMessage::OfferPortalLink& m) {
    answer(f, f.world.offer_portal_link(f.player_id, m.from_portal_id, m.to_portal_id));
}

void handle(Frame& f, const ClientMessage::CancelPortalOffer& m) {
    answer(f, f.world.cancel_portal_offer(f.player_id, m.from_portal_id));
}

void handle(Frame& f, const ClientMessage::AcceptPortalLink& m) {
    answer(f, f.world.accept_portal_link(f.player_id, m.my_portal_id, m.from_portal_id));
}

void handle(Frame& f, const ClientMessage::RejectPortalLink& m) {
    answer(f, f.world.reject_portal_link(f.player_id, m.my_portal_id, m.from_portal_id));
}

void handle(Frame& f, const ClientMessage::BreakPortalLink& m) {
    answer(f, f.world.break_portal_link(f.player_id, m.portal_id));
}

void handle(Frame& f, const ClientMessage::SetPortalOpen& m) {
    answer(f, f.world.set_portal_open(f.player_id, m.portal_id, m.is_open));
}

}  // namespace commands

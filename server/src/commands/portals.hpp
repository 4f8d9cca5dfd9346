#pragma once
// Portal commands: the list of other players' portals, and offering, cancelling, accepting,
// rejecting, breaking, opening and closing portal links.

#include "commands/commands.hpp"
#include "world/portals.hpp"

#include <string_view>

namespace commands {

void handle(Frame& f, const ClientMessage::ListAvailablePortals& m);
void handle(Frame& f, const ClientMessage::OfferPortalLink& m);
void handle(Frame& f, const ClientMessage::CancelPortalOffer& m);
void handle(Frame& f, const ClientMessage::AcceptPortalLink& m);
void handle(Frame& f, const ClientMessage::RejectPortalLink& m);
void handle(Frame& f, const ClientMessage::BreakPortalLink& m);
void handle(Frame& f, const ClientMessage::SetPortalOpen& m);

// The text the requester reads when a portal operation refuses.
std::string_view portal_refusal_text(world::portals::Refusal refusal);

}  // namespace commands

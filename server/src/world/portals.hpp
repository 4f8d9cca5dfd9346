#pragma once
// Portals and teleporters: destination names, teleporter labels, reachability through portals, and
// the player portals' links, offers and open state.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>

#include "components/buildings.hpp"
#include "entity_handle.hpp"
#include "result.hpp"
#include "server_messages.hpp"
#include "world/core/fwd.hpp"

namespace world::portals {

// The map's display name without leading and trailing Unicode white space; when there is no map or
// that leaves nothing, the area id with every "map_" removed.
std::string map_destination_display_name(const GameWorld& world, std::string_view area);
// The label of a teleporter leading to `area`: "Go to {destination name}".
std::string go_to_label(const GameWorld& world, std::string_view area);
// go_to_label of the destination for a teleporter that leads somewhere, else its own label.
std::string teleporter_label_for(const GameWorld& world, const Teleporter& teleporter);
// The areas joined to `area` through portal edges, `area` itself included.
std::set<std::string, std::less<>> get_reachable_areas_from(const GameWorld& world, std::string_view area);
// Every positioned teleporter leading to `area` gets its label recomputed (teleporter_label_for);
// those whose label changes are marked changed.
void refresh_teleporter_labels_for_destination(GameWorld& world, std::string_view area);
// Gives the area's map the display name (nothing without a map) and brings the labels of the
// teleporters leading there in line with it.
void rename_map(GameWorld& world, std::string_view area, std::string_view display_name);

// Player portals. A portal is named by its entity id; the operations a client command triggers
// change nothing when they refuse, and say why (the texts are the portal commands').
enum class Refusal : std::uint8_t {
    NoOwner,
    NotYours,
    NotPlayerPortal,
    SourceNotTeleporter,   // of the offering end, named by require_owned_unlinked_portal
    SourceLinked,
    MineNotTeleporter,     // of the accepting end, named by require_owned_unlinked_portal
    MineLinked,
    SourceNotFound,
    TargetNotFound,
    LinkToItself,
    TargetNotPlayerPortal,
    TargetLinked,
    SourceKeepsNoOffers,
    OfferPending,
    NotFound,
    NoOfferToCancel,
    MineNotFound,
    NoMatchingOffer,
    SourceIsNoTeleporter,  // the offering end, seen from the accepting one
    SourceTaken,
    MineHasNoPosition,
    SourceHasNoPosition,
    NotTeleporter,
    NotLinked,
    NoPosition,
};
BOOST_DESCRIBE_ENUM(Refusal, NoOwner, NotYours, NotPlayerPortal, SourceNotTeleporter, SourceLinked, MineNotTeleporter,
                    MineLinked, SourceNotFound, TargetNotFound, LinkToItself, TargetNotPlayerPortal, TargetLinked,
                    SourceKeepsNoOffers, OfferPending, NotFound, NoOfferToCancel, MineNotFound, NoMatchingOffer,
                    SourceIsNoTeleporter, SourceTaken, MineHasNoPosition, SourceHasNoPosition, NotTeleporter,
                    NotLinked, NoPosition)

// Which end of a link is being made: the portal that offers, or the player's own that accepts.
enum class End : std::uint8_t { Source, Mine };

//
// Makes the map store's edge between a linked player portal and its destination match the open
// state: present exactly while the portal and the player portal on its destination tile (if any)
// are both open. Nothing happens to an entity without Teleporter, PortalLink or Position, or whose
// Teleporter leads nowhere. Teleporters and labels are not touched.
void apply_portal_edge(GameWorld& world, EntityHandle entity);
// The entity has an Owner, that owner is `player`, and it is a player portal (PortalLink).
Status<Refusal> require_owned_portal(const GameWorld& world, EntityHandle entity, std::string_view player);
// require_owned_portal, then a Teleporter that leads nowhere; `role` picks the refusals of those two
// checks.
Status<Refusal> require_owned_unlinked_portal(const GameWorld& world, EntityHandle entity, std::string_view player,
                                       End role);
// The first teleporter (query order) standing on the tile, player portal or not.
std::optional<EntityHandle> find_portal_entity_at(const GameWorld& world, std::string_view area, std::int32_t x,
                                                  std::int32_t y);
// Withdraws every offer the portal has made or received, on the other ends too (those are marked
// changed; the portal itself only as its own offers change).
void clear_all_portal_offers(GameWorld& world, EntityHandle entity, std::string_view portal_id);
// A row for every other player's portal, in query order (PortalSummary: server_messages.hpp).
std::vector<PortalSummary> list_available_portals(const GameWorld& world, std::string_view player);
Status<Refusal> offer_portal_link(GameWorld& world, std::string_view player, std::string_view from_portal_id,
                           std::string_view to_portal_id);
Status<Refusal> cancel_portal_offer(GameWorld& world, std::string_view player, std::string_view from_portal_id);
// Links the two portals to each other through the offer `from_portal_id` made to `my_portal_id`.
Status<Refusal> accept_portal_link(GameWorld& world, std::string_view player, std::string_view my_portal_id,
                            std::string_view from_portal_id);
Status<Refusal> reject_portal_link(GameWorld& world, std::string_view player, std::string_view my_portal_id,
                            std::string_view from_portal_id);
// Resets the entity's Teleporter to lead nowhere: no area, tile (0, 0), label "Player Portal"; marks
// it changed. Nothing happens without a Teleporter.
void unlink_teleporter(GameWorld& world, EntityHandle entity);
// Removes the edge and resets both ends to unlinked.
Status<Refusal> break_portal_link(GameWorld& world, std::string_view player, std::string_view portal_id);
// Stores the flag and re-derives the edge at both ends of a link.
Status<Refusal> set_portal_open(GameWorld& world, std::string_view player, std::string_view portal_id, bool is_open);
// Drops every offer naming the portal from every portal that holds one.
void scrub_portal_offers_globally(GameWorld& world, std::string_view portal_id);

}  // namespace world::portals

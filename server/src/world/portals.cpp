// Portals and teleporters: destination names, teleporter labels, reachability through portals, and
// the player portals' links, offers and open state.
//
// A linked pair lives on three things that every operation here keeps in step: the two Teleporters
// point at each other's tile, each label names the other end's map, and the map store holds one edge
// between the two tiles while both ends are open. An offer is recorded on both ends: the offering
// portal's `outgoing` and an entry in the target's `incoming`.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "components/place.hpp"
#include "components/things.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "text_escape.hpp"
#include "unicode.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/portals.hpp"
#include "world/area_walks.hpp"

namespace world::portals {

namespace {

// Every non-overlapping occurrence of `what`, left to right, removed.
std::string remove_all(std::string_view s, std::string_view what) {
    // Copies the stretch before each match and resumes the search just past it. With
    // "map_north_map_2" and "map_", the matches at 0 and 10 leave "north_" and the tail "2",
    // giving "north_2". `what` must not be empty, since `find` would then match at `i` without
    // moving on.
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (true) {
        const std::size_t at = s.find(what, i);
        if (at == std::string_view::npos) break;
        out.append(s.substr(i, at - i));
        i = at + what.size();
    }
    // The tail after the last match, or the whole text when there was none. `i` may equal the size
    // here, for which `substr` returns an empty view instead of throwing.
    out.append(s.substr(i));
    return out;
}

}  // namespace

// A known map's trimmed display name wins. An unknown map, or one whose name is blank, falls back
// to its id without the "map_" marker, so "map_harbor" shows as "harbor".
std::string map_destination_display_name(const GameWorld& world, std::string_view area) {
    if (const Carte* map = world.cartographer().get_map(area)) {
        const std::string_view trimmed = unicode::trim_white_space(map->display_name);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return remove_all(area, "map_");
}

// An empty `to_area` marks an unlinked teleporter, which keeps its stored label. For a linked one
// the stored label is ignored and built anew from the destination's present name.
std::string teleporter_label_for(const GameWorld& world, const Teleporter& teleporter) {
    if (teleporter.to_area.empty()) return teleporter.label;
    return go_to_label(world, teleporter.to_area);
}

std::string go_to_label(const GameWorld& world, std::string_view area) {
    return fmt::format("Go to {}", map_destination_display_name(world, area));
}

std::set<std::string, std::less<>> get_reachable_areas_from(const GameWorld& world, std::string_view area) {
    return world.cartographer().reachable_areas(area);
}

void refresh_teleporter_labels_for_destination(GameWorld& world, std::string_view area) {
    // The handles are gathered first and patched afterwards, so the store is not written to while
    // `each` is still walking it.
    std::vector<EntityHandle> leading_there;
    world.store.each<Position, Teleporter>([&](EntityHandle e, const Position&, const Teleporter& t) {
        if (t.to_area == area) leading_there.push_back(e);
    });
    for (EntityHandle e : leading_there) {
        world.patch<Teleporter>(e, [&](Teleporter& t) {
            std::string label = teleporter_label_for(world, t);
            // Returning false tells `patch` that this teleporter was left as it was, because its
            // label already matches.
            if (label == t.label) return false;
            t.label = std::move(label);
            return true;
        });
    }
}

void rename_map(GameWorld& world, std::string_view area, std::string_view display_name) {
    // The name must change before the refresh: the labels are built from the cartographer's
    // display name, and the other order would rebuild the old text.
    world.cartographer().set_display_name(area, display_name);
    refresh_teleporter_labels_for_destination(world, area);
}

namespace {

constexpr std::string_view kUnlinkedLabel = "Player Portal";

// The first entity of the query over Position and C (store order) standing on the tile.
template <class C>
std::optional<EntityHandle> first_on_tile(const GameWorld& world, std::string_view area, std::int32_t x,
                                          std::int32_t y) {
    std::optional<EntityHandle> found;
    // The callback cannot stop the walk, so `!found` is what keeps a later entity on the same tile
    // from replacing the first.
    world::area_walks::each_in_area<C>(world, area, [&](EntityHandle e, const Position& p, const C&) {
        if (!found && p.x == x && p.y == y) found = e;
    });
    return found;
}

// Offers are matched by portal id alone; the owner recorded in the offer plays no part.
bool names_portal(const PortalOfferRef& offer, std::string_view id) { return offer.portal_id == id; }

// Removes every incoming offer from portal `id`; the number removed.
std::size_t drop_incoming_from(PendingPortalOffers& offers, std::string_view id) {
    // The size difference gives the count, which lets `scrub_portal_offers_globally` tell whether
    // the list changed. Repeated entries from one portal all go together.
    const auto before = offers.incoming.size();
    std::erase_if(offers.incoming, [&](const PortalOfferRef& o) { return names_portal(o, id); });
    return before - offers.incoming.size();
}

// Clears the outgoing offer when it names portal `id`; true when it did.
bool drop_outgoing_to(PendingPortalOffers& offers, std::string_view id) {
    // An outgoing offer to some other portal is left standing, so callers may run this on a portal
    // without first checking where its offer points.
    if (!offers.outgoing || !names_portal(*offers.outgoing, id)) return false;
    offers.outgoing.reset();
    return true;
}

}  // namespace

// Brings the map store's edge in line with the open flags, for one linked end. It needs `to_area`
// to be set and does nothing for an unlinked portal, so code that breaks a link has to remove the
// edge itself while the destination is still known.
void apply_portal_edge(GameWorld& world, EntityHandle entity) {
    const Teleporter* t = world.store.get<Teleporter>(entity);
    const PortalLink* link = world.store.get<PortalLink>(entity);
    const Position* pos = world.store.get<Position>(entity);
    if (!t || !link || !pos || t->to_area.empty()) return;
    bool open = link->is_open;
    // A destination without a player portal on it leaves the decision to this end alone.
    if (auto partner = first_on_tile<PortalLink>(world, t->to_area, t->to_x, t->to_y)) {
        // The lookup matched on PortalLink, so the partner surely has one and the pointer can be
        // read directly. If this end is open and the partner closed, `open` becomes false and an
        // existing edge is taken away.
        open = open && world.store.get<PortalLink>(*partner)->is_open;
    }
    const TilePos here{pos->x, pos->y};
    const TilePos there{t->to_x, t->to_y};
    // Only a difference between the wanted and the present state leads to a write, so calling this
    // again for the same end changes nothing.
    const bool exists = world.cartographer().has_portal_link(pos->area, here, t->to_area, there);
    if (open && !exists) {
        world.cartographer().add_portal(pos->area, here, t->to_area, there);
    } else if (!open && exists) {
        world.cartographer().remove_portal_link(pos->area, here, t->to_area, there);
    }
}

// The order of the checks decides the answer: someone else's entity is refused as NotYours before
// it is known whether it is a player portal at all.
Status<Refusal> require_owned_portal(const GameWorld& world, EntityHandle entity, std::string_view player) {
    const Owner* owner = world.store.get<Owner>(entity);
    if (!owner) return Err{Refusal::NoOwner};
    if (owner->id != player) return Err{Refusal::NotYours};
    if (!world.store.has<PortalLink>(entity)) return Err{Refusal::NotPlayerPortal};
    return Unit{};
}

Status<Refusal> require_owned_unlinked_portal(const GameWorld& world, EntityHandle entity, std::string_view player,
                                       End role) {
    if (auto owned = require_owned_portal(world, entity, player); !owned.ok()) return owned;
    const Teleporter* t = world.store.get<Teleporter>(entity);
    // `role` changes only the wording of the refusal, not the checks. A linked portal is refused
    // as SourceLinked when making an offer and as MineLinked when accepting one.
    const bool source = role == End::Source;
    if (!t) return Err{source ? Refusal::SourceNotTeleporter : Refusal::MineNotTeleporter};
    if (!t->to_area.empty()) return Err{source ? Refusal::SourceLinked : Refusal::MineLinked};
    return Unit{};
}

std::optional<EntityHandle> find_portal_entity_at(const GameWorld& world, std::string_view area, std::int32_t x,
                                                  std::int32_t y) {
    // Matches anything with a Teleporter, whereas the partner lookup in `apply_portal_edge` asks
    // for a PortalLink.
    return first_on_tile<Teleporter>(world, area, x, y);
}

// Clears the offers of one portal from both sides. If A has offered to B and C has offered to A,
// clearing A removes A's entry from B's incoming list, resets C's outgoing offer and then empties
// A's own record. Ids that no longer lead to an entity are skipped.
void clear_all_portal_offers(GameWorld& world, EntityHandle entity, std::string_view portal_id) {
    const PendingPortalOffers* offers = world.store.get<PendingPortalOffers>(entity);
    if (!offers) return;
    // Both are copied before the first patch, because `offers` points into the store and the
    // patches below edit components of this same type, possibly this very one.
    const std::vector<PortalOfferRef> incoming = offers->incoming;
    const std::optional<PortalOfferRef> outgoing = offers->outgoing;
    if (outgoing) {
        if (auto target = world.entity_by_id(outgoing->portal_id)) {
            // Sent whether or not it keeps offers of its own.
            if (!world.patch<PendingPortalOffers>(
                    *target, [&](PendingPortalOffers& theirs) { drop_incoming_from(theirs, portal_id); })) {
                world.resend(*target);
            }
        }
    }
    for (const PortalOfferRef& offer : incoming) {
        if (auto source = world.entity_by_id(offer.portal_id)) {
            if (!world.patch<PendingPortalOffers>(
                    *source, [&](PendingPortalOffers& theirs) { drop_outgoing_to(theirs, portal_id); })) {
                world.resend(*source);
            }
        }
    }
    // Looked up again: the entity's own offers may have been among those just edited.
    world.patch<PendingPortalOffers>(entity, [](PendingPortalOffers& own) {
        own.incoming.clear();
        own.outgoing.reset();
    });
}

std::vector<PortalSummary> list_available_portals(const GameWorld& world, std::string_view player) {
    // Views into the world's own id strings rather than copies; they need to last only for this
    // call, which does not change the world.
    std::vector<std::string_view> mine;
    world.store.each<PortalLink, Owner, Position>(
        [&](EntityHandle e, const PortalLink&, const Owner& o, const Position&) {
            if (o.id != player) return;
            if (const std::string* id = world.id_of(e)) mine.push_back(*id);
        });
    // True when the other side of the offer is one of the player's portals, gathered in the first
    // walk. That walk must therefore be complete before the second one starts.
    auto is_mine = [&](const PortalOfferRef& offer) {
        return std::find(mine.begin(), mine.end(), offer.portal_id) != mine.end();
    };
    std::vector<PortalSummary> rows;
    world.store.each<Position, PortalLink, Teleporter, Owner>(
        [&](EntityHandle e, const Position& pos, const PortalLink&, const Teleporter& t, const Owner& o) {
            if (o.id == player) return;
            const std::string* id = world.id_of(e);
            if (!id) return;
            // The first matching case wins. A linked portal shows as Linked whatever offers it
            // holds, and when two portals have offered to each other the row reads
            // PendingIncomingFromMe.
            PortalStatus status = PortalStatus::Free;
            const PendingPortalOffers* offers = world.store.get<PendingPortalOffers>(e);
            if (!t.to_area.empty()) {
                status = PortalStatus::Linked;
            } else if (offers && std::any_of(offers->incoming.begin(), offers->incoming.end(), is_mine)) {
                status = PortalStatus::PendingIncomingFromMe;
            } else if (offers && offers->outgoing && is_mine(*offers->outgoing)) {
                status = PortalStatus::PendingOutgoingToMe;
            }
            rows.push_back(PortalSummary{*id, o.id, pos.area, map_destination_display_name(world, pos.area), pos.x,
                                         pos.y, status});
        });
    return rows;
}

Status<Refusal> offer_portal_link(GameWorld& world, std::string_view player, std::string_view from_portal_id,
                           std::string_view to_portal_id) {
    // Every refusal comes before the first write, so a refused offer leaves both portals as they
    // were.
    const auto source = world.entity_by_id(from_portal_id);
    if (!source) return Err{Refusal::SourceNotFound};
    const auto target = world.entity_by_id(to_portal_id);
    if (!target) return Err{Refusal::TargetNotFound};
    if (auto ok = require_owned_unlinked_portal(world, *source, player, End::Source); !ok.ok()) return ok;
    // An offer to itself would end in a portal leading onto its own tile.
    if (*source == *target) return Err{Refusal::LinkToItself};
    if (!world.store.has<PortalLink>(*target)) return Err{Refusal::TargetNotPlayerPortal};
    const Teleporter* target_tp = world.store.get<Teleporter>(*target);
    // A target without a Teleporter is refused with the same answer as one that already leads
    // somewhere.
    if (!target_tp || !target_tp->to_area.empty()) return Err{Refusal::TargetLinked};
    const PendingPortalOffers* offers = world.store.get<PendingPortalOffers>(*source);
    if (!offers) return Err{Refusal::SourceKeepsNoOffers};
    // A portal holds one outgoing offer at a time. Overwriting it would leave the earlier target
    // with an incoming entry that nothing on this side names, so the old offer has to be cancelled
    // first.
    if (offers->outgoing) return Err{Refusal::OfferPending};

    const Owner* target_owner = world.store.get<Owner>(*target);
    // A target without an Owner is recorded with an empty owner id, and the offer still goes
    // ahead.
    const PortalOfferRef outgoing{std::string(to_portal_id), target_owner ? target_owner->id : std::string()};
    world.patch<PendingPortalOffers>(*source, [&](PendingPortalOffers& own) { own.outgoing = outgoing; });
    // A target that keeps no offers is sent all the same: the offer to it counts.
    if (!world.patch<PendingPortalOffers>(*target, [&](PendingPortalOffers& theirs) {
            theirs.incoming.push_back(PortalOfferRef{std::string(from_portal_id), std::string(player)});
        })) {
        world.resend(*target);
    }
    logging::log("[portal] Offer: {} -> {}", escape_control(from_portal_id), escape_control(to_portal_id));
    return Unit{};
}

Status<Refusal> cancel_portal_offer(GameWorld& world, std::string_view player, std::string_view from_portal_id) {
    const auto source = world.entity_by_id(from_portal_id);
    if (!source) return Err{Refusal::NotFound};
    if (auto ok = require_owned_portal(world, *source, player); !ok.ok()) return ok;
    const PendingPortalOffers* offers = world.store.get<PendingPortalOffers>(*source);
    if (!offers) return Err{Refusal::NotPlayerPortal};
    if (!offers->outgoing) return Err{Refusal::NoOfferToCancel};

    // A copy, because the reset on the next line destroys the string inside the offer, and the id
    // is still needed to find the target.
    const std::string target_id = offers->outgoing->portal_id;
    world.patch<PendingPortalOffers>(*source, [](PendingPortalOffers& own) { own.outgoing.reset(); });
    // The target may no longer exist. The cancellation still succeeds, as this end has already
    // been cleared.
    if (auto target = world.entity_by_id(target_id)) {
        if (!world.patch<PendingPortalOffers>(
                *target, [&](PendingPortalOffers& theirs) { drop_incoming_from(theirs, from_portal_id); })) {
            world.resend(*target);
        }
    }
    logging::log("[portal] Offer cancelled: {}", escape_control(from_portal_id));
    return Unit{};
}

Status<Refusal> accept_portal_link(GameWorld& world, std::string_view player, std::string_view my_portal_id,
                            std::string_view from_portal_id) {
    const auto mine = world.entity_by_id(my_portal_id);
    if (!mine) return Err{Refusal::MineNotFound};
    const auto source = world.entity_by_id(from_portal_id);
    if (!source) return Err{Refusal::SourceNotFound};
    if (auto ok = require_owned_unlinked_portal(world, *mine, player, End::Mine); !ok.ok()) return ok;
    if (*mine == *source) return Err{Refusal::LinkToItself};
    const PendingPortalOffers* offers = world.store.get<PendingPortalOffers>(*mine);
    if (!offers) return Err{Refusal::NotPlayerPortal};
    // The player can accept only an offer that is recorded on their own portal; naming any other
    // portal as the source is refused.
    if (std::none_of(offers->incoming.begin(), offers->incoming.end(),
                     [&](const PortalOfferRef& o) { return names_portal(o, from_portal_id); })) {
        return Err{Refusal::NoMatchingOffer};
    }
    const Teleporter* source_tp = world.store.get<Teleporter>(*source);
    if (!source_tp) return Err{Refusal::SourceIsNoTeleporter};
    // The recorded offer does not by itself show that the source is still free, so its link is
    // checked again before it is overwritten.
    if (!source_tp->to_area.empty()) return Err{Refusal::SourceTaken};
    const Position* my_pos = world.store.get<Position>(*mine);
    if (!my_pos) return Err{Refusal::MineHasNoPosition};
    const Position* source_pos = world.store.get<Position>(*source);
    if (!source_pos) return Err{Refusal::SourceHasNoPosition};

    const Position here = *my_pos;
    const Position there = *source_pos;
    // Each end receives the other's tile. With mine at (3, 4) on map_a and the source at (7, 8) on
    // map_b, mine leads to map_b (7, 8) and the source to map_a (3, 4). Both must be written
    // before `apply_portal_edge`, which skips an end with no destination.
    world.insert(*mine, Teleporter{there.area, there.x, there.y, go_to_label(world, there.area)});
    world.insert(*source, Teleporter{here.area, here.x, here.y, go_to_label(world, here.area)});
    // This also withdraws offers involving third portals: one that had offered to either end gets
    // its outgoing offer reset and can offer elsewhere.
    clear_all_portal_offers(world, *mine, my_portal_id);
    clear_all_portal_offers(world, *source, from_portal_id);
    // One call is enough for the pair, since it weighs both open flags. If either end is closed no
    // edge is added now, and `set_portal_open` adds it once both are open.
    apply_portal_edge(world, *mine);
    logging::log("[portal] Link established: {} <-> {}", escape_control(my_portal_id),
                 escape_control(from_portal_id));
    return Unit{};
}

Status<Refusal> reject_portal_link(GameWorld& world, std::string_view player, std::string_view my_portal_id,
                            std::string_view from_portal_id) {
    const auto mine = world.entity_by_id(my_portal_id);
    if (!mine) return Err{Refusal::MineNotFound};
    if (auto ok = require_owned_portal(world, *mine, player); !ok.ok()) return ok;
    const PendingPortalOffers* offers = world.store.get<PendingPortalOffers>(*mine);
    if (!offers) return Err{Refusal::NotPlayerPortal};
    if (std::none_of(offers->incoming.begin(), offers->incoming.end(),
                     [&](const PortalOfferRef& o) { return names_portal(o, from_portal_id); })) {
        return Err{Refusal::NoMatchingOffer};
    }
    // Only the offers from this one portal are dropped; those from others stay open for an answer.
    world.patch<PendingPortalOffers>(*mine, [&](PendingPortalOffers& own) { drop_incoming_from(own, from_portal_id); });
    // The source may be gone, or its outgoing offer may name another portal by now. Neither stops
    // the rejection, and an offer to another portal is left alone.
    if (auto source = world.entity_by_id(from_portal_id)) {
        if (!world.patch<PendingPortalOffers>(
                *source, [&](PendingPortalOffers& theirs) { drop_outgoing_to(theirs, my_portal_id); })) {
            world.resend(*source);
        }
    }
    logging::log("[portal] Offer rejected: {} rejected offer from {}", escape_control(my_portal_id),
                 escape_control(from_portal_id));
    return Unit{};
}

void unlink_teleporter(GameWorld& world, EntityHandle entity) {
    // Resets one end only and leaves the map store's edge alone. The far end and the edge are the
    // caller's to handle, as `break_portal_link` does.
    world.patch<Teleporter>(entity, [](Teleporter& t) {
        t.to_area.clear();
        t.to_x = 0;
        t.to_y = 0;
        t.label = std::string(kUnlinkedLabel);
    });
}

Status<Refusal> break_portal_link(GameWorld& world, std::string_view player, std::string_view portal_id) {
    const auto portal = world.entity_by_id(portal_id);
    if (!portal) return Err{Refusal::NotFound};
    if (auto ok = require_owned_portal(world, *portal, player); !ok.ok()) return ok;
    const Teleporter* t = world.store.get<Teleporter>(*portal);
    if (!t) return Err{Refusal::NotTeleporter};
    if (t->to_area.empty()) return Err{Refusal::NotLinked};
    const Position* pos = world.store.get<Position>(*portal);
    if (!pos) return Err{Refusal::NoPosition};

    // The destination is copied because `unlink_teleporter` clears it in the component `t` points
    // to, and it is needed afterwards to find the far end.
    const std::string to_area = t->to_area;
    const TilePos there{t->to_x, t->to_y};
    // The edge goes first, while both tiles are at hand; once the ends are unlinked,
    // `apply_portal_edge` would return early and never remove it.
    world.cartographer().remove_portal_link(pos->area, TilePos{pos->x, pos->y}, to_area, there);
    unlink_teleporter(world, *portal);
    if (auto far = find_portal_entity_at(world, to_area, there.first, there.second)) unlink_teleporter(world, *far);
    logging::log("[portal] Link broken: {}", escape_control(portal_id));
    return Unit{};
}

Status<Refusal> set_portal_open(GameWorld& world, std::string_view player, std::string_view portal_id, bool is_open) {
    const auto portal = world.entity_by_id(portal_id);
    if (!portal) return Err{Refusal::NotFound};
    if (auto ok = require_owned_portal(world, *portal, player); !ok.ok()) return ok;

    // The flag is set before the edge is worked out, as `apply_portal_edge` reads it back from the
    // store. On an unlinked portal only the flag changes, and it takes effect when a link is
    // accepted.
    world.patch<PortalLink>(*portal, [&](PortalLink& link) { link.is_open = is_open; });
    apply_portal_edge(world, *portal);
    if (const Teleporter* t = world.store.get<Teleporter>(*portal); t && !t->to_area.empty()) {
        // The far end is settled by the same rule. Opening this end while the far portal is closed
        // adds no edge; opening the far one later does.
        if (auto far = find_portal_entity_at(world, t->to_area, t->to_x, t->to_y)) apply_portal_edge(world, *far);
    }
    logging::log("[portal] {} is now {}", escape_control(portal_id), is_open ? "open" : "closed");
    return Unit{};
}

void scrub_portal_offers_globally(GameWorld& world, std::string_view portal_id) {
    // Every holder of offers is visited instead of following the portal's own lists, so this works
    // even if that portal has no record of its offers left.
    const std::vector<EntityHandle> holders = world.store.query<PendingPortalOffers>();
    for (EntityHandle e : holders) {
        world.patch<PendingPortalOffers>(e, [&](PendingPortalOffers& offers) {
            // The two removals are stored before being combined. Written directly as `a || b`, a
            // cleared outgoing offer would skip the second call and leave the incoming entries in
            // place.
            const bool cleared = drop_outgoing_to(offers, portal_id);
            const bool shortened = drop_incoming_from(offers, portal_id) > 0;
            return cleared || shortened;
        });
    }
}

}  // namespace world::portals

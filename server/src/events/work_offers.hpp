#pragma once
// The rules shared by the work-offer handlers: the designation offers (harvest, chop, mine, haul)
// differ only in the kind of designation and the offer; the construction and planting offers only in
// the components of the site and the job data they carry.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "events/events.hpp"
#include "world/area_walks.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::work_offers {

// The offer when some entity in the pawn's reachable areas is designated `kind` for the pawn's owner
// and not reserved. The pawn must have eyes (any range: its owner's designations are known wherever
// they lie) and a position. Appends at most one offer.
void offer_designated(GameWorld& world, EntityHandle pawn, Payload payload, DesignationKind kind,
                      std::string_view skill, std::uint32_t priority, JobType job_type);

// The rows still to deliver: those whose count is not 0, in their order.
std::vector<ItemCountPair> outstanding_needs(const std::vector<ItemCountPair>& needed);

// Whether a target with this Owner (or none) may be offered to a pawn of `pawn_owner`: an unowned one
// to anybody, an owned one to its owner's pawns.
bool owner_matches(const Owner* target_owner, std::string_view pawn_owner);

// The first site in query order with `Position`, `Progress` and `Work` that lies in a reachable area,
// matches the pawn's owner, is neither reserved, suspended nor queued for removal and still needs
// work: offered with `Data` {site, its outstanding needs}. Sight plays no part.
template <class Progress, class Work, class Data>
void offer_site(GameWorld& world, EntityHandle pawn, Payload payload, std::string_view skill, std::uint32_t priority,
                JobType job_type) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    // A world without such sites (most of the time, for most kinds) has nothing to walk.
    if (world.store.count<Progress>() == 0 || world.store.count<Work>() == 0) return;
    const Position* at = world.store.get<Position>(pawn);
    if (!at) return;
    const Owner* pawn_owner = world.store.get<Owner>(pawn);
    const std::string_view owner = pawn_owner ? std::string_view(pawn_owner->id) : std::string_view();
    const std::optional<EntityHandle> site = world.cartographer().with_reachable_areas(at->area, [&](const auto& areas) {
        return world::area_walks::first_in_areas<Progress, Work>(
            world, areas, [&](EntityHandle e, const Position&, const Progress& progress, const Work& work) {
                if (!owner_matches(world.store.get<Owner>(e), owner)) return false;
                if (world.store.has<Reserved>(e) || world.store.has<SuspendedWorkOrder>(e)) return false;
                // A site cancelled this tick waits in its area for the broadcast: a job on it would
                // outlive it.
                if (world.is_pending_despawn(e)) return false;
                // Done work stops the offer; a value that is not a number does not.
                return !(progress.work_done >= work.work_required);
            });
    });
    if (!site) return;
    data->offers.push_back(
        IdleOffer{Data{*site, outstanding_needs(world.store.get<Progress>(*site)->needed)}, skill, priority, job_type});
}

}  // namespace events::work_offers

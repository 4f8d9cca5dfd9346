#pragma once
// Things designated for harvesting, chopping, mining or hauling become offers of that work for the
// pawns of the designating owner. The four differ only in one row of the table below; each row is one
// handler, registered in the table's order. An offer names no target: the job searches for the
// nearest one itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "components/designation.hpp"
#include "components/jobs.hpp"
#include "events/events.hpp"
#include "events/skills.hpp"

namespace events::designation_offers {

struct DesignationOffer {
    DesignationKind kind;
    // The kind of work whose preference scales the priority; also the handler's label.
    std::string_view skill;
    std::uint32_t priority = 0;
    JobType job_type;
};

inline constexpr std::array<DesignationOffer, 4> kOffers{{
    {DesignationKind::Harvest, skills::kHarvest, 5, JobType::Harvest},
    {DesignationKind::Chop, skills::kChop, 5, JobType::Chop},
    {DesignationKind::Mine, skills::kMine, 5, JobType::Mine},
    {DesignationKind::Haul, skills::kHaul, 3, JobType::Haul},
}};

// One offer of the row's work when an unreserved entity in the pawn's reachable areas carries the row's
// designation of the pawn's owner and the pawn has eyes and a position.
void offer(GameWorld& world, EntityHandle entity, Payload payload, const DesignationOffer& row);

// The handler of the row of kOffers whose kind is `Kind`.
template <DesignationKind Kind>
void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    // An index, not a pointer: a pointer into the table is no constant where the sanitizers instrument
    // pointer comparisons.
    static constexpr std::size_t index = [] {
        for (std::size_t i = 0; i < kOffers.size(); ++i) {
            if (kOffers[i].kind == Kind) return i;
        }
        return kOffers.size();
    }();
    static_assert(index < kOffers.size(), "every designation kind offered here has a row in kOffers");
    offer(world, entity, payload, kOffers[index]);
}

// Appends one "get_job_offers" handler per row, in the table's order, each labelled with its skill
// ("Harvest", "Chop", "Mine", "Haul").
void register_handlers(Events& events);

}  // namespace events::designation_offers

#include "events/work_offers.hpp"

#include "components/designation.hpp"
#include "components/jobs.hpp"
#include "jobs/searches.hpp"
#include "jobs/step_rules.hpp"
#include "world/event_payloads.hpp"

namespace events::work_offers {

void offer_designated(GameWorld& world, EntityHandle pawn, Payload payload, DesignationKind kind,
                      std::string_view skill, std::uint32_t priority, JobType job_type) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    const SenseCaps caps = jobs::sense_caps(world, pawn);
    if (!caps.has_eyes) return;
    // Designations of the pawn's owner are known wherever they lie, so the sight radius never hides
    // one; the job's own search decides whether there is any.
    // any_designated for each kind, walked once for all of them.
    if (!data->designated_kinds) data->designated_kinds = jobs::designated_kinds_present(world, pawn);
    if (!(*data->designated_kinds & jobs::designation_bit(kind))) return;
    data->offers.push_back(IdleOffer{job_data::None{}, skill, priority, job_type});
}

std::vector<ItemCountPair> outstanding_needs(const std::vector<ItemCountPair>& needed) {
    std::vector<ItemCountPair> out;
    for (const ItemCountPair& row : needed) {
        if (row.second != 0) out.push_back(row);
    }
    return out;
}

bool owner_matches(const Owner* target_owner, std::string_view pawn_owner) {
    return !target_owner || target_owner->id == pawn_owner;
}

}  // namespace events::work_offers

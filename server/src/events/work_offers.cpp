#include "events/work_offers.hpp"

namespace events::work_offers {

void offer_designated(GameWorld& world, EntityHandle pawn, Payload payload, DesignationKind kind,
                      std::string_view skill, std::uint32_t priority, JobType job_type) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    SenseCaps caps;
    world.emit(Event::GatherSenseCaps, pawn, caps);
    if (!caps.has_eyes) return;
    const std::optional<std::string> area = world.get_area_for_entity(pawn);
    if (!area) return;
    const std::string owner = jobs::owner_id_of(world, pawn).value_or(std::string());
    for (const std::string& reachable : world.get_reachable_areas_from(*area)) {
        auto entities = world.entities_by_area.find(std::string_view(reachable));
        if (entities == world.entities_by_area.end()) continue;
        for (EntityHandle candidate : entities->second) {
            if (candidate == pawn || !world.has<Position>(candidate) || world.has<Reserved>(candidate)) continue;
            const Designated* d = world.get<Designated>(candidate);
            if (!d || d->kind != kind || d->owner_id != owner) continue;
            data->offers.push_back(IdleOffer{job_data::None{}, skill, priority, job_type});
            return;
        }
    }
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

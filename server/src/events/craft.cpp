#include "events/craft.hpp"

#include <optional>
#include <string>

#include "events/skills.hpp"
#include "world/game_world.hpp"

namespace events::craft {

namespace {
constexpr std::uint32_t kCraftPriority = 4;
}

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    const std::optional<std::string> area = world.get_area_for_entity(entity);
    if (!area) return;
    const auto reachable = world.get_reachable_areas_from(*area);
    std::optional<job_data::CraftJob> chosen;
    world.each<Position, Workshop>([&](EntityHandle workshop, const Position& pos, const Workshop&) {
        if (chosen || !reachable.contains(pos.area)) return;
        if (world.has<Reserved>(workshop) || world.has<SuspendedWorkOrder>(workshop)) return;
        const WorkshopState* state = world.get<WorkshopState>(workshop);
        if (!state || state->queue.empty()) return;
        chosen = job_data::CraftJob{workshop, state->queue.front()};
    });
    if (!chosen) return;
    data->offers.push_back(IdleOffer{std::move(*chosen), skills::kCraft, kCraftPriority, JobType::Craft});
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Craft", &on_get_job_offers); }

}  // namespace events::craft

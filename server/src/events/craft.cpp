#include "events/craft.hpp"

#include <optional>
#include <string>

#include "events/skills.hpp"
#include "world/area_walks.hpp"
#include "world/game_world.hpp"
#include "world/portals.hpp"

namespace events::craft {

namespace {
constexpr std::uint32_t kCraftPriority = 4;
}

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    const std::optional<std::string> area = world.get_area_for_entity(entity);
    if (!area) return;
    const auto reachable = portals::get_reachable_areas_from(world, *area);
    const std::optional<EntityHandle> workshop =
        area_walks::first_in_areas<Workshop>(world, reachable, [&](EntityHandle e, const Position&, const Workshop&) {
            if (world.has<Reserved>(e) || world.has<SuspendedWorkOrder>(e)) return false;
            const WorkshopState* state = world.get<WorkshopState>(e);
            return state && !state->queue.empty();
        });
    if (!workshop) return;
    data->offers.push_back(IdleOffer{job_data::CraftJob{*workshop, world.get<WorkshopState>(*workshop)->queue.front()},
                                     skills::kCraft, kCraftPriority, JobType::Craft});
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Craft", &on_get_job_offers); }

}  // namespace events::craft

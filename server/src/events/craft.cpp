/*
 * Turns a pawn's job-offer query into at most one Craft offer. The handler rules out the cheap
 * cases first, then walks the areas reachable from the pawn until a workshop passes its filter,
 * and offers that workshop with the front recipe of its queue.
 */
#include "events/craft.hpp"

#include <optional>

#include "components/buildings.hpp"
#include "components/jobs.hpp"
#include "components/place.hpp"
#include "events/skills.hpp"
#include "world/area_walks.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::craft {

namespace {
constexpr std::uint32_t kCraftPriority = 4;
}

void on_get_job_offers(GameWorld& world, EntityHandle entity, Payload payload) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    // A world without workshops (most of them, most of the time) has nothing to walk.
    if (world.store.count<Workshop>() == 0) return;
    const Position* at = world.store.get<Position>(entity);
    if (!at) return;
    // A workshop without WorkshopState counts as having no work, just like one with an empty
    // queue.
    const auto open_workshop = [&](EntityHandle e, const Position&, const Workshop&) {
        if (world.store.has<Reserved>(e) || world.store.has<SuspendedWorkOrder>(e)) return false;
        const WorkshopState* state = world.store.get<WorkshopState>(e);
        return state && !state->queue.empty();
    };
    const std::optional<EntityHandle> workshop = world.cartographer().with_reachable_areas(
        at->area, [&](const auto& areas) { return world::area_walks::first_in_areas<Workshop>(world, areas, open_workshop); });
    if (!workshop) return;
    // Dereferencing the state and calling front() rely on the filter above having required both;
    // the recipe is read here, not removed from the queue.
    data->offers.push_back(IdleOffer{job_data::CraftJob{*workshop, world.store.get<WorkshopState>(*workshop)->queue.front()},
                                     skills::kCraft, kCraftPriority, JobType::Craft});
}

void register_handlers(Events& events) { events.add_handler(Event::GetJobOffers, "Craft", &on_get_job_offers); }

}  // namespace events::craft

/*
 * Answers the sight query by writing into the caller's own payload; an entity without Eyes leaves
 * the values as the caller set them.
 */
#include "events/eyes.hpp"

#include "components/pawn.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::eyes {

void on_gather_sense_caps(GameWorld& world, EntityHandle entity, Payload payload) {
    SenseCaps* caps = payload.get<SenseCaps>();
    if (!caps) return;
    const Eyes* e = world.store.get<Eyes>(entity);
    if (!e) return;
    caps->has_eyes = true;
    caps->radius_tiles = e->radius_tiles;
}

void register_handlers(Events& events) {
    events.add_handler(Event::GatherSenseCaps, "Eyes", &on_gather_sense_caps);
}

}  // namespace events::eyes

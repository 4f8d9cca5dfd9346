#include "systems/needs.hpp"

#include "events/events.hpp"
#include "world/game_world.hpp"

namespace systems::needs {

void needs_system(GameWorld& world) {
    for (const EntityHandle pawn : world.query<Pawn>()) {
        if (!world.alive(pawn)) continue;
        NoData none;
        world.emit(Event::NeedsTick, pawn, none);
    }
}

}  // namespace systems::needs

#include "systems/needs.hpp"

#include "events/events.hpp"
#include "world/game_world.hpp"

namespace systems::needs {

void needs_system(GameWorld& world) {
    for (const EntityHandle pawn : world.query<Pawn>()) {
        // A pawn that died this tick has no needs left.
        if (!world.alive(pawn) || world.is_pending_despawn(pawn)) continue;
        NoData none;
        world.emit(Event::NeedsTick, pawn, none);
    }
}

}  // namespace systems::needs

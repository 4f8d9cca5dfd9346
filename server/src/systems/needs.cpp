#include "systems/needs.hpp"

#include "events/events.hpp"
#include "utils/lent_vector.hpp"
#include "world/game_world.hpp"

namespace systems::needs {

namespace {
struct NeedyPawns {};
}  // namespace

void needs_system(GameWorld& world) {
    LentVector<EntityHandle, NeedyPawns> pawns;
    world.each<Pawn>([&](EntityHandle pawn, const Pawn&) { pawns->push_back(pawn); });
    for (const EntityHandle pawn : *pawns) {
        // A pawn that died this tick has no needs left.
        if (!world.alive(pawn) || world.is_pending_despawn(pawn)) continue;
        NoData none;
        world.emit(Event::NeedsTick, pawn, none);
    }
}

}  // namespace systems::needs

#include "systems/needs.hpp"

#include "events/events.hpp"
#include "utils/lent_vector.hpp"
#include "world/game_world.hpp"

namespace systems::needs {

namespace {
struct NeedyPawns {};
constexpr std::size_t kAhead = 8;
}  // namespace

void needs_system(GameWorld& world) {
    LentVector<EntityHandle, NeedyPawns> pawns;
    world.each<Pawn>([&](EntityHandle pawn, const Pawn&) { pawns->push_back(pawn); });
    const std::vector<EntityHandle>& list = *pawns;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const EntityHandle pawn = list[i];
        // The pawns lie far apart in the store: what the need handlers read and write of the pawns
        // ahead is asked for early, so that the waits for memory overlap.
        if (i + 2 * kAhead < list.size()) world.prefetch_index<Hunger, Tiredness, Mood>(list[i + 2 * kAhead]);
        if (i + kAhead < list.size()) world.prefetch_values<Hunger, Tiredness, Mood>(list[i + kAhead]);
        // A pawn that died this tick has no needs left.
        if (!world.alive(pawn) || world.is_pending_despawn(pawn)) continue;
        NoData none;
        world.emit(Event::NeedsTick, pawn, none);
    }
}

}  // namespace systems::needs

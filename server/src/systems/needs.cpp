#include "systems/needs.hpp"

#include "components/pawn.hpp"
#include "events/events.hpp"
#include "utils/lent_vector.hpp"
#include "utils/prefetch.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace systems::needs {

namespace {
struct NeedyPawns {};
constexpr std::size_t kAhead = 8;
}  // namespace

void needs_system(GameWorld& world) {
    LentVector<EntityHandle, NeedyPawns> pawns;
    world.store.each<Pawn>([&](EntityHandle pawn, const Pawn&) { pawns->push_back(pawn); });
    // The pawns lie far apart in the store: what the need handlers read and write of the pawns ahead
    // is asked for early, so that the waits for memory overlap.
    utils::prefetch::walk(
        *pawns,
        [&](EntityHandle pawn) {
            // A pawn that died this tick has no needs left.
            if (!world.store.alive(pawn) || world.is_pending_despawn(pawn)) return;
            NoData none;
            world.emit(Event::NeedsTick, pawn, none);
        },
        utils::prefetch::Ahead{2 * kAhead,
                        [&](EntityHandle pawn) { utils::prefetch::index_and_record<Hunger, Tiredness, Mood>(world, pawn); }},
        utils::prefetch::Ahead{kAhead, [&](EntityHandle pawn) {
                            utils::prefetch::store_values<Hunger, Tiredness, Mood>(world.store.entities(), pawn);
                        }});
}

}  // namespace systems::needs

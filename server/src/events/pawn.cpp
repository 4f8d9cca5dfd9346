/*
 * Gives new pawns their sight and applies energy changes that arrive as events. The three handlers
 * share no state beyond the entity's components, and whoever emits the energy events decides the
 * amounts.
 */
#include "events/pawn.hpp"

#include "components/pawn.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::pawn {

namespace {
constexpr std::uint32_t kDefaultSightTiles = 10;
}

void on_create(GameWorld& world, EntityHandle entity, Payload) {
    // Existing Eyes must be checked before the insert, which would otherwise overwrite a radius
    // set at creation.
    if (!world.store.has<Pawn>(entity) || world.store.has<Eyes>(entity)) return;
    world.insert(entity, Eyes{kDefaultSightTiles});
}

void on_consume_energy(GameWorld& world, EntityHandle entity, Payload payload) {
    const ConsumeEnergyData* data = payload.get<ConsumeEnergyData>();
    if (!data) return;
    // Patching through the world, not the store, marks the pawn for sending.
    world.patch<Pawn>(entity, [&](Pawn& p) { p.energy -= data->amount; });
}

void on_recharge_energy(GameWorld& world, EntityHandle entity, Payload payload) {
    const RechargeEnergyData* data = payload.get<RechargeEnergyData>();
    if (!data) return;
    world.patch<Pawn>(entity, [&](Pawn& p) { p.energy += data->amount; });
}

void register_handlers(Events& events) {
    events.add_handler(Event::OnCreate, "Pawn", &on_create);
    events.add_handler(Event::ConsumeEnergy, "Pawn", &on_consume_energy);
    events.add_handler(Event::RechargeEnergy, "Pawn", &on_recharge_energy);
}

}  // namespace events::pawn

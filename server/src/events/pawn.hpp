#pragma once
// Pawn basics: default sight for a new pawn, and the energy that walking uses and waiting restores.

#include "events/events.hpp"

namespace events::pawn {

// A pawn without `Eyes` gets `Eyes` with a radius of 10 tiles; one with `Eyes` keeps its own.
void on_create(GameWorld& world, EntityHandle entity, Payload payload);
// `Pawn.energy` -= the payload amount (`ConsumeEnergyData`), without bound; the pawn is sent with the next update.
void on_consume_energy(GameWorld& world, EntityHandle entity, Payload payload);
// `Pawn.energy` += the payload amount (`RechargeEnergyData`), without bound; the pawn is sent with the next update.
void on_recharge_energy(GameWorld& world, EntityHandle entity, Payload payload);

// Appends on_create ("on_create"), on_consume_energy ("consume_energy") and on_recharge_energy
// ("recharge_energy"), labelled "Pawn".
void register_handlers(Events& events);

}  // namespace events::pawn

#pragma once
// Completion of the work tasks: harvesting, chopping and mining turn the worked thing's yield list
// into items on its tile (a harvested plant grows back, a chopped or mined thing is destroyed);
// building and planting complete the work on a blueprint or planting site, which the blueprint step
// then finishes; crafting spawns the recipe's outputs beside the workshop and closes that queue entry;
// a melee swing deals one hit.

#include <cstdint>
#include <string_view>

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::tasks {

// Health one melee hit takes.
inline constexpr double kMeleeDamage = 12.0;

// Rolls the entity's yield list of `kind` ("harvest", "chop" or "mine"; any other kind has none) and
// spawns every surviving entry on the entity's tile, each as one new stack of its whole count (at
// least 1), neither split nor merged. An entry without a chance always survives and draws nothing;
// one with a chance takes the next 32-bit output u of the world's generator and survives when
// (u >> 8) / 2^24 is below the chance. Logs "[jobs] {Kind} complete at ({x},{y}): {n} yield types".
// An entity without Position yields nothing and logs nothing.
void spawn_yields(GameWorld& world, EntityHandle entity, std::string_view kind);

// The uniform draw in [0, 1) with 24 bits that a yield chance is compared with.
double yield_draw(std::uint32_t u);

// Harvest: the harvest yields, the designation cleared, the plant set back to its definition's
// post-harvest stage (or to the start) with that stage's sprite, Harvestable removed (the growth step
// gives it back when the plant is ripe again), and chop readiness brought in step.
void complete_harvest(GameWorld& world, EntityHandle pawn, const task::Harvest& task);
// Chop and Mine: the yields, the designation cleared, the target destroyed.
void complete_chop(GameWorld& world, EntityHandle pawn, const task::Chop& task);
void complete_mine(GameWorld& world, EntityHandle pawn, const task::Mine& task);
// Build and Plant: the site's work done set to the work it requires ("[jobs] Build: construction
// complete", "[jobs] Plant: planting work complete"); the site is marked changed in any case.
void complete_build(GameWorld& world, EntityHandle pawn, const task::Build& task);
void complete_plant(GameWorld& world, EntityHandle pawn, const task::Plant& task);
// CraftWork: the outputs of the pawn's craft recipe, each on the first neighbour of the workshop that
// is free or holds a stack of its kind with room for it (the workshop's own tile when there is none),
// then the recipe's queue entry removed, its delivered inputs spent, the progress reset and any
// suspension lifted ("[world] Crafting '{recipe}' complete, outputs spawned").
void complete_craft_work(GameWorld& world, EntityHandle pawn, const task::CraftWork& task);
// Melee: "damage" of kMeleeDamage from the pawn, interrupting the victim's job; nothing when the target
// is gone or destroyed already (waiting for its removal).
void complete_melee(GameWorld& world, EntityHandle pawn, const task::Melee& task);

}  // namespace jobs::tasks

#pragma once
// Which tiles of a map stop a walker and what entering them costs, kept as a function of the entities
// standing there, so that a world rebuilt from its components walks exactly as the running one did:
//
// - a tile is blocked while any entity with Blocking covers it with its footprint;
// - a tile's movement cost is the largest MovementCost among the entities covering it (an entry of 0
//   when the only cost is 0, no entry when nothing costed covers it);
// - the tile of a teleporter is open and costless whatever covers it, so a door or a portal can always
//   be entered;
// - only tiles inside a map are recorded: every other tile blocks anyway.
//
// Entities destroyed this tick (queued for removal) no longer count. The running world keeps the
// tables up to date through the creation and destruction handlers and, for an entity carried from
// one tile to another, through lift and place; a load works them out whole.

#include "entity_handle.hpp"
#include "world/core/fwd.hpp"

namespace world::walk_tables {

// What a newly placed entity adds: its footprint blocked, its cost raised, its tile opened. Each
// leaves a tile under a teleporter alone, and the last one frees it.
void add_blocking(GameWorld& world, EntityHandle entity);
void add_movement_cost(GameWorld& world, EntityHandle entity);
void open_teleporter_tile(GameWorld& world, EntityHandle entity);

// An entity that moves (a tree carried off and put down elsewhere, say) leaves and enters tiles as a
// destroyed and a new one would: `lift` works its footprint out again without it while it still
// stands there, `place` adds what it brings to the tiles it now covers. Entities with none of
// Blocking, MovementCost and Teleporter cost nothing.
void lift(GameWorld& world, EntityHandle entity);
void place(GameWorld& world, EntityHandle entity);

// Works the tiles of the entity's footprint out again from every entity still standing there,
// `leaving` left out (it is being destroyed, or its footprint is about to change).
void refresh_under(GameWorld& world, EntityHandle leaving);
// The same for an entity that stays but has just lost a part that counts (its Blocking, say).
void refresh_footprint(GameWorld& world, EntityHandle entity);

// Both tables worked out from the whole store, into tables that start empty (after a load), and
// then the tile at each end of every saved portal edge freed of blocking and cost, teleporter or
// not. Only the rebuild frees edge ends: in play a teleporter stands on each, and a later refresh of
// such a tile goes by what stands on it again.
void rebuild(GameWorld& world);

}  // namespace world::walk_tables

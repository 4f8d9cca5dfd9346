#pragma once
// What an entity's footprint marks on its map: blocked tiles for an entity with `Blocking`, movement
// costs for one with `MovementCost`. The blocking and movement-cost handlers apply these when an
// entity is created or destroyed; a building that changes its size at completion lets go of the old
// footprint and takes the new one through them too.

#include "world/entity_store.hpp"

struct GameWorld;

namespace footprint_marks {

// An entity with Blocking and a Position: its footprint tiles enter the map store's blocked set.
void block(GameWorld& world, EntityHandle entity);
// An entity with Blocking and a Position: its footprint tiles leave the blocked set (even where another
// blocking entity still covers them: the set holds no count).
void unblock(GameWorld& world, EntityHandle entity);
// An entity with MovementCost and a Position: each footprint tile keeps the larger of its cost and the
// entity's (overlapping cost entities leave the largest cost whatever their order, so a reloaded world
// walks like the one that was saved).
void raise_cost(GameWorld& world, EntityHandle entity);
// An entity with MovementCost and a Position: the cost entries of its footprint tiles are removed,
// whatever cost they hold.
void clear_cost(GameWorld& world, EntityHandle entity);

}  // namespace footprint_marks

#pragma once
// The step "blue": blueprints whose work is done and whose material is all delivered become
// buildings, and planting sites in the same state become plants.

#include "entity_handle.hpp"
#include "world/core/fwd.hpp"

namespace systems {

// Finalizes every finished blueprint (world::construction::finalize_construction), then every finished planting
// site (finalize_planting). Finished: work done at least the work required, nothing left to deliver.
void blueprint_system(GameWorld& world);

// Turns a finished planting site into the plant of its definition: its look and name, its footprint
// (the blocking of the site's footprint let go, the plant's taken when it still blocks), and what the
// plant does: it grows (Growable, and no blocking), or it can be harvested (Harvestable, no
// blocking), chopped or mined. A site without EntityType, Plantable, Position or a known definition
// stays as it is; false then.
bool finalize_planting(GameWorld& world, EntityHandle site);

}  // namespace systems

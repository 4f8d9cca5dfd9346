#pragma once
// Every component record the world attaches to entities, and the small records and enumerations used
// inside them. Field order is the wire order and the save order; field names are the save keys.
// The conventions the codecs rely on are described in components/enums.hpp; the list of all
// components is components/all.hpp.

#include "components/all.hpp"        // IWYU pragma: export
#include "components/buildings.hpp"  // IWYU pragma: export
#include "components/enums.hpp"      // IWYU pragma: export
#include "components/jobs.hpp"       // IWYU pragma: export
#include "components/pawn.hpp"       // IWYU pragma: export
#include "components/things.hpp"     // IWYU pragma: export
#include "entity_types.hpp"          // IWYU pragma: export
#include "interior_layout.hpp"       // IWYU pragma: export

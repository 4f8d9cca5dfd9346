#pragma once
// Loading a save document into the world.

#include <string_view>

#include "result.hpp"
#include "world/core/fwd.hpp"

namespace world::persistence {

// Replaces the whole world by the save document's: its tick, maps, portal edges and entities
// under their saved ids, their jobs, running tasks and faction memberships re-linked (those
// naming no saved entity dropped, with a "[load]" line each), and the derived tables rebuilt
// (rebuild_derived_state). No event is emitted. The registry, the handler table and the random
// generator stay. Fails, with the world untouched, on "JSON parse error: {}", "Unsupported save
// version: {}" and "Invalid map '{}': grid must have {} rows of {} tiles".
Status<> load_from_json(GameWorld& world, std::string_view text);

}  // namespace world::persistence

// The tables the world derives from its components while it runs (blocked tiles, movement costs,
// tile occupancy, the area index, player-portal edges, teleporter labels), worked out again after a
// load, which restores the components without any of the spawn bookkeeping or creation events.
//
// Each step first collects from its query what it needs and then writes, so no query runs over a
// table it changes.

#include "world/persistence/rebuild.hpp"

#include <string>
#include <utility>
#include <vector>

#include "components/place.hpp"
#include "world/core/game_world.hpp"
#include "world/portals.hpp"
#include "world/walk_tables.hpp"

namespace world::persistence {

void rebuild_derived_state(GameWorld& world) {
    std::vector<EntityHandle> handles;

    // Blocked tiles and movement costs, by the same rule the running world keeps them by:
    // the footprints of blocking and costed entities inside their maps, the largest cost per tile,
    // and the tile of every teleporter open and costless.
    world::walk_tables::rebuild(world);

    // Tile occupancy (not for pawns and zones, the own tile only) and the area index (every
    // positioned entity), as a spawn would have left them.
    world.index_all_placements();

    // Player-portal edges follow the portals' open state; door edges stay as saved.
    world.store.query_into<PortalLink>(handles);
    for (EntityHandle e : handles) world::portals::apply_portal_edge(world, e);

    // Labels follow the current display names of their destinations (nothing marked here: the last
    // step marks everything).
    handles.clear();
    world.store.query_into<Position, Teleporter>(handles);
    for (EntityHandle e : handles) {
        const Teleporter* t = world.store.get<Teleporter>(e);
        std::string label = world::portals::teleporter_label_for(world, *t);
        if (label == t->label) continue;
        Teleporter relabelled = *t;
        relabelled.label = std::move(label);
        world.restore_component(e, std::move(relabelled));
    }

    // The first broadcast after the load sends every entity whole.
    world.mark_all_changed();
}

}  // namespace world::persistence

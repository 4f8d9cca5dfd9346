// The tables the world derives from its components while it runs (blocked tiles, movement costs,
// tile occupancy, the area index, player-portal edges, teleporter labels), worked out again after a
// load, which restores the components without any of the spawn bookkeeping or creation events.
//
// Each step first collects from its query what it needs and then writes, so no query runs over a
// table it changes.

#include <string>
#include <utility>
#include <vector>

#include "world/game_world.hpp"
#include "world/walk_tables.hpp"

void GameWorld::rebuild_derived_state() {
    std::vector<EntityHandle> handles;

    // 1 to 3. Blocked tiles and movement costs, by the same rule the running world keeps them by:
    // the footprints of blocking and costed entities inside their maps, the largest cost per tile,
    // and the tile of every teleporter open and costless.
    walk_tables::rebuild(*this);

    // 4 and 5. Tile occupancy (not for pawns and zones, the own tile only) and the area index (every
    // positioned entity), as a spawn would have left them.
    entities_by_area_.clear();
    store.query_into<Position>(handles);
    for (EntityHandle e : handles) index_placement(e);

    // 6. Player-portal edges follow the portals' open state; door edges stay as saved.
    handles.clear();
    store.query_into<PortalLink>(handles);
    for (EntityHandle e : handles) apply_portal_edge(e);

    // 7. Labels follow the current display names of their destinations (nothing marked here: step 8
    // marks everything).
    handles.clear();
    store.query_into<Position, Teleporter>(handles);
    for (EntityHandle e : handles) {
        Teleporter* t = store.entities_.get<Teleporter>(e);
        std::string label = teleporter_label_for(*t);
        if (label != t->label) t->label = std::move(label);
    }

    // 8. The first broadcast after the load sends every entity whole.
    mark_all_changed();
}

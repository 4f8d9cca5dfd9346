#pragma once
// A test's look at the bookkeeping GameWorld keeps private: the changed set, the queued despawns and
// exits, the id maps, the tile counts and the area index. Tests read them (and empty the changed set
// to start from a quiet world); the server itself only reaches them through GameWorld's operations.

#include "world/game_world.hpp"

struct WorldInternals {
    static EntitySet& changed(GameWorld& w) { return w.changed_; }
    static std::vector<PendingDespawn>& pending_despawns(GameWorld& w) { return w.pending_despawns_; }
    static std::vector<PendingAreaExit>& pending_area_exits(GameWorld& w) { return w.pending_area_exits_; }
    static std::unordered_map<EntityHandle, std::string>& entity_to_id(GameWorld& w) { return w.entity_to_id_; }
    static StringMap<EntityHandle>& id_to_entity(GameWorld& w) { return w.id_to_entity_; }
    static TileOccupancy& tile_occupancy(GameWorld& w) { return w.tile_occupancy_; }
    static StringMap<AreaSet>& entities_by_area(GameWorld& w) { return w.entities_by_area_; }
    static EntitySet& despawn_queued(GameWorld& w) { return w.despawn_queued_; }
    static void tile_occupancy_inc(GameWorld& w, std::string_view area, std::int32_t x, std::int32_t y) {
        w.tile_occupancy_inc(area, x, y);
    }
    static void index_placement(GameWorld& w, EntityHandle e) { w.index_placement(e); }
    static void untrack_entity_area(GameWorld& w, EntityHandle e, std::string_view area) { w.untrack_entity_area(e, area); }
    // Forgets every change mark, as a broadcast does, without sending anything.
    static void clear_changes(GameWorld& w) { w.clear_changes(); }
};

#pragma once
// A test's look at the bookkeeping GameWorld keeps private: the changed set, the queued despawns and
// exits, the id maps, the tile counts, the area index and the line limiters. Tests read them (and empty the changed set
// to start from a quiet world); the server itself only reaches them through GameWorld's operations.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "world/game_world.hpp"

struct WorldInternals {
    template <class W>
    static auto& changed(W& w) {
        return w.changed_;
    }
    template <class W>
    static auto& pending_despawns(W& w) {
        return w.pending_despawns_;
    }
    template <class W>
    static auto& pending_area_exits(W& w) {
        return w.pending_area_exits_;
    }
    template <class W>
    static const EntityIdTable& entity_to_id(W& w) {
        return w.ids_.table();
    }
    // The id -> entity side, read as a map (a copy of the pairs when made); erase goes to the world.
    template <class Ids>
    struct IdNames {
        Ids* ids;
        std::map<std::string, EntityHandle, std::less<>> names;
        EntityHandle at(std::string_view id) const {
            const std::optional<EntityHandle> h = ids->registered(id);
            if (!h) throw std::out_of_range(std::string(id));
            return *h;
        }
        void erase(std::string_view id) { ids->drop(id); }
        std::size_t size() const { return names.size(); }
        bool empty() const { return names.empty(); }
        bool contains(std::string_view id) const { return ids->registered(id).has_value(); }
        std::size_t count(std::string_view id) const { return ids->registered(id) ? 1 : 0; }
        auto begin() const { return names.begin(); }
        auto end() const { return names.end(); }
    };
    template <class W>
    static auto id_to_entity(W& w) {
        IdNames<std::remove_reference_t<decltype((w.ids_))>> out{&w.ids_, {}};
        w.ids_.each_name([&](std::string_view id, EntityHandle h) { out.names.emplace(std::string(id), h); });
        return out;
    }
    // The entity's slot forgets its id (the id may still name it).
    static void forget_id(GameWorld& w, EntityHandle e) { w.ids_.forget(e); }
    template <class W>
    static auto& tile_occupancy(W& w) {
        return w.areas_.tiles_;
    }
    template <class W>
    static auto& entities_by_area(W& w) {
        return w.areas_.by_area_;
    }
    template <class C, class W>
    static auto& members_with_by_area(W& w) {
        return w.areas_.members_with_[area_index_of<C>];
    }
    template <class W>
    static auto& despawn_queued(W& w) {
        return w.despawn_queued_;
    }
    // The callers that read them include world/line_limiters.hpp.
    template <class W>
    static auto& line_limiters(W& w) {
        return *w.line_limiters_;
    }
    static void tile_occupancy_inc(GameWorld& w, std::string_view area, std::int32_t x, std::int32_t y) {
        w.areas_.tiles_.inc(area, x, y);
    }
    static void tile_occupancy_dec(GameWorld& w, std::string_view area, std::int32_t x, std::int32_t y) {
        w.areas_.tiles_.dec(area, x, y);
    }
    static void index_placement(GameWorld& w, EntityHandle e) { w.index_placement(e); }
    static void untrack_entity_area(GameWorld& w, EntityHandle e, std::string_view area) {
        w.areas_.untrack(e, area, w.area_indexed_held(e));
    }
    static void track_entity_area(GameWorld& w, EntityHandle e, std::string_view area) {
        w.areas_.track(e, area, w.area_indexed_held(e));
    }
    // A component written in place with no change recorded: test setup that builds a situation by hand.
    template <class C>
    static C* edit(GameWorld& w, EntityHandle e) {
        return w.store.entities_.get<C>(e);
    }
    // The store's own insert and remove, with no mark, no record and no index: a bare setup.
    template <class C>
    static auto* insert_bare(GameWorld& w, EntityHandle e, C&& c) {
        return w.store.entities_.insert(e, std::forward<C>(c));
    }
    template <class C>
    static std::optional<C> remove_bare(GameWorld& w, EntityHandle e) {
        return w.store.entities_.remove<C>(e);
    }
    // The store's own despawn: the ids, marks and indexes keep whatever they held.
    static void despawn_bare(GameWorld& w, EntityHandle e) { w.store.entities_.despawn(e); }
    // Forgets every change mark, as a broadcast does, without sending anything.
    static void clear_changes(GameWorld& w) { w.clear_changes(); }
};

// The marked entities of the change record are exactly the set's (in any order).
inline bool operator==(const ChangeRecord& record, const EntitySet& set) {
    if (record.size() != set.size()) return false;
    for (EntityHandle e : set) {
        if (!record.contains(e)) return false;
    }
    return true;
}

#pragma once
// Walks over a few areas that find what a walk over the whole store would find, at the cost of those
// areas alone: the per-area sets are in the store's query order, so the first match of the whole walk
// is the lowest-slot first match among the areas.
//
//   auto site = world::area_walks::first_in_areas<Workshop>(world, reachable,
//       [&](EntityHandle e, const Position&, const Workshop&) { return !world.has<Reserved>(e); });

#include <cstddef>
#include <optional>
#include <string_view>

#include "components/place.hpp"
#include "entity_handle.hpp"
#include "world/game_world.hpp"

namespace world::area_walks {

// The first entity in the store's query order that stands in one of `areas` (each named once), has
// every one of Cs and passes pred(handle, const Position&, const Cs&...). As inside each_in_area, pred must
// not change the area index.
template <class... Cs, class Areas, class Pred>
std::optional<EntityHandle> first_in_areas(const GameWorld& world, const Areas& areas, Pred&& pred) {
    std::optional<EntityHandle> best;
    for (const auto& area : areas) {
        // Each area is walked in ascending slots: past the best so far nothing can win, and the walk
        // of the area is over at its first match.
        world.each_in_area<Cs...>(area, [&](EntityHandle e, const Position& pos, const Cs&... cs) {
            if (best && *best < e) return true;
            if (!pred(e, pos, cs...)) return false;
            best = e;
            return true;
        });
    }
    return best;
}

// How many entities with Marker stand in the area; one destroyed in this tick (waiting for the
// broadcast to take it away) no longer counts. Only the area's own members are looked at, never the
// whole store.
template <class Marker>
std::size_t count_in_area(const GameWorld& world, std::string_view area) {
    std::size_t n = 0;
    world.each_in_area<Marker>(area, [&](EntityHandle e, const Position&, const Marker&) {
        if (!world.is_pending_despawn(e)) ++n;
    });
    return n;
}

}  // namespace world::area_walks

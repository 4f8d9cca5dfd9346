#pragma once
// Walks over a few areas that find what a walk over the whole store would find, at the cost of those
// areas alone: the per-area sets are in the store's query order, so the first match of the whole walk
// is the lowest-slot first match among the areas.
//
//   auto site = world::area_walks::first_in_areas<Workshop>(world, reachable,
//       [&](EntityHandle e, const Position&, const Workshop&) { return !world.store.has<Reserved>(e); });

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "components/place.hpp"
#include "entity_handle.hpp"
#include "utils/area_set.hpp"
#include "world/core/area_index.hpp"
#include "world/core/game_world.hpp"
#include "world/core/world_store.hpp"

namespace world::area_walks {

// Calls f(handle, const Position&, const Cs&...) for every member of `area` that has all of Cs, in the
// store's query order: what a walk over Position and Cs filtered by area finds, at the area's cost
// (the members that carry the first of Cs the index keeps per area, when there is one). As inside a
// query over the store, f must not change the area index (no spawn, despawn or move into or out of
// the area, no insert or removal of an area-indexed component among Cs): collect first, then act. An
// f that returns bool ends the walk by returning true.
template <class... Cs, class F>
void each_in_area(const GameWorld& world, std::string_view area, F&& f) {
    const AreaSet* set = world.areas().candidates<Cs...>(area);
    if (!set) return;
    const WorldStore& store = world.store;
    for (EntityHandle e : *set) {
        if (!(store.has<Cs>(e) && ...)) continue;
        const Position* pos = store.get<Position>(e);
        if (!pos) continue;
        if constexpr (std::is_same_v<std::invoke_result_t<F&, EntityHandle, const Position&, const Cs&...>, bool>) {
            if (f(e, *pos, *store.get<Cs>(e)...)) return;  // f has what it looked for
        } else {
            f(e, *pos, *store.get<Cs>(e)...);
        }
    }
}

// The entities standing in `area` (Position area exactly `area`), in the store's query order
// (ascending slot): what a walk over Position filtered by area finds, at the cost of the area's size.
inline std::vector<EntityHandle> entities_in_area(const GameWorld& world, std::string_view area) {
    std::vector<EntityHandle> out;
    each_in_area(world, area, [&](EntityHandle e, const Position&) { out.push_back(e); });
    return out;
}

// The first entity in the store's query order that stands in one of `areas` (each named once), has
// every one of Cs and passes pred(handle, const Position&, const Cs&...). As inside each_in_area, pred must
// not change the area index.
template <class... Cs, class Areas, class Pred>
std::optional<EntityHandle> first_in_areas(const GameWorld& world, const Areas& areas, Pred&& pred) {
    std::optional<EntityHandle> best;
    for (const auto& area : areas) {
        // Each area is walked in ascending slots: past the best so far nothing can win, and the walk
        // of the area is over at its first match.
        each_in_area<Cs...>(world, area, [&](EntityHandle e, const Position& pos, const Cs&... cs) {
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
    each_in_area<Marker>(world, area, [&](EntityHandle e, const Position&, const Marker&) {
        if (!world.is_pending_despawn(e)) ++n;
    });
    return n;
}

}  // namespace world::area_walks

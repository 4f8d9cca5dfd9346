#pragma once
// The world's one numbering of its areas: every area id (a string on the wire and in saves) is given
// a small `AreaId` the first time the world places something in it, and keeps it for the world's
// life. Ids are never given back, not when an area empties and not by a load, so an id kept anywhere
// (a room's subscribers, a broadcast's batch, a queued exit) names the same area for good.
//
// Only the world's own placements intern a name: a client's command that names an area finds its id
// (or that it has none) and adds nothing, so the table holds the areas the world has placed things
// in: islands and building interiors (each with a map, both bounded by the world's limits) and the
// areas of the positions a loaded save holds.
//
//   AreaIds ids;
//   const AreaId a = ids.intern("map_a");   // AreaId{0}
//   ids.intern("map_a")                      // the same id
//   ids.find("map_b")                        // none: never placed in
//   ids.name(a)                              // "map_a"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "utils/string_map.hpp"
#include "world/area_id.hpp"

class AreaIds {
public:
    // The id of a name the world has seen; none for any other name.
    std::optional<AreaId> find(std::string_view name) const {
        // Look-ups come in runs over one area (a zone's tiles, an area's walk): the last one answers
        // without hashing the name.
        if (last_ < names_.size() && names_[last_] == name) return AreaId{last_};
        const auto it = ids_.find(name);
        if (it == ids_.end()) return std::nullopt;
        last_ = it->second;
        return AreaId{it->second};
    }
    // The name's id, given to it now when it has none.
    AreaId intern(std::string_view name) {
        if (const std::optional<AreaId> id = find(name)) return *id;
        const auto value = static_cast<std::uint32_t>(names_.size());
        names_.emplace_back(name);
        ids_.emplace(names_.back(), value);
        last_ = value;
        return AreaId{value};
    }
    // The name of an id this table gave; the reference stays valid for the table's life.
    const std::string& name(AreaId id) const { return names_[id.value]; }
    // How many ids were given: every id is below this.
    std::size_t size() const { return names_.size(); }

private:
    StringMap<std::uint32_t> ids_;
    // By id; a deque, so that the names handed out stay where they are as the table grows.
    std::deque<std::string> names_;
    mutable std::uint32_t last_ = UINT32_MAX;
};

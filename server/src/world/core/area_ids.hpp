#pragma once
// The world's one numbering of its areas: every area id (a string on the wire and in saves) is given
// a small `AreaId` the first time the world places something in it or writes a tile of it (a map, a
// blocked tile, a movement cost), and keeps it for the world's life. One table serves the area index
// and the cartographer alike, so an area has one number in both. Ids are never given back, not when
// an area empties and not by a load, so an id kept anywhere (a room's subscribers, a broadcast's
// batch, a queued exit, the cartographer's tiles) names the same area for good.
//
// Only the world's own placements and writes intern a name: a client's command that names an area,
// and any question about an area (is a tile blocked, its map, its path costs), finds its id (or that
// it has none) and adds nothing, so the table holds the areas the world has placed things in or made
// maps for: islands and building interiors (each with a map, both bounded by the world's limits) and
// the areas of the positions and maps a loaded save holds.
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

#include "utils/hash_probes.hpp"
#include "world/core/area_id.hpp"

class AreaIds {
public:
    AreaIds() = default;
    // One table for a world's life, shared by its holders (the cartographer and the area index), never
    // copied: its look-up entries and remembered last name point into its own names.
    AreaIds(const AreaIds&) = delete;
    AreaIds& operator=(const AreaIds&) = delete;

    // The id of a name the world has seen; none for any other name.
    std::optional<AreaId> find(std::string_view name) const {
        // Look-ups come in runs over one area (a zone's tiles, an area's walk, a path search): the
        // last one answers without hashing the name.
        if (last_ != kNone && name == last_name_) return AreaId{last_};
        const Entry* found = ids_.find(HashProbes<Entry>::hash_of(name), [&](const Entry& e) { return *e.name == name; });
        if (!found) return std::nullopt;
        remember(found->id);
        return AreaId{found->id};
    }
    // The name's id, given to it now when it has none.
    AreaId intern(std::string_view name) {
        if (const std::optional<AreaId> id = find(name)) return *id;
        const auto value = static_cast<std::uint32_t>(names_.size());
        names_.emplace_back(name);
        ids_.insert(HashProbes<Entry>::hash_of(name), Entry{&names_.back(), value});
        remember(value);
        return AreaId{value};
    }
    // The name of an id this table gave; the reference stays valid for the table's life.
    const std::string& name(AreaId id) const { return names_[id.value]; }
    // How many ids were given: every id is below this.
    std::size_t size() const { return names_.size(); }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    void remember(std::uint32_t id) const {
        last_ = id;
        last_name_ = names_[id];
    }

    // Each id by the hash of its name, with the name (in names_) to tell it from another of the same
    // hash.
    struct Entry {
        const std::string* name = nullptr;
        std::uint32_t id = 0;
    };
    HashProbes<Entry> ids_;
    // By id; a deque, so that the names handed out stay where they are as the table grows.
    std::deque<std::string> names_;
    mutable std::uint32_t last_ = kNone;
    mutable std::string_view last_name_;  // names_[last_]
};

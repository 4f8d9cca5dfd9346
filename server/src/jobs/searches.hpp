#pragma once
// The searches pawns use to find things in the world: what a pawn may know of, the nearest entity
// passing a filter (food; the attack-target search uses the same scan), the nearest designated thing
// or material, the best leisure item, and the tile where a carried item should be dropped.
//
// Every scan walks only the entity sets of the areas reachable from the pawn (GameWorld's per-area
// index; the designated searches only the designated members of those sets), skips the pawn itself,
// the members of the exclude set and everything that carries Reserved, and keeps a candidate only when
// the pawn may know of it (target_is_discoverable). Nearest means the lowest score of
// jobs::nearest_score; the first candidate met keeps the place on a tie. None of them reserves what it
// finds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "components/designation.hpp"
#include "components/place.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"
#include "world/nearest_target.hpp"

namespace jobs {

// Entities a search must never return: a job's own `exclude`, or an empty set for offers.
using ExcludeSet = std::unordered_set<EntityHandle>;

// Whether a pawn owned by `owner` ("" for a pawn without owner), standing at (x, y) of `area` with
// sight `radius`, may know of `target` standing at `target_pos`. True when the target is designated for
// that owner (a pawn without owner matches only designations whose owner_id is empty), when it lies
// in a Stockpile zone of its area (whoever owns the zone), or when it stands in the pawn's area, the
// radius is not 0 and its Chebyshev distance from the pawn is at most the radius.
bool target_is_discoverable(const GameWorld& world, EntityHandle target, const Position& target_pos,
                            std::string_view owner, std::string_view area, std::int32_t x, std::int32_t y,
                            std::uint32_t radius);

// A condition on a candidate of the nearest-entity scan, given the searching pawn.
using CandidateFilter = bool (*)(const GameWorld& world, EntityHandle searcher, EntityHandle candidate);

// Food: the candidate has Edible.
bool filter_edible(const GameWorld& world, EntityHandle searcher, EntityHandle candidate);

// The nearest entity passing `filter` that the pawn may know of. Emits "gather_sense_caps" on the pawn
// first; a pawn without eyes or without Position finds nothing.
std::optional<NearestTarget> find_nearest(GameWorld& world, EntityHandle pawn, const ExcludeSet& exclude,
                                          CandidateFilter filter);
// The first entity of find_nearest's walk that passes `filter`: found exactly when find_nearest finds
// one, but not necessarily the nearest; for a caller that only asks whether there is one.
std::optional<NearestTarget> find_any(GameWorld& world, EntityHandle pawn, const ExcludeSet& exclude,
                                      CandidateFilter filter);

// The nearest entity designated with `kind` for the pawn's owner (exactly its Owner id; "" for a pawn
// without one) that the pawn, seeing `radius` tiles, may know of. The caller has asked for the pawn's
// sight already; a pawn without Position finds nothing.
std::optional<NearestTarget> find_nearest_designated(const GameWorld& world, EntityHandle pawn,
                                                     DesignationKind kind, std::uint32_t radius,
                                                     const ExcludeSet& exclude);

// Whether find_nearest_designated would find anything: the same walk, over once the first target
// turns up.
bool any_designated(const GameWorld& world, EntityHandle pawn, DesignationKind kind, std::uint32_t radius,
                    const ExcludeSet& exclude);

// The designation kinds for which any_designated (with no exclusions, any sight) answers true, as
// designation_bit(kind) bits: one walk for all kinds, over once each has turned up. The offers of the
// four kinds ask it once per pawn.
std::uint8_t designated_kinds_present(const GameWorld& world, EntityHandle pawn);
constexpr std::uint8_t designation_bit(DesignationKind kind) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
}

// The nearest item whose EntityType is `type` (exact comparison; designations and owners play no
// part) that the pawn, seeing `radius` tiles, may know of: the material a construction, planting or
// craft job fetches next. As find_nearest_designated otherwise.
std::optional<NearestTarget> find_nearest_material(const GameWorld& world, EntityHandle pawn, std::string_view type,
                                                   std::uint32_t radius, const ExcludeSet& exclude);

namespace leisure {

// A leisure item chosen for a pawn, and its tile.
struct LeisureChoice {
    EntityHandle entity;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string area;

    friend bool operator==(const LeisureChoice&, const LeisureChoice&) = default;
};

// The leisure item of the highest value the pawn may know of: quality - (dx² + dy²) / 50, less 100 in
// another area than the pawn's; the first met keeps the place on a tie. An item whose quality is not a
// finite number never wins. Emits "gather_sense_caps" first; no eyes or no Position finds nothing.
std::optional<LeisureChoice> find_best_leisure(GameWorld& world, EntityHandle pawn, const ExcludeSet& exclude);

}  // namespace leisure

// A tile where a carried item may be dropped.
struct DropSpot {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string area;

    friend bool operator==(const DropSpot&, const DropSpot&) = default;
};

// Where the pawn, standing in `area`, should drop the item it carries: the first accepted tile
// (tile_accepts_pawn_drop) of the Stockpile zones of `area`, nearest top-left corner first (squared
// distance from the pawn), each zone row by row from the top and left to right; then the same over
// the zones of the other areas reachable from `area` (their distance plus 10000). Only tiles inside
// a map are tried. None without the pawn's Position or without an accepting tile.
std::optional<DropSpot> find_zone_drop_spot(const GameWorld& world, EntityHandle pawn, std::string_view area);

// Whether the item the pawn carries (the last of its Inventory.items) may be dropped on the tile: never
// on a blocking tile; on a free tile always; on an occupied tile only when a stack of the same kind
// there has room for the whole carried stack. A pawn that carries nothing known may drop on any free,
// walkable tile.
bool tile_accepts_pawn_drop(const GameWorld& world, EntityHandle pawn, std::string_view area, std::int32_t x,
                            std::int32_t y);

}  // namespace jobs

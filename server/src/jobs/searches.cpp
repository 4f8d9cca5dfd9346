#include "jobs/searches.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "jobs/step_rules.hpp"
#include "utils/lent_vector.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"
#include "world/stockpile_index.hpp"
#include "world/zone_tiles.hpp"

namespace jobs {

namespace {

// Discoverability with the stockpile zones of the target's area at hand when they are asked for:
// `stockpiles()` gives them, and only a target not designated for the owner needs them.
template <class Stockpiles>
bool discoverable_with(const GameWorld& world, EntityHandle target, const Position& target_pos,
                       Stockpiles&& stockpiles, std::string_view owner, std::string_view area, std::int32_t x,
                       std::int32_t y, std::uint32_t radius) {
    if (const Designated* d = world.store.get<Designated>(target); d && d->owner_id == owner) return true;
    if (world::stockpile_index::any_covers(stockpiles(), target_pos.x, target_pos.y)) return true;
    if (radius == 0 || target_pos.area != area) return false;
    const std::int64_t dx = std::llabs(std::int64_t{x} - target_pos.x);
    const std::int64_t dy = std::llabs(std::int64_t{y} - target_pos.y);
    return std::max(dx, dy) <= std::int64_t{radius};
}

// Who searches: the pawn, where it stands, whose it is and how far it sees.
struct Searcher {
    EntityHandle pawn;
    const Position& pos;
    std::string_view owner;
    std::uint32_t radius;
    const ExcludeSet& exclude;
};

// The one walk of every scan: each entity of the entity sets of the areas reachable from the pawn,
// that is not the pawn, passes `accept`, is not excluded, has a Position, carries no Reserved, is not
// queued for removal and may be known to the pawn, is given to visit(candidate, its Position).
// `accept` runs first because it is the most selective test (the exclusion is a hash look-up); every
// test only reads, so their order changes no result. Returns as soon as a visitor that answers bool says true.
//
// `members(area)` gives the entities of an area to try: the area index's whole set, or a part of it in
// the same order that holds every entity `accept` can take (the designated searches walk only the
// designated members).
template <class Members, class Accept, class Visit>
void for_each_candidate_of(const GameWorld& world, const Searcher& s, Members&& members, Accept&& accept,
                           Visit&& visit) {
    world.cartographer().with_reachable_areas(s.pos.area, [&](const auto& areas) {
        for (const auto& area_name : areas) {
            const std::string_view area = area_name;
            const AreaSet* set = members(area);
            if (!set) continue;
            // Looked up once per area, and only when a candidate needs them.
            std::optional<std::span<const StockpileZone>> area_stockpiles;
            for (const EntityHandle c : *set) {
                if (c == s.pawn || !accept(c)) continue;
                if (!s.exclude.empty() && s.exclude.contains(c)) continue;
                const Position* cp = world.store.get<Position>(c);
                // One destroyed this tick is still in its area until the broadcast: no work on it.
                if (!cp || world.store.has<Reserved>(c) || world.is_pending_despawn(c)) continue;
                const auto stockpiles = [&]() -> std::span<const StockpileZone> {
                    if (cp->area != area) return world::stockpile_index::stockpiles_in(world, cp->area);
                    if (!area_stockpiles) area_stockpiles = world::stockpile_index::stockpiles_in(world, area);
                    return *area_stockpiles;
                };
                if (!discoverable_with(world, c, *cp, stockpiles, s.owner, s.pos.area, s.pos.x, s.pos.y, s.radius))
                    continue;
                if constexpr (std::is_same_v<std::invoke_result_t<Visit&, EntityHandle, const Position&>, bool>) {
                    if (visit(c, *cp)) return;  // the visitor has what it looked for
                } else {
                    visit(c, *cp);
                }
            }
        }
    });
}

template <class Accept, class Visit>
void for_each_candidate(const GameWorld& world, const Searcher& s, Accept&& accept, Visit&& visit) {
    for_each_candidate_of(
        world, s,
        [&](std::string_view area) {
            // The pawn's own area is found through its kept area id.
            return area == s.pos.area ? world.areas().members_around(s.pawn, area) : world.areas().members(area);
        },
        accept, visit);
}

// The same walk over the designated members of each area only: every candidate of a designated
// search carries Designated.
template <class Accept, class Visit>
void for_each_designated_candidate(const GameWorld& world, const Searcher& s, Accept&& accept, Visit&& visit) {
    for_each_candidate_of(
        world, s, [&](std::string_view area) { return world.areas().members_with<Designated>(area); }, accept, visit);
}

template <class Accept>
std::optional<NearestTarget> nearest(const GameWorld& world, const Searcher& s, Accept&& accept) {
    NearestKeeper best(s.pos);
    for_each_candidate(world, s, accept, [&](EntityHandle c, const Position& cp) { best.offer(c, cp); });
    return best.result();
}

std::string_view owner_view(const GameWorld& world, EntityHandle pawn) {
    const Owner* owner = world.store.get<Owner>(pawn);
    return owner ? std::string_view(owner->id) : std::string_view();
}

// The scan of the searches that are given the pawn's sight.
template <class Accept>
std::optional<NearestTarget> nearest_in_sight(const GameWorld& world, EntityHandle pawn, std::uint32_t radius,
                                              const ExcludeSet& exclude, Accept&& accept) {
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return std::nullopt;
    return nearest(world, Searcher{pawn, *pos, owner_view(world, pawn), radius, exclude}, accept);
}

// The item a pawn carries, as the drop rules read it.
struct CarriedItem {
    std::string_view type;
    std::uint32_t count = 1;
    std::uint32_t max = 1;
    std::optional<std::uint64_t> expires_at_tick;
};

// The last item of the pawn's inventory; none when it has no Inventory, carries nothing, or the id
// names no entity or an entity without EntityType.
std::optional<CarriedItem> carried_item(const GameWorld& world, EntityHandle pawn) {
    const Inventory* inv = world.store.get<Inventory>(pawn);
    if (!inv || inv->items.empty()) return std::nullopt;
    const auto item = world.entity_by_id(inv->items.back());
    if (!item) return std::nullopt;
    const EntityType* type = world.store.get<EntityType>(*item);
    if (!type) return std::nullopt;
    CarriedItem out;
    out.type = type->id;
    std::tie(out.count, out.max) = world::item_stack::units_of(world, *item);
    if (const Perishable* p = world.store.get<Perishable>(*item)) out.expires_at_tick = p->expires_at_tick;
    return out;
}

// Whether the tile, known not to block and with its entry in the tile table at hand, takes the item.
bool free_tile_entry_accepts(const GameWorld& world, const std::optional<CarriedItem>& item,
                             const TileTable::Cell* tile, std::string_view area, std::int32_t x, std::int32_t y) {
    if (!item) return !tile || tile->count == 0;
    return world::item_stack::free_tile_entry_takes_whole_stack(world, tile, area, x, y, item->type, item->count, item->max,
                                                         item->expires_at_tick);
}

// Whether the tile, known not to block, takes the item.
bool free_tile_accepts(const GameWorld& world, const std::optional<CarriedItem>& item, std::string_view area,
                       std::int32_t x, std::int32_t y) {
    return free_tile_entry_accepts(world, item, world.areas().tile_entry(area, x, y), area, x, y);
}

bool tile_accepts(const GameWorld& world, const std::optional<CarriedItem>& item, std::string_view area,
                  std::int32_t x, std::int32_t y) {
    return !world.cartographer().is_blocking(area, x, y) && free_tile_accepts(world, item, area, x, y);
}

struct ZoneCandidate {
    std::int32_t key;
    std::uint32_t slot;
    const StockpileZone* zone;
    std::string_view area;
};

// A zone's tiles are tried a few at a time: in a large world each tile's entry, the list of what lies
// there and those entities' components are all far apart in memory, so they are asked for for the
// whole batch, one kind after the other, before the tiles are tried in their order.
constexpr std::size_t kDropBatch = 16;

struct DropTile {
    std::int32_t x, y;
    const TileTable::Cell* entry;
};

// The first tile of the batch, in order, that does not block and takes the item.
std::optional<TilePos> first_accepting(const GameWorld& world, const std::optional<CarriedItem>& item,
                                       const TileTable::AreaTiles& entries, std::string_view area,
                                       DropTile* batch, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) entries.prefetch(batch[i].x, batch[i].y);
    for (std::size_t i = 0; i < n; ++i) {
        batch[i].entry = entries.find(batch[i].x, batch[i].y);
        world::item_stack::prefetch_partner_list(batch[i].entry);
    }
    if (item) {
        for (std::size_t i = 0; i < n; ++i) world::item_stack::prefetch_partner_index(world, batch[i].entry);
        for (std::size_t i = 0; i < n; ++i) world::item_stack::prefetch_partner_values(world, batch[i].entry);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (free_tile_entry_accepts(world, item, batch[i].entry, area, batch[i].x, batch[i].y))
            return TilePos{batch[i].x, batch[i].y};
    }
    return std::nullopt;
}

// The first accepted tile of the zones, tried in ascending key; zones of equal key keep the store's
// query order.
std::optional<DropSpot> first_accepted_tile(const GameWorld& world, std::vector<ZoneCandidate>& zones,
                                            const std::optional<CarriedItem>& item) {
    std::sort(zones.begin(), zones.end(), [](const ZoneCandidate& a, const ZoneCandidate& b) {
        return a.key != b.key ? a.key < b.key : a.slot < b.slot;
    });
    for (const ZoneCandidate& z : zones) {
        // The walk visits only tiles of the map, so the map's view answers for their blocking.
        const auto view = world.cartographer().map_view(z.area);
        if (!view) continue;
        const TileTable::AreaTiles entries = world.areas().tile_entries(z.area);
        std::optional<TilePos> found;
        DropTile batch[kDropBatch];
        std::size_t n = 0;
        for_each_tile_in_map(world.cartographer(), z.area, z.zone->rect, [&](std::int32_t x, std::int32_t y) {
            if (view->blocks(x, y)) return false;
            batch[n++] = DropTile{x, y, nullptr};
            if (n < kDropBatch) return false;
            found = first_accepting(world, item, entries, z.area, batch, n);
            n = 0;
            return found.has_value();
        });
        if (!found && n > 0) found = first_accepting(world, item, entries, z.area, batch, n);
        if (found) return DropSpot{found->first, found->second, std::string(z.area)};
    }
    return std::nullopt;
}

}  // namespace

bool target_is_discoverable(const GameWorld& world, EntityHandle target, const Position& target_pos,
                            std::string_view owner, std::string_view area, std::int32_t x, std::int32_t y,
                            std::uint32_t radius) {
    return discoverable_with(
        world, target, target_pos, [&] { return world::stockpile_index::stockpiles_in(world, target_pos.area); }, owner,
        area, x, y, radius);
}

bool filter_edible(const GameWorld& world, EntityHandle, EntityHandle candidate) {
    return world.store.has<Edible>(candidate);
}

namespace {

// The test of find_nearest and find_any: a filter sees only entities that stand somewhere.
auto standing_and(const GameWorld& world, EntityHandle pawn, CandidateFilter filter) {
    return [&world, pawn, filter](EntityHandle c) { return world.store.has<Position>(c) && filter(world, pawn, c); };
}

}  // namespace

std::optional<NearestTarget> find_nearest(GameWorld& world, EntityHandle pawn, const ExcludeSet& exclude,
                                          CandidateFilter filter) {
    const SenseCaps caps = sense_caps(world, pawn);
    if (!caps.has_eyes) return std::nullopt;
    return nearest_in_sight(world, pawn, caps.radius_tiles, exclude, standing_and(world, pawn, filter));
}

std::optional<NearestTarget> find_any(GameWorld& world, EntityHandle pawn, const ExcludeSet& exclude,
                                      CandidateFilter filter) {
    const SenseCaps caps = sense_caps(world, pawn);
    if (!caps.has_eyes) return std::nullopt;
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return std::nullopt;
    std::optional<NearestTarget> first;
    for_each_candidate(world, Searcher{pawn, *pos, owner_view(world, pawn), caps.radius_tiles, exclude},
                       standing_and(world, pawn, filter), [&](EntityHandle c, const Position& cp) {
                           NearestKeeper keep(*pos);
                           keep.offer(c, cp);
                           first = keep.result();
                           return true;
                       });
    return first;
}

namespace {

// The test of the designated searches: designated with `kind` for exactly this owner.
auto designated_for(const GameWorld& world, DesignationKind kind, std::string_view owner) {
    return [&world, kind, owner](EntityHandle c) {
        const Designated* d = world.store.get<Designated>(c);
        return d && d->kind == kind && d->owner_id == owner;
    };
}

}  // namespace

std::optional<NearestTarget> find_nearest_designated(const GameWorld& world, EntityHandle pawn,
                                                     DesignationKind kind, std::uint32_t radius,
                                                     const ExcludeSet& exclude) {
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return std::nullopt;
    const std::string_view owner = owner_view(world, pawn);
    NearestKeeper best(*pos);
    for_each_designated_candidate(world, Searcher{pawn, *pos, owner, radius, exclude},
                                  designated_for(world, kind, owner),
                                  [&](EntityHandle c, const Position& cp) { best.offer(c, cp); });
    return best.result();
}

bool any_designated(const GameWorld& world, EntityHandle pawn, DesignationKind kind, std::uint32_t radius,
                    const ExcludeSet& exclude) {
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return false;
    const std::string_view owner = owner_view(world, pawn);
    bool found = false;
    for_each_designated_candidate(world, Searcher{pawn, *pos, owner, radius, exclude},
                                  designated_for(world, kind, owner),
                                  [&](EntityHandle, const Position&) { return found = true; });
    return found;
}

std::uint8_t designated_kinds_present(const GameWorld& world, EntityHandle pawn) {
    constexpr std::uint8_t kEveryKind = designation_bit(DesignationKind::Harvest) |
                                        designation_bit(DesignationKind::Haul) |
                                        designation_bit(DesignationKind::Chop) | designation_bit(DesignationKind::Mine);
    static_assert(boost::mp11::mp_size<boost::describe::describe_enumerators<DesignationKind>>::value == 4,
                  "every designation kind has its bit in kEveryKind");
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return 0;
    const std::string_view owner = owner_view(world, pawn);
    std::uint8_t found = 0;
    // A designation for the owner is known wherever it lies, so the sight given plays no part.
    const ExcludeSet none;
    for_each_designated_candidate(
        world, Searcher{pawn, *pos, owner, 0, none},
        [&](EntityHandle c) {
            const Designated* d = world.store.get<Designated>(c);
            return d && !(found & designation_bit(d->kind)) && d->owner_id == owner;
        },
        [&](EntityHandle c, const Position&) {
            found |= designation_bit(world.store.get<Designated>(c)->kind);
            return found == kEveryKind;
        });
    return found;
}

std::optional<NearestTarget> find_nearest_material(const GameWorld& world, EntityHandle pawn, std::string_view type,
                                                   std::uint32_t radius, const ExcludeSet& exclude) {
    return nearest_in_sight(world, pawn, radius, exclude, [&](EntityHandle c) {
        const EntityType* t = world.store.get<EntityType>(c);
        return t && t->id == type;
    });
}

namespace leisure {

// What a leisure item in another area than the pawn's loses in value.
constexpr double kOtherAreaPenalty = 100.0;

std::optional<LeisureChoice> find_best_leisure(GameWorld& world, EntityHandle pawn, const ExcludeSet& exclude) {
    const SenseCaps caps = sense_caps(world, pawn);
    if (!caps.has_eyes) return std::nullopt;
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return std::nullopt;
    const Searcher s{pawn, *pos, owner_view(world, pawn), caps.radius_tiles, exclude};

    std::optional<EntityHandle> best;
    const Position* best_pos = nullptr;
    double best_value = 0.0;
    for_each_candidate(
        world, s,
        [&](EntityHandle c) {
            // Not a number would compare false both ways and infinity would beat every real item.
            const LeisureItem* item = world.store.get<LeisureItem>(c);
            return item && std::isfinite(item->quality);
        },
        [&](EntityHandle c, const Position& cp) {
            // Tile differences in 32-bit signed arithmetic, then as floats.
            const auto dx = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(cp.x) -
                                                                          static_cast<std::uint32_t>(pos->x)));
            const auto dy = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(cp.y) -
                                                                          static_cast<std::uint32_t>(pos->y)));
            const double penalty = cp.area == pos->area ? 0.0 : kOtherAreaPenalty;
            const double value = world.store.get<LeisureItem>(c)->quality - (dx * dx + dy * dy) / 50.0 - penalty;
            if (best && !(value > best_value)) return;
            best = c;
            best_value = value;
            best_pos = &cp;
        });
    if (!best) return std::nullopt;
    return LeisureChoice{*best, best_pos->x, best_pos->y, best_pos->area};
}

}  // namespace leisure

std::optional<DropSpot> find_zone_drop_spot(const GameWorld& world, EntityHandle pawn, std::string_view area) {
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return std::nullopt;
    const std::optional<CarriedItem> item = carried_item(world, pawn);
    // Squared distance from the pawn to the zone's top-left tile, in wrapping 32-bit arithmetic (the
    // 10000 of another area included), the pawn's coordinates taken as they are in its own area.
    const auto zones_of = [&](std::string_view zone_area, std::vector<ZoneCandidate>& out) {
        for (const StockpileZone& z : world::stockpile_index::stockpiles_in(world, zone_area)) {
            out.push_back(ZoneCandidate{nearest_score(pos->x, pos->y, area, z.rect.x, z.rect.y, zone_area),
                                        z.zone.index, &z, zone_area});
        }
    };

    struct DropZones {};
    LentVector<ZoneCandidate, DropZones> zones;
    zones_of(area, *zones);
    if (auto spot = first_accepted_tile(world, *zones, item)) return spot;

    // Without a portal edge the area reaches no other.
    if (!world.cartographer().has_portal_in(area)) return std::nullopt;
    zones->clear();
    const auto reachable = world.cartographer().reachable_areas(area);  // the zones name these strings
    for (const std::string& other : reachable) {
        if (other != area) zones_of(other, *zones);
    }
    return first_accepted_tile(world, *zones, item);
}

bool tile_accepts_pawn_drop(const GameWorld& world, EntityHandle pawn, std::string_view area, std::int32_t x,
                            std::int32_t y) {
    return tile_accepts(world, carried_item(world, pawn), area, x, y);
}

}  // namespace jobs

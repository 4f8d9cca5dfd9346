#include "systems/zones.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/limits.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "faction/goals.hpp"
#include "systems/growth.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/forestry.hpp"
#include "world/placed.hpp"
#include "world/spawn.hpp"
#include "world/stockpile_index.hpp"
#include "world/area_walks.hpp"

namespace systems::zones {

namespace {

// An area with more zones than this finds the zone holding a tile through a grid over its map;
// below it a look at each of its zones costs no more.
constexpr std::size_t kZonesScannedInTurn = 8;
constexpr std::uint32_t kNoZone = UINT32_MAX;
// The largest map (in tiles) the zone steps keep grids over; a larger one, which only a save made
// by hand can hold, is walked zone by zone as before, so that no grid takes more than a few MB.
constexpr std::int64_t kMostGridTiles = std::int64_t{1} << 20;

bool grid_fits(const Cartographer::MapView& view) {
    return view.cols >= 1 && view.rows >= 1 && std::int64_t{view.cols} * view.rows <= kMostGridTiles;
}

// The owned zones of each area, each list in collection order: a thing can only lie in the zones of
// its own area, so only those are tested, and the first of them that holds it is still the first of
// the whole collection. An area with many zones has the answer for each tile of its map worked out
// once, so that a look costs the same however many zones it holds.
class ZonesByArea {
public:
    ZonesByArea(const Cartographer& cartographer, std::vector<OwnedZone> zones) : zones_(std::move(zones)) {
        for (std::size_t i = 0; i < zones_.size(); ++i) by_area_[zones_[i].area].zones.push_back(i);
        for (auto& [area, in_area] : by_area_) {
            if (in_area.zones.size() > kZonesScannedInTurn) index_tiles(cartographer, area, in_area);
        }
    }
    bool empty() const { return zones_.empty(); }
    const std::vector<OwnedZone>& list() const { return zones_; }
    // The first zone holding the tile.
    const OwnedZone* first_holding(const Position& pos) const {
        const auto it = by_area_.find(pos.area);
        if (it == by_area_.end()) return nullptr;
        const InArea& in_area = it->second;
        if (!in_area.first.empty() && pos.x >= 0 && pos.y >= 0 && pos.x < in_area.cols && pos.y < in_area.rows) {
            const std::uint32_t i = in_area.first[static_cast<std::size_t>(pos.y) * static_cast<std::size_t>(in_area.cols) +
                                                  static_cast<std::size_t>(pos.x)];
            return i == kNoZone ? nullptr : &zones_[i];
        }
        for (const std::size_t i : in_area.zones) {
            if (rect_contains(zones_[i].rect, pos.x, pos.y)) return &zones_[i];
        }
        return nullptr;
    }

private:
    struct InArea {
        std::vector<std::size_t> zones;
        // Per tile of the map, row by row, the index of the first zone holding it; empty when the
        // zones are looked at in turn.
        std::vector<std::uint32_t> first;
        std::int32_t cols = 0;
        std::int32_t rows = 0;
    };

    // Each zone in turn takes the tiles of its rectangle that no earlier zone took. Every row keeps,
    // for each tile, a way to the next tile not yet taken (shortened as it is followed), so a row
    // taken already is crossed in a step or two: the cost is the map's tiles plus each zone's rows,
    // however large the zones or however many lie on top of each other.
    void index_tiles(const Cartographer& cartographer, std::string_view area, InArea& in_area) const {
        const auto view = cartographer.map_view(area);
        if (!view || !grid_fits(*view)) return;
        const auto cols = static_cast<std::size_t>(view->cols);
        const std::size_t stride = cols + 1;
        std::vector<std::uint32_t> next(stride * static_cast<std::size_t>(view->rows));
        for (std::size_t i = 0; i < next.size(); ++i) next[i] = static_cast<std::uint32_t>(i % stride);
        in_area.first.assign(cols * static_cast<std::size_t>(view->rows), kNoZone);
        for (const std::size_t z : in_area.zones) {
            const MapSpan span = clip_to_map(zones_[z].rect, view->cols, view->rows);
            if (span.empty()) continue;
            for (auto y = static_cast<std::size_t>(span.y0); y < static_cast<std::size_t>(span.y1); ++y) {
                std::uint32_t* row = &next[y * stride];
                const auto free_from = [row](std::uint32_t x) {
                    while (row[x] != x) {
                        row[x] = row[row[x]];
                        x = row[x];
                    }
                    return x;
                };
                for (std::uint32_t x = free_from(static_cast<std::uint32_t>(span.x0)); x < span.x1; x = free_from(x + 1)) {
                    in_area.first[y * cols + x] = static_cast<std::uint32_t>(z);
                    row[x] = x + 1;
                }
            }
        }
        in_area.cols = view->cols;
        in_area.rows = view->rows;
    }

    std::vector<OwnedZone> zones_;
    StringMap<InArea> by_area_;
};

using Designations = std::vector<std::pair<EntityHandle, std::string>>;

void apply_designations(GameWorld& world, const Designations& list, DesignationKind kind) {
    for (const auto& [entity, owner] : list) {
        world.insert(entity, Designated{kind, owner});
    }
}

// What a look at one haulable thing on the map finds: the zone whose owner designates it for hauling
// (none when it is designated or reserved already, stored on a stockpile, or in no zone), and whether
// only a reservation held it back.
struct LooseLook {
    const OwnedZone* zone = nullptr;
    bool reserved = false;
};

LooseLook look_at_loose_item(const GameWorld& world, const ZonesByArea& zones, EntityHandle e, const Position& pos) {
    if (world.store.has<Designated>(e)) return {};
    if (world.store.has<Reserved>(e)) return {nullptr, true};
    // On any stockpile, whoever owns it: stored already.
    if (world::stockpile_index::on_stockpile(world, pos.area, pos.x, pos.y)) return {};
    return {zones.first_holding(pos), false};
}

}  // namespace

// What one caller of the loose-item walk keeps between its passes. Between two passes a thing's look
// can only come out differently when the thing itself was written (every shown component goes through
// the world, which logs the entity), when a zone changed (any zone: stockpiles hold things back too),
// or when it was reserved at its last look (a reservation is the server's own bookkeeping, written
// without a record). So a pass with the zones unchanged looks only at the things written since the
// last pass and at those a reservation held back then; the others would come out as they did, undesignated.
struct LooseItemWatch {
    std::optional<ZonesByArea> zones;  // the zones of the last pass; none before the first
    std::uint64_t zone_changes = 0;    // the store's Zone changes when they were collected
    std::vector<EntityHandle> reserved;
};

struct KeptWalks::Watches {
    LooseItemWatch haul;
    LooseItemWatch forestry;
};

KeptWalks::KeptWalks() : watches_(std::make_unique<Watches>()) {}
KeptWalks::~KeptWalks() = default;
KeptWalks::KeptWalks(KeptWalks&&) noexcept = default;
KeptWalks& KeptWalks::operator=(KeptWalks&&) noexcept = default;

namespace {

constexpr std::size_t kHaulReader = 0;
constexpr std::size_t kForestryReader = 1;

// Every thing that could be designated for hauling, in the store's query order: those of `candidates`
// (any order, repeats and dead handles allowed) when not null, else every thing on the map.
Designations loose_item_designations(GameWorld& world, const ZonesByArea& zones, std::vector<EntityHandle>* candidates,
                                     std::vector<EntityHandle>& reserved) {
    Designations list;
    const auto look = [&](EntityHandle e, const Position& pos) {
        const LooseLook found = look_at_loose_item(world, zones, e, pos);
        if (found.reserved) reserved.push_back(e);
        if (found.zone) list.emplace_back(e, found.zone->owner_id);
    };
    if (!candidates) {
        world.store.each<Position, EntityType, Haulable>(
            [&](EntityHandle e, const Position& pos, const EntityType&, const Haulable&) { look(e, pos); });
        return list;
    }
    // Ascending slot is the store's query order; a slot holds one live incarnation at most.
    std::sort(candidates->begin(), candidates->end(),
              [](EntityHandle a, EntityHandle b) { return a.index < b.index || (a.index == b.index && a.generation < b.generation); });
    candidates->erase(std::unique(candidates->begin(), candidates->end()), candidates->end());
    for (const EntityHandle e : *candidates) {
        if (!world.store.has<Haulable>(e) || !world.store.has<EntityType>(e)) continue;
        if (const Position* pos = world.store.get<Position>(e)) look(e, *pos);
    }
    return list;
}

// Loose haulable things in the zones of `collect()`, to be designated for hauling: neither designated
// nor reserved already, and not stored on a stockpile. The same designations, in the same order, as a
// look at every thing on the map; `watch` and the change log's `reader` let a pass look only at what
// may have changed, and keep the zones while no zone changed.
template <class Collect>
void designate_loose_items(GameWorld& world, LooseItemWatch& watch, std::size_t reader, Collect&& collect) {
    std::vector<EntityHandle> candidates;
    const bool log_known = world.take_written(reader, candidates);
    bool zones_kept = log_known && watch.zones && watch.zone_changes == world.store.changes<Zone>();
    if (zones_kept) {
        for (const EntityHandle e : candidates) {
            if (world.store.has<Zone>(e)) {
                zones_kept = false;
                break;
            }
        }
    }
    if (!zones_kept) {
        watch.zones.emplace(world.cartographer(), collect());
        watch.zone_changes = world.store.changes<Zone>();
    }
    if (watch.zones->empty()) {
        // Nothing to designate, nothing to keep: the log need not be kept for this walk either.
        world.leave_written(reader);
        watch = LooseItemWatch{};
        return;
    }
    std::vector<EntityHandle> reserved;
    Designations list;
    if (zones_kept) {
        candidates.insert(candidates.end(), watch.reserved.begin(), watch.reserved.end());
        list = loose_item_designations(world, *watch.zones, &candidates, reserved);
    } else {
        list = loose_item_designations(world, *watch.zones, nullptr, reserved);
    }
    watch.reserved = std::move(reserved);
    apply_haul_designations(world, list);
}

world::forestry::Rect plot_rect(const TileRect& r) { return world::forestry::Rect{r.x, r.y, r.width, r.height}; }

// A forestry zone that replants, with the faction that sows it.
struct SowingZone {
    std::string owner_id;
    std::string area;
    EntityHandle faction;
    TileRect rect;
};

// Counts over the tiles of a map that change one tile at a time and are asked for rectangles: each
// costs a few steps per row and column bit of the map's size.
class TileCounts {
public:
    TileCounts(std::int32_t cols, std::int32_t rows)
        : cols_(cols),
          rows_(rows),
          tree_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0),
          tiles_(tree_.size(), 0) {}
    void add(std::int32_t x, std::int32_t y) {
        ++tiles_[cell(y + 1, x + 1)];
        for (std::int32_t i = y + 1; i <= rows_; i += i & -i) {
            for (std::int32_t j = x + 1; j <= cols_; j += j & -j) ++tree_[cell(i, j)];
        }
    }
    // The count of the tiles (x, y) with x < x1 and y < y1.
    std::uint32_t before(std::int64_t x1, std::int64_t y1) const {
        std::uint32_t n = 0;
        for (auto i = static_cast<std::int32_t>(y1); i > 0; i -= i & -i) {
            for (auto j = static_cast<std::int32_t>(x1); j > 0; j -= j & -j) n += tree_[cell(i, j)];
        }
        return n;
    }
    std::uint32_t on(std::int64_t x, std::int64_t y) const {
        return tiles_[cell(static_cast<std::int32_t>(y) + 1, static_cast<std::int32_t>(x) + 1)];
    }
    std::uint32_t in(const MapSpan& s) const {
        if (s.empty()) return 0;
        return before(s.x1, s.y1) - before(s.x0, s.y1) - before(s.x1, s.y0) + before(s.x0, s.y0);
    }

private:
    std::size_t cell(std::int32_t i, std::int32_t j) const {
        return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(j - 1);
    }
    std::int32_t cols_, rows_;
    std::vector<std::uint32_t> tree_;   // the sums of the counts over the tree's ranges of rows and columns
    std::vector<std::uint32_t> tiles_;  // the counts themselves, row by row
};

// What one owner's forestry zones in one area are sown against: the owner's growing plants and
// planting sites there, counted per tile (and listed when off the map), and the owner's other zones,
// painted over the map. Worked out once per pass and kept up to date with what the pass sows, it
// gives each zone the occupancy that world::forestry::forestry_plot_occupancy would find, at the cost of
// the zone's own tiles at most, and nothing for a zone already holding its trees.
struct OwnerPlot {
    OwnerPlot(std::int32_t cols, std::int32_t rows, world::forestry::KeepFree keep) : counts(cols, rows), keep_free(std::move(keep)) {}

    void add(const TilePos& tile, std::int32_t cols, std::int32_t rows) {
        if (tile.first >= 0 && tile.second >= 0 && tile.first < cols && tile.second < rows) {
            counts.add(tile.first, tile.second);
        } else {
            off_map.push_back(tile);
        }
    }

    TileCounts counts;
    std::vector<TilePos> off_map;
    world::forestry::KeepFree keep_free;
};

// The owner plots of one area, for the owners that sow there.
struct AreaPlots {
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    StringMap<OwnerPlot> owners;
};

// The owner's zones of the area that are no forestry zones: its forestry zones sow around them.
std::vector<world::forestry::Rect> kept_free(const GameWorld& world, const std::string& owner, std::string_view area) {
    std::vector<world::forestry::Rect> out;
    for (const TileRect& r : faction::goals::faction_owned_zone_rects_filtered(
             world, owner, area, faction::goals::ZoneTypeFilter::every_type_but(ZoneType::Forestry))) {
        out.push_back(plot_rect(r));
    }
    return out;
}

AreaPlots plots_of_area(const GameWorld& world, const std::string& area, const Cartographer::MapView& view,
                        const std::vector<SowingZone>& zones) {
    AreaPlots plots{view.cols, view.rows, {}};
    for (const SowingZone& z : zones) {
        if (z.area != area || plots.owners.contains(z.owner_id)) continue;
        plots.owners.emplace(z.owner_id, OwnerPlot(view.cols, view.rows,
                                                   world::forestry::KeepFree::painted(kept_free(world, z.owner_id, area),
                                                                               view.cols, view.rows)));
    }
    world::area_walks::each_in_area(world, area, [&](EntityHandle e, const Position& pos) {
        if (!world.store.has<Growable>(e) && !world.store.has<BeingPlanted>(e)) return;
        const Owner* owner = world.store.get<Owner>(e);
        if (!owner) return;
        const auto it = plots.owners.find(owner->id);
        if (it != plots.owners.end()) it->second.add(TilePos{pos.x, pos.y}, view.cols, view.rows);
    });
    return plots;
}

// The owner's plants and sites in the zone's rectangle, as forestry_plot_occupancy counts them; the
// set of their tiles only when the count is below the limit (only then is it walked).
world::forestry::PlotOccupancy occupancy_of(const OwnerPlot& plot, const AreaPlots& plots, const world::forestry::Rect& rect,
                                     std::uint32_t limit) {
    world::forestry::PlotOccupancy out;
    const std::int64_t w = static_cast<std::int32_t>(rect.width), h = static_cast<std::int32_t>(rect.height);
    const MapSpan span = clip_to_map(rect.x, rect.y, w, h, plots.cols, plots.rows);
    out.count = plot.counts.in(span);
    for (const TilePos& t : plot.off_map) {
        if (rect.contains(t.first, t.second)) ++out.count;
    }
    if (out.count >= limit) return out;
    for (const TilePos& t : plot.off_map) {
        if (rect.contains(t.first, t.second)) out.tiles.insert(t);
    }
    if (out.count == 0 || span.empty()) return out;
    for (std::int64_t y = span.y0; y < span.y1; ++y) {
        for (std::int64_t x = span.x0; x < span.x1; ++x) {
            if (plot.counts.on(x, y) != 0) out.tiles.emplace(x, y);
        }
    }
    return out;
}

// What a zone sows are planting sites of its area like those players place, under the same bound
// for the area: the sites the area has room for, counting those standing there, whoever placed them
// (one being despawned included).
std::size_t area_room(const GameWorld& world, std::string_view area) {
    const AreaSet* sites = world.areas().members_with<BeingPlanted>(area);
    const std::size_t standing = sites ? sites->size() : 0;
    return base::limits::kMaxPlantingSitesPerArea - std::min(standing, base::limits::kMaxPlantingSitesPerArea);
}

// Each zone in collection order, as world::forestry::sow_forestry_trees would sow it with the owner's
// other zones of the area kept free and no more sites than the area has room for; the counts of an
// area are made when its first zone comes.
void sow(GameWorld& world, const std::vector<SowingZone>& zones) {
    StringMap<std::optional<AreaPlots>> areas;
    for (const SowingZone& z : zones) {
        if (world::placed::budget_spent(world)) return;  // nothing is sown while the world holds its bound
        auto [it, first] = areas.try_emplace(z.area);
        const auto view = world.cartographer().map_view(z.area);
        if (!view) continue;  // no map: no tile to sow
        if (first && grid_fits(*view)) it->second = plots_of_area(world, z.area, *view, zones);
        const world::forestry::Rect rect = plot_rect(z.rect);
        if (!it->second) {
            // A map too large for the counts: the zone counts its plot over the area.
            const std::uint32_t most = kForestryTreeLimit;
            world::forestry::PlotOccupancy occupied = world::forestry::forestry_plot_occupancy(world, z.owner_id, z.area, rect);
            const std::size_t room = area_room(world, z.area);
            if (occupied.count >= most || room == 0) continue;
            world::forestry::sow_pattern(world, z.faction, z.area, rect, kForestryPlant,
                                  static_cast<std::uint32_t>(std::min<std::size_t>(most, std::size_t{occupied.count} + room)),
                                  kept_free(world, z.owner_id, z.area), std::nullopt, occupied);
            continue;
        }
        AreaPlots& plots = *it->second;
        OwnerPlot& plot = plots.owners.at(z.owner_id);
        world::forestry::PlotOccupancy occupied = occupancy_of(plot, plots, rect, kForestryTreeLimit);
        if (occupied.count >= kForestryTreeLimit) continue;
        const std::size_t room = area_room(world, z.area);
        if (room == 0) continue;
        const auto limit = static_cast<std::uint32_t>(
            std::min<std::size_t>(kForestryTreeLimit, std::size_t{occupied.count} + room));
        const std::set<TilePos> before = occupied.tiles;
        const world::forestry::SowResult sown = world::forestry::sow_pattern(world, z.faction, z.area, rect, kForestryPlant, limit,
                                                               plot.keep_free, std::nullopt, occupied);
        if (sown.sown == 0) continue;
        // The new sites are their faction's, whose plot (when it sows here) counts them from now on.
        const auto sites_plot = plots.owners.find(world::spawn::faction_owner_id(world, z.faction));
        if (sites_plot == plots.owners.end()) continue;
        for (const TilePos& t : occupied.tiles) {
            if (!before.contains(t)) sites_plot->second.add(t, plots.cols, plots.rows);
        }
    }
}

}  // namespace

std::vector<OwnedZone> collect_owned_zones(const GameWorld& world, std::initializer_list<ZoneType> types) {
    std::vector<OwnedZone> out;
    world.store.each<Position, Zone>([&](EntityHandle e, const Position& pos, const Zone& zone) {
        if (std::find(types.begin(), types.end(), zone.zone_type) == types.end()) return;
        if (auto owner = world::faction::owner_id_of(world, e)) {
            out.push_back(OwnedZone{e, pos.area, zone_rect(pos, zone), std::move(*owner)});
        }
    });
    return out;
}

void apply_haul_designations(GameWorld& world, const std::vector<std::pair<EntityHandle, std::string>>& list) {
    apply_designations(world, list, DesignationKind::Haul);
}

void harvest_zone_system(GameWorld& world) {
    const ZonesByArea zones(world.cartographer(), collect_owned_zones(world, {ZoneType::Harvest}));
    if (zones.empty()) return;
    Designations list;
    world.store.each<Position, Harvestable, Growable>(
        [&](EntityHandle e, const Position& pos, const Harvestable& harvestable, const Growable&) {
            if (!harvestable.harvestable || world.store.has<Designated>(e)) return;
            if (const OwnedZone* zone = zones.first_holding(pos)) list.emplace_back(e, zone->owner_id);
        });
    apply_designations(world, list, DesignationKind::Harvest);
}

void haul_zone_system(GameWorld& world, KeptWalks& walks) {
    designate_loose_items(world, walks.watches_->haul, kHaulReader,
                          [&] { return collect_owned_zones(world, {ZoneType::Harvest, ZoneType::Haul}); });
}

void forget_kept_walks(GameWorld& world, KeptWalks& walks) {
    world.leave_written(kHaulReader);
    world.leave_written(kForestryReader);
    *walks.watches_ = KeptWalks::Watches{};
}

void forestry_zone_system(GameWorld& world, KeptWalks& walks) {
    std::vector<OwnedZone> owned = collect_owned_zones(world, {ZoneType::Forestry});
    if (owned.empty()) {
        world.leave_written(kForestryReader);
        walks.watches_->forestry = LooseItemWatch{};
        return;
    }
    std::vector<SowingZone> sowing;
    for (const OwnedZone& z : owned) {
        const Zone* zone = world.store.get<Zone>(z.zone);
        const FactionMember* member = world.store.get<FactionMember>(z.zone);
        if (zone && zone->replant_trees && member) {
            sowing.push_back(SowingZone{z.owner_id, z.area, member->faction, z.rect});
        }
    }
    const ZonesByArea zones(world.cartographer(), owned);

    Designations chop;
    world.store.each<Position, Choppable>([&](EntityHandle e, const Position& pos, const Choppable&) {
        // A growing tree is felled only once it is ready; a wild one always can be.
        if (const Growable* g = world.store.get<Growable>(e); g && !world::forestry::growable_chop_work(world, e, *g).ready) return;
        if (world.store.has<Designated>(e)) return;
        if (const OwnedZone* zone = zones.first_holding(pos)) chop.emplace_back(e, zone->owner_id);
    });
    apply_designations(world, chop, DesignationKind::Chop);

    designate_loose_items(world, walks.watches_->forestry, kForestryReader, [&] { return zones.list(); });
    sow(world, sowing);
}

}  // namespace systems::zones

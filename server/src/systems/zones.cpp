#include "systems/zones.hpp"

#include <algorithm>
#include <optional>

#include "faction/goals.hpp"
#include "systems/growth.hpp"
#include "world/faction.hpp"
#include "world/forestry.hpp"
#include "world/stockpile_index.hpp"

namespace systems::zones {

namespace {

// The owned zones of each area, each list in collection order: a thing can only lie in the zones of
// its own area, so only those are tested, and the first of them that holds it is still the first of
// the whole collection.
class ZonesByArea {
public:
    explicit ZonesByArea(std::vector<OwnedZone> zones) : zones_(std::move(zones)) {
        for (std::size_t i = 0; i < zones_.size(); ++i) by_area_[zones_[i].area].push_back(i);
    }
    bool empty() const { return zones_.empty(); }
    const std::vector<OwnedZone>& list() const { return zones_; }
    // The first zone holding the tile.
    const OwnedZone* first_holding(const Position& pos) const {
        const auto it = by_area_.find(pos.area);
        if (it == by_area_.end()) return nullptr;
        for (const std::size_t i : it->second) {
            if (rect_contains(zones_[i].rect, pos.x, pos.y)) return &zones_[i];
        }
        return nullptr;
    }

private:
    std::vector<OwnedZone> zones_;
    StringMap<std::vector<std::size_t>> by_area_;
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
    if (world.has<Designated>(e)) return {};
    if (world.has<Reserved>(e)) return {nullptr, true};
    // On any stockpile, whoever owns it: stored already.
    if (stockpile_index::on_stockpile(world, pos.area, pos.x, pos.y)) return {};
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

struct KeptWalks {
    LooseItemWatch haul;
    LooseItemWatch forestry;
};

namespace {

constexpr std::size_t kHaulReader = 0;
constexpr std::size_t kForestryReader = 1;

KeptWalks& kept_walks(GameWorld& world) {
    if (!world.zone_walks) {
        world.zone_walks = {new KeptWalks(), [](KeptWalks* k) { delete k; }};
    }
    return *world.zone_walks;
}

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
        world.each<Position, EntityType, Haulable>(
            [&](EntityHandle e, const Position& pos, const EntityType&, const Haulable&) { look(e, pos); });
        return list;
    }
    // Ascending slot is the store's query order; a slot holds one live incarnation at most.
    std::sort(candidates->begin(), candidates->end(),
              [](EntityHandle a, EntityHandle b) { return a.index < b.index || (a.index == b.index && a.generation < b.generation); });
    candidates->erase(std::unique(candidates->begin(), candidates->end()), candidates->end());
    for (const EntityHandle e : *candidates) {
        if (!world.has<Haulable>(e) || !world.has<EntityType>(e)) continue;
        if (const Position* pos = world.get<Position>(e)) look(e, *pos);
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
            if (world.has<Zone>(e)) {
                zones_kept = false;
                break;
            }
        }
    }
    if (!zones_kept) {
        watch.zones.emplace(collect());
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

forestry::Rect plot_rect(const TileRect& r) { return forestry::Rect{r.x, r.y, r.width, r.height}; }

// A forestry zone that replants, with the faction that sows it.
struct SowingZone {
    std::string owner_id;
    std::string area;
    EntityHandle faction;
    TileRect rect;
};

void sow(GameWorld& world, const std::vector<SowingZone>& zones) {
    for (const SowingZone& z : zones) {
        std::vector<forestry::Rect> keep_free;
        for (const TileRect& r : faction::goals::faction_owned_zone_rects_filtered(
                 world, z.owner_id, z.area, faction::goals::ZoneTypeFilter::every_type_but(ZoneType::Forestry))) {
            keep_free.push_back(plot_rect(r));
        }
        forestry::sow_forestry_trees(world, z.faction, z.owner_id, z.area, plot_rect(z.rect), kForestryPlant,
                                     kForestryTreeLimit, keep_free);
    }
}

}  // namespace

std::vector<OwnedZone> collect_owned_zones(const GameWorld& world, std::initializer_list<ZoneType> types) {
    std::vector<OwnedZone> out;
    world.each<Position, Zone>([&](EntityHandle e, const Position& pos, const Zone& zone) {
        if (std::find(types.begin(), types.end(), zone.zone_type) == types.end()) return;
        if (auto owner = faction::owner_id_of(world, e)) {
            out.push_back(OwnedZone{e, pos.area, zone_rect(pos, zone), std::move(*owner)});
        }
    });
    return out;
}

void apply_haul_designations(GameWorld& world, const std::vector<std::pair<EntityHandle, std::string>>& list) {
    apply_designations(world, list, DesignationKind::Haul);
}

void harvest_zone_system(GameWorld& world) {
    const ZonesByArea zones(collect_owned_zones(world, {ZoneType::Harvest}));
    if (zones.empty()) return;
    Designations list;
    world.each<Position, Harvestable, Growable>(
        [&](EntityHandle e, const Position& pos, const Harvestable& harvestable, const Growable&) {
            if (!harvestable.harvestable || world.has<Designated>(e)) return;
            if (const OwnedZone* zone = zones.first_holding(pos)) list.emplace_back(e, zone->owner_id);
        });
    apply_designations(world, list, DesignationKind::Harvest);
}

void haul_zone_system(GameWorld& world) {
    designate_loose_items(world, kept_walks(world).haul, kHaulReader,
                          [&] { return collect_owned_zones(world, {ZoneType::Harvest, ZoneType::Haul}); });
}

void forget_kept_walks(GameWorld& world) {
    world.leave_written(kHaulReader);
    world.leave_written(kForestryReader);
    world.zone_walks.reset();
}

void forestry_zone_system(GameWorld& world) {
    std::vector<OwnedZone> owned = collect_owned_zones(world, {ZoneType::Forestry});
    if (owned.empty()) {
        world.leave_written(kForestryReader);
        kept_walks(world).forestry = LooseItemWatch{};
        return;
    }
    std::vector<SowingZone> sowing;
    for (const OwnedZone& z : owned) {
        const Zone* zone = world.get<Zone>(z.zone);
        const FactionMember* member = world.get<FactionMember>(z.zone);
        if (zone && zone->replant_trees && member) {
            sowing.push_back(SowingZone{z.owner_id, z.area, member->faction, z.rect});
        }
    }
    const ZonesByArea zones(owned);

    Designations chop;
    world.each<Position, Choppable>([&](EntityHandle e, const Position& pos, const Choppable&) {
        // A growing tree is felled only once it is ready; a wild one always can be.
        if (const Growable* g = world.get<Growable>(e); g && !forestry::growable_chop_work(world, e, *g).ready) return;
        if (world.has<Designated>(e)) return;
        if (const OwnedZone* zone = zones.first_holding(pos)) chop.emplace_back(e, zone->owner_id);
    });
    apply_designations(world, chop, DesignationKind::Chop);

    designate_loose_items(world, kept_walks(world).forestry, kForestryReader, [&] { return zones.list(); });
    sow(world, sowing);
}

}  // namespace systems::zones

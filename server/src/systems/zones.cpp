#include "systems/zones.hpp"

#include <algorithm>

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

// Loose haulable things in the zones, to be designated for hauling: neither designated nor reserved
// already, and not stored on a stockpile.
void designate_loose_items(GameWorld& world, const ZonesByArea& zones) {
    if (zones.empty()) return;
    Designations list;
    world.each<Position, EntityType, Haulable>([&](EntityHandle e, const Position& pos, const EntityType&,
                                                   const Haulable&) {
        if (world.has<Designated>(e) || world.has<Reserved>(e)) return;
        // On any stockpile, whoever owns it: stored already.
        if (stockpile_index::on_stockpile(world, pos.area, pos.x, pos.y)) return;
        if (const OwnedZone* zone = zones.first_holding(pos)) list.emplace_back(e, zone->owner_id);
    });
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
    designate_loose_items(world, ZonesByArea(collect_owned_zones(world, {ZoneType::Harvest, ZoneType::Haul})));
}

void forestry_zone_system(GameWorld& world) {
    std::vector<OwnedZone> owned = collect_owned_zones(world, {ZoneType::Forestry});
    if (owned.empty()) return;
    std::vector<SowingZone> sowing;
    for (const OwnedZone& z : owned) {
        const Zone* zone = world.get<Zone>(z.zone);
        const FactionMember* member = world.get<FactionMember>(z.zone);
        if (zone && zone->replant_trees && member) {
            sowing.push_back(SowingZone{z.owner_id, z.area, member->faction, z.rect});
        }
    }
    const ZonesByArea zones(std::move(owned));

    Designations chop;
    world.each<Position, Choppable>([&](EntityHandle e, const Position& pos, const Choppable&) {
        // A growing tree is felled only once it is ready; a wild one always can be.
        if (const Growable* g = world.get<Growable>(e); g && !forestry::growable_chop_work(world, e, *g).ready) return;
        if (world.has<Designated>(e)) return;
        if (const OwnedZone* zone = zones.first_holding(pos)) chop.emplace_back(e, zone->owner_id);
    });
    apply_designations(world, chop, DesignationKind::Chop);

    designate_loose_items(world, zones);
    sow(world, sowing);
}

}  // namespace systems::zones

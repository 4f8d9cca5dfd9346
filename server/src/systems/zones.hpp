#pragma once
// Zone upkeep: what the zones players and factions lay out stand for in the world.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "components/zone.hpp"
#include "world/core/game_world.hpp"
#include "world/zone_tiles.hpp"

namespace systems::zones {

// Ticks between two passes of the zone steps.
inline constexpr std::uint64_t kZonePeriod = 10;
// What forestry zones that replant sow, and how many trees and sites one such zone holds at most.
inline constexpr std::string_view kForestryPlant = "PlantedTree";
inline constexpr std::uint32_t kForestryTreeLimit = 8;

// A zone with an owner: where it lies and whose it is.
struct OwnedZone {
    EntityHandle zone;
    std::string area;
    TileRect rect;
    std::string owner_id;

    friend bool operator==(const OwnedZone&, const OwnedZone&) = default;
};

// Every zone with Position and Zone of one of the types that has an owner (Owner), in query order.
std::vector<OwnedZone> collect_owned_zones(const GameWorld& world, std::initializer_list<ZoneType> types);

// Designates each listed entity, in order, for hauling by the owner (replacing any designation it
// had), and marks it changed.
void apply_haul_designations(GameWorld& world, const std::vector<std::pair<EntityHandle, std::string>>& list);

// What the haul and forestry passes keep between their passes, for one world: the zones of the last
// pass and the things a reservation held back then. A cache: a fresh one costs one walk over the map.
class KeptWalks {
public:
    KeptWalks();
    ~KeptWalks();
    KeptWalks(KeptWalks&&) noexcept;
    KeptWalks& operator=(KeptWalks&&) noexcept;

private:
    friend void haul_zone_system(GameWorld&, KeptWalks&);
    friend void forestry_zone_system(GameWorld&, KeptWalks&);
    friend void forget_kept_walks(GameWorld&, KeptWalks&);
    struct Watches;
    std::unique_ptr<Watches> watches_;
};

// The step "harvest_z": ripe growing crops in an owned Harvest zone, not yet designated by anybody,
// are designated for harvest by the owner of the first such zone (query order) that holds them.
void harvest_zone_system(GameWorld& world);

// The step "haul_z": haulable things lying in an owned Harvest or Haul zone are designated for
// hauling by its owner, unless they are designated or reserved already or lie on any stockpile.
// While no zone changes, a pass looks only at the things written since the last one and those a
// reservation held back then (what it keeps lives in `walks`).
void haul_zone_system(GameWorld& world, KeptWalks& walks);

// Drops what the zone steps keep between passes: their next passes look at every thing on the map.
void forget_kept_walks(GameWorld& world, KeptWalks& walks);

// The step "forestry_z": in owned Forestry zones, trees ready to be felled are designated for
// chopping and loose things for hauling (as haul_zone_system does) by the zone's owner; then every
// such zone that replants and belongs to a faction is sown with young trees up to kForestryTreeLimit,
// keeping clear of the owner's other zones in the area. What is sown counts as the area's planting
// sites and the world's placed things: no zone sows past the area's bound of planting sites
// (base::limits::kMaxPlantingSitesPerArea), and none while the world holds its bound of placed things.
void forestry_zone_system(GameWorld& world, KeptWalks& walks);

}  // namespace systems::zones

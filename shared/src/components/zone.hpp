#pragma once
// The zone's component and the kinds of zone, with the components of blueprints, workshops, plants,
// portals and factions (components/buildings.hpp). Apart from them because a client's CreateZone
// names a kind and the rectangle walks read a zone's size: so an edit to the other components of
// buildings does not rebuild every command and every unit that walks a zone's tiles.

#include <cstdint>

#include <boost/describe.hpp>

enum class ZoneType : std::uint8_t { Harvest, Haul, Stockpile, Forestry };
BOOST_DESCRIBE_ENUM(ZoneType, Harvest, Haul, Stockpile, Forestry)

// A zone covers x .. x + width - 1 and y .. y + height - 1 from its Position.
struct Zone {
    ZoneType zone_type = ZoneType::Harvest;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool replant_trees = false;

    friend bool operator==(const Zone&, const Zone&) = default;
};
BOOST_DESCRIBE_STRUCT(Zone, (), (zone_type, width, height, replant_trees))

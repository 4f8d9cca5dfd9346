#pragma once
// The kinds of zone. Apart from the zone's component (components/buildings.hpp) because a client's
// CreateZone names one, and every command sees the client's messages: so an edit to the buildings'
// components does not rebuild the commands that do not use them.

#include <cstdint>

#include <boost/describe.hpp>

enum class ZoneType : std::uint8_t { Harvest, Haul, Stockpile, Forestry };
BOOST_DESCRIBE_ENUM(ZoneType, Harvest, Haul, Stockpile, Forestry)

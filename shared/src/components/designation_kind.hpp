#pragma once
// The kinds of work a player orders on a target (the `Designated` component, components/things.hpp).
// Apart from the components of things because the job searches and the offers of designated work
// take a kind, and they need none of those components.

#include <cstdint>

#include <boost/describe.hpp>

enum class DesignationKind : std::uint8_t { Harvest, Haul, Chop, Mine };
BOOST_DESCRIBE_ENUM(DesignationKind, Harvest, Haul, Chop, Mine)

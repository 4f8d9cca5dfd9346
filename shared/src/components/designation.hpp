#pragma once
// The work a player orders on a target: its kinds and the `Designated` component. Apart from the
// components of things because the job searches, the offers of designated work and the per-area walks
// over designations take a kind or the component, and they need none of the others.

#include <cstdint>
#include <string>

#include <boost/describe.hpp>

enum class DesignationKind : std::uint8_t { Harvest, Haul, Chop, Mine };
BOOST_DESCRIBE_ENUM(DesignationKind, Harvest, Haul, Chop, Mine)

// The work ordered on a target, and who ordered it.
struct Designated {
    DesignationKind kind = DesignationKind::Harvest;
    std::string owner_id;

    friend bool operator==(const Designated&, const Designated&) = default;
};
BOOST_DESCRIBE_STRUCT(Designated, (), (kind, owner_id))

#pragma once
// The answer of every nearest-entity search (jobs' searches, the attack-target event).

#include <cstdint>
#include <string>

#include <boost/describe.hpp>

#include "entity_handle.hpp"

// The result of a nearest-entity search: the entity, its tile and area, and its score (squared tile
// distance from the searcher, plus 10000 in another area; lower is nearer).
struct NearestTarget {
    std::string area;
    std::int32_t x = 0;
    std::int32_t y = 0;
    EntityHandle entity;
    std::int32_t score = 0;

    friend bool operator==(const NearestTarget&, const NearestTarget&) = default;
};
BOOST_DESCRIBE_STRUCT(NearestTarget, (), (area, x, y, entity, score))

#pragma once
// The key of everything the world keeps per area, and which components it also lists per area. The
// table that gives the ids is world/core/area_ids.hpp; the index that uses them, world/core/area_index.hpp.

#include <cstddef>
#include <cstdint>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>

#include "components/list.hpp"

// An interned area: a small index, dense from 0 in the order the areas were first seen.
struct AreaId {
    std::uint32_t value = 0;

    friend auto operator<=>(const AreaId&, const AreaId&) = default;
};

// The components the world also indexes by area: what a walk over an area looks for again and again
// (designations, workshops, building and planting sites) while most members of the area carry none.
using AreaIndexedComponents = boost::mp11::mp_list<Designated, Workshop, UnderConstruction, BeingPlanted>;
template <class C>
inline constexpr bool is_area_indexed = boost::mp11::mp_contains<AreaIndexedComponents, C>::value;
template <class C>
using area_indexed = boost::mp11::mp_bool<is_area_indexed<C>>;
template <class C>
inline constexpr std::size_t area_index_of = boost::mp11::mp_find<AreaIndexedComponents, C>::value;

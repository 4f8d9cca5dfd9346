#pragma once
// Every component the world attaches to entities, defined, and their one list (components/list.hpp).
// Whatever has to treat every component (the client's view of an entity, the save forms, the test
// fixtures) walks that list and states its exceptions by name, so that a new component cannot be left
// out silently: it goes there, and each walker's compile-time check then asks where it belongs.
//
//   boost::mp11::mp_for_each<boost::mp11::mp_transform<std::type_identity, AllComponents>>([&](auto id) {
//       using C = typename decltype(id)::type;
//       ... component_name<C>() ...
//   });

#include <cstddef>
#include <string_view>
#include <type_traits>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>
#include <boost/mp11/set.hpp>

#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/enums.hpp"
#include "components/jobs.hpp"
#include "components/list.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "entity_types.hpp"
#include "interior_layout.hpp"
#include "type_name.hpp"

// Components whose every form is written by hand: the entity type travels and is saved as its
// plain string.
using HandWrittenComponents = boost::mp11::mp_list<EntityType>;

// The codecs are generic over the descriptions, so every other component has one: a record describes
// its fields (a marker none), an enumeration its values.
template <class C>
inline constexpr bool is_described_component = boost::describe::has_describe_members<C>::value ||
                                               DescribedEnum<C> ||
                                               boost::mp11::mp_contains<HandWrittenComponents, C>::value;

template <class... Cs>
constexpr bool all_described(boost::mp11::mp_list<Cs...>) {
    return (is_described_component<Cs> && ...);
}

static_assert(boost::mp11::mp_is_set<AllComponents>::value, "AllComponents lists a component twice");
static_assert(all_described(AllComponents{}), "every component in AllComponents is described with Boost.Describe");

// The component's type name, as tests and log lines print it: "Position", "FactionMember".
template <class C>
constexpr std::string_view component_name() {
    return type_name<C>();
}

static_assert(component_name<Position>() == "Position");
static_assert(component_name<FactionMember>() == "FactionMember");
static_assert(component_name<CombatDisposition>() == "CombatDisposition");

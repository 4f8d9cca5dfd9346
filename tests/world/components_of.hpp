#pragma once
// Which components an entity carries, by name, for the tests that check a whole entity: it walks the
// list of every component, so only they depend on every component.

#include <set>
#include <string>
#include <type_traits>

#include <boost/mp11/algorithm.hpp>

#include "components/all.hpp"
#include "entity_handle.hpp"
#include "world/core/game_world.hpp"

namespace spawn_test {

// The names of the components the entity carries.
inline std::set<std::string> components_of(const GameWorld& world, EntityHandle entity) {
    std::set<std::string> out;
    boost::mp11::mp_for_each<boost::mp11::mp_transform<std::type_identity, AllComponents>>([&](auto id) {
        using T = typename decltype(id)::type;
        if (world.store.has<T>(entity)) out.insert(std::string(component_name<T>()));
    });
    return out;
}

}  // namespace spawn_test

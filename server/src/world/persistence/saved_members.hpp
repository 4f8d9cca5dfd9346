#pragma once
// The walk over the components of an entity that go into its saved entity, shared by the snapshot
// (snapshot.cpp) and the document written straight from a copy of the world (world_document.cpp).

#include <string>
#include <type_traits>
#include <utility>

#include <boost/mp11/algorithm.hpp>

#include "world/persistence/snapshot.hpp"

namespace world::persistence {

// What a save is read from: a store's components and an id for each handle (the live world's store
// and ids). The copy taken for a save written off the game loop offers the same two calls
// (world_document.cpp).
template <class Ids>
struct SavedFrom {
    const EntityStore& store;
    const Ids& ids;
    template <class C>
    const C* get(EntityHandle entity) const {
        return store.get<C>(entity);
    }
    decltype(auto) id_of(EntityHandle entity) const { return ids.id_of(entity); }
};

// Calls f(member, form) for every member of the saved entity that the entity has, in the order of
// the document's keys (the id left out): `member` is the member's description, `form` its saved form
// (the component itself where that is its form, so nothing is copied; else the form made with ids for
// handles). A membership in a faction that has no id has no form and is not visited.
template <class Source, class F>
void visit_saved_members(const Source& source, EntityHandle entity, F&& f) {
    const auto id_of = [&](EntityHandle h) { return source.id_of(h); };
    boost::mp11::mp_for_each<boost::mp11::mp_pop_front<json::Members<SavedEntity>>>([&](auto d) {
        using M = std::remove_cvref_t<decltype(std::declval<SavedEntity&>().*d.pointer)>;
        using C = typename M::component;
        const C* component = source.template get<C>(entity);
        if (component == nullptr) return;
        if constexpr (M::keeps == Keeps::Flag) {
            f(d, true);
        } else if constexpr (M::keeps == Keeps::Component && !names_entities<C>) {
            f(d, *component);
        } else if constexpr (M::keeps == Keeps::Component) {
            f(d, to_saved(*component, id_of));
        } else if constexpr (std::is_same_v<json::field_type<C, 0>, EntityHandle>) {
            if (const auto faction = id_of(json::field<0>(*component))) f(d, *faction);
        } else {
            f(d, to_saved(json::field<0>(*component), id_of));
        }
    });
}

}  // namespace world::persistence

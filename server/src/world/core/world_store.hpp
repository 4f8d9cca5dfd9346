#pragma once
// The world's entity store as everyone outside the world core sees it: the components clients are
// shown can be read but not written here (their writes go through GameWorld, which marks what
// changed), while the server's hidden components stay freely writable.
//
//   const Position* p = world.store.get<Position>(e);   // shown: read only
//   Job* job = world.store.get<Job>(e);                 // hidden: writable
//   world.store.insert(e, Reserved{"x"});               // hidden: fine; a shown one does not compile

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "world/core/changes.hpp"
#include "world/core/entity_store.hpp"

// How a component is handed out by the world's non-const access: a shown one read-only.
template <class C>
using world_access_t = std::conditional_t<is_shown_component<std::remove_cvref_t<C>>, const std::remove_cvref_t<C>,
                                          std::remove_cvref_t<C>>;

class WorldStore {
public:
    WorldStore() = default;
    WorldStore(const WorldStore&) = delete;
    WorldStore& operator=(const WorldStore&) = delete;
    WorldStore(WorldStore&&) noexcept = default;
    WorldStore& operator=(WorldStore&&) noexcept = default;

    // A bare entity holding the components: no id, no change mark, no tile count, no area index
    // entry. For tests that want a bare entity and for the loader, which does that bookkeeping itself.
    template <class... Cs>
    EntityHandle spawn(Cs&&... components) {
        static_assert((is_component<std::remove_cvref_t<Cs>> && ...), "a component the world stores is listed in AllComponents");
        return entities_.spawn(std::forward<Cs>(components)...);
    }

    bool alive(EntityHandle h) const { return entities_.alive(h); }
    std::size_t size() const { return entities_.size(); }

    template <class T>
    bool has(EntityHandle h) const {
        return entities_.has<T>(h);
    }
    template <class T>
    const T* get(EntityHandle h) const {
        return entities_.get<T>(h);
    }
    // A hidden component writable, a shown one read-only.
    template <class T>
    world_access_t<T>* get(EntityHandle h) {
        return entities_.get<T>(h);
    }

    // Hidden components only: inserting or removing a shown one is a change clients must be told of,
    // which GameWorld::insert / remove do.
    template <class C>
        requires is_hidden_component<std::remove_cvref_t<C>>
    std::remove_cvref_t<C>* insert(EntityHandle h, C&& component) {
        return entities_.insert(h, std::forward<C>(component));
    }
    template <class T>
        requires is_hidden_component<T>
    std::optional<T> remove(EntityHandle h) {
        return entities_.remove<T>(h);
    }

    // Calls f(handle, Cs&...) for every entity that has all of Cs, in the store's query order; the
    // shown ones of Cs come as const references.
    template <class... Cs, class F>
    void each(F&& f) {
        entities_.each<Cs...>([&](EntityHandle h, Cs&... cs) { f(h, static_cast<world_access_t<Cs>&>(cs)...); });
    }
    template <class... Cs, class F>
    void each(F&& f) const {
        entities_.each<Cs...>(std::forward<F>(f));
    }
    template <class... Cs>
    void query_into(std::vector<EntityHandle>& out) const {
        entities_.query_into<Cs...>(out);
    }
    template <class... Cs>
    std::vector<EntityHandle> query() const {
        return entities_.query<Cs...>();
    }
    template <class F>
    void each_entity(F&& f) const {
        entities_.each_entity(std::forward<F>(f));
    }
    template <class T>
    std::uint64_t changes() const {
        return entities_.changes<T>();
    }
    template <class T>
    std::size_t count() const {
        return entities_.count<T>();
    }

    // The whole store, read-only, for code written against EntityStore (the stockpile index).
    const EntityStore& entities() const { return entities_; }

private:
    friend struct GameWorld;
    friend struct WorldInternals;
    EntityStore entities_;
};

#pragma once
// Hints for walks bound by memory latency: each asks for something the walk reads a little later, so
// that the waits for memory overlap. None changes anything.

#include <cstddef>
#include <utility>

// A hint that starts loading an object a walk reads a little later: its first and its last byte, so
// that an object of a few words that straddles two cache lines has both asked for (what is read of it
// may lie in the second). A null pointer is left alone.
template <class T>
void prefetch_object(const T* object) {
    if (!object) return;
    __builtin_prefetch(object);
    __builtin_prefetch(reinterpret_cast<const char*>(object) + sizeof(T) - 1);
}

namespace utils::prefetch {

// One step of a look-ahead: `hint` is given the item `distance` places ahead of the one visited.
template <class Hint>
struct Ahead {
    std::size_t distance;
    Hint hint;
};
template <class Hint>
Ahead(std::size_t, Hint) -> Ahead<Hint>;

// Visits every item of `list` in order. Before each visit, every step's hint is given the item its
// distance ahead, when the list reaches that far; the items near the end are visited without hints.
// An item handled in stages is then hinted once per step, farthest first: each step should ask for
// what the visit reads after the loads the step before started have arrived (an entity's index
// entries in the store, then the values they locate).
template <class List, class Visit, class... Hints>
void walk(const List& list, Visit&& visit, const Ahead<Hints>&... steps) {
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        ((i + steps.distance < n ? steps.hint(list[i + steps.distance]) : void()), ...);
        visit(list[i]);
    }
}

// What a walk reads of the components Cs of an entity in a store (an EntityStore, or anything with
// its prefetch_index<C> and prefetch_value<C>), in two steps some items apart: first the store's
// index entries of the entity, then, once they have arrived, the components they locate.
template <class... Cs, class Store, class Handle>
void store_index(const Store& store, [[maybe_unused]] Handle entity) {
    (store.template prefetch_index<Cs>(entity), ...);
}
template <class... Cs, class Store, class Handle>
void store_values(const Store& store, [[maybe_unused]] Handle entity) {
    (store.template prefetch_value<Cs>(entity), ...);
}

// The index entries of Cs in the store of a world (a GameWorld) and the entity's change record: what
// a walk that writes what it reads, or reads an entity's change stamp, asks for farthest ahead.
template <class... Cs, class World, class Handle>
void index_and_record(const World& world, Handle entity) {
    store_index<Cs...>(world.store.entities(), entity);
    world.changes().prefetch(entity);
}

}  // namespace utils::prefetch

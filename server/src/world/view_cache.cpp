#include "world/view_cache.hpp"

void ViewCache::forget(EntityHandle entity) {
    if (entity.index < entries_.size() && entries_[entity.index].generation == entity.generation) {
        entries_[entity.index].generation = 0;
    }
}

void ViewCache::clear() {
    entries_.clear();
    entries_.shrink_to_fit();
}

ViewCache::Entry& ViewCache::claim(EntityHandle entity) {
    if (entity.index >= entries_.size()) entries_.resize(std::size_t(entity.index) + 1);
    Entry& e = entries_[entity.index];
    e.generation = 0;
    return e;
}

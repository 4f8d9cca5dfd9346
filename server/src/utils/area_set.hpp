#pragma once
// The entities of one area, in slot order (the entity store's query order), kept as a sorted list:
// an area changes now and then and is walked many times a tick, by every per-area look-up.
//
//   AreaSet s{a, b};
//   s.insert(c);                       // false when already there
//   for (EntityHandle e : s) { ... }   // ascending slot

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "entity_handle.hpp"

class AreaSet {
public:
    using value_type = EntityHandle;
    using iterator = std::vector<EntityHandle>::const_iterator;
    using const_iterator = iterator;

    AreaSet() = default;
    AreaSet(std::initializer_list<EntityHandle> handles) : AreaSet(handles.begin(), handles.end()) {}
    template <class It>
    AreaSet(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    bool contains(EntityHandle h) const { return std::binary_search(items_.begin(), items_.end(), h); }
    std::size_t count(EntityHandle h) const { return contains(h) ? 1 : 0; }

    // Adds the handle in its place; false when it was there already.
    bool insert(EntityHandle h) {
        // New entities mostly take the highest slot so far: their place is the end.
        if (items_.empty() || items_.back() < h) {
            items_.push_back(h);
            return true;
        }
        auto it = std::lower_bound(items_.begin(), items_.end(), h);
        if (it != items_.end() && *it == h) return false;
        items_.insert(it, h);
        return true;
    }
    // Removes the handle; gives how many were removed (0 or 1).
    std::size_t erase(EntityHandle h) {
        auto it = std::lower_bound(items_.begin(), items_.end(), h);
        if (it == items_.end() || *it != h) return 0;
        items_.erase(it);
        return 1;
    }

    friend bool operator==(const AreaSet&, const AreaSet&) = default;

private:
    std::vector<EntityHandle> items_;
};

#pragma once
// A small map kept as one sorted vector of pairs: the same keys, order and look-ups as std::map, in one
// contiguous block instead of a node per entry. For the short keyed lists of a component (a colonist's
// skills and work preferences), which are read every tick and changed rarely.
//
//   FlatMap<std::string, std::uint32_t> m;
//   m["Chop"] = 3;                      // inserts in key order
//   if (auto it = m.find("Chop"); it != m.end()) ...
//   for (const auto& [key, value] : m)  // ascending keys, as std::map walks

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

template <class K, class V, class Less = std::less<>>
class FlatMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    FlatMap() = default;
    FlatMap(std::initializer_list<value_type> entries) {
        for (const value_type& e : entries) emplace(e.first, e.second);
    }
    // From any range of key/value pairs (std::map included); a key given twice keeps its first value.
    template <class Range>
    static FlatMap from(const Range& entries) {
        FlatMap m;
        for (const auto& [k, v] : entries) m.emplace(k, v);
        return m;
    }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    void reserve(std::size_t n) { items_.reserve(n); }

    template <class Key>
    iterator find(const Key& key) {
        auto it = lower(key);
        return it != items_.end() && !Less{}(key, it->first) ? it : items_.end();
    }
    template <class Key>
    const_iterator find(const Key& key) const {
        return const_cast<FlatMap*>(this)->find(key);
    }
    template <class Key>
    bool contains(const Key& key) const {
        return find(key) != end();
    }
    template <class Key>
    std::size_t count(const Key& key) const {
        return contains(key) ? 1 : 0;
    }
    template <class Key>
    V& at(const Key& key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }
    template <class Key>
    const V& at(const Key& key) const {
        return const_cast<FlatMap*>(this)->at(key);
    }
    template <class Key>
    V& operator[](const Key& key) {
        return try_emplace(key).first->second;
    }

    // Inserts (key, V(args...)) unless the key is there; the entry and whether it was inserted.
    template <class Key, class... Args>
    std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args) {
        auto it = lower(key);
        if (it != items_.end() && !Less{}(key, it->first)) return {it, false};
        return {items_.emplace(it, std::piecewise_construct, std::forward_as_tuple(key),
                               std::forward_as_tuple(std::forward<Args>(args)...)),
                true};
    }
    template <class Key, class Value>
    std::pair<iterator, bool> emplace(Key&& key, Value&& value) {
        return try_emplace(std::forward<Key>(key), std::forward<Value>(value));
    }
    template <class Key, class Value>
    std::pair<iterator, bool> insert_or_assign(Key&& key, Value&& value) {
        auto [it, inserted] = try_emplace(std::forward<Key>(key), std::forward<Value>(value));
        if (!inserted) it->second = std::forward<Value>(value);
        return {it, inserted};
    }
    template <class Key>
    std::size_t erase(const Key& key) {
        auto it = find(key);
        if (it == end()) return 0;
        items_.erase(it);
        return 1;
    }

    friend bool operator==(const FlatMap&, const FlatMap&) = default;

private:
    template <class Key>
    iterator lower(const Key& key) {
        return std::lower_bound(items_.begin(), items_.end(), key,
                                [](const value_type& e, const Key& k) { return Less{}(e.first, k); });
    }

    std::vector<value_type> items_;
};

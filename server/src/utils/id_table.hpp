#pragma once
// The string id of each entity, by store slot: a look-up is an index and a generation compare, no
// hashing. A slot holds the id of one incarnation; a later entity in the same slot that gets an id
// replaces it, and one that gets none sees none.
//
//   EntityIdTable ids;
//   ids.assign(e, "3f2a...");
//   if (const std::string* id = ids.find(e)) ...
//   for (const auto& [handle, id] : ids) ...   // ascending slot

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entity_handle.hpp"

class EntityIdTable {
    struct Slot {
        std::uint32_t generation = 0;  // 0: no id
        std::string id;
    };

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<EntityHandle, const std::string&>;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        using pointer = void;

        const_iterator() = default;
        value_type operator*() const { return {EntityHandle{index_, at_->generation}, at_->id}; }
        const_iterator& operator++() {
            ++at_;
            ++index_;
            skip_empty();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

    private:
        friend class EntityIdTable;
        const_iterator(const Slot* at, const Slot* end, std::uint32_t index) : at_(at), end_(end), index_(index) {
            skip_empty();
        }
        void skip_empty() {
            while (at_ != end_ && at_->generation == 0) {
                ++at_;
                ++index_;
            }
        }
        const Slot* at_ = nullptr;
        const Slot* end_ = nullptr;
        std::uint32_t index_ = 0;
    };
    using iterator = const_iterator;

    // The entity's id, or nullptr when it has none.
    const std::string* find(EntityHandle h) const {
        if (h.index >= slots_.size()) return nullptr;
        const Slot& s = slots_[h.index];
        return s.generation == h.generation && s.generation != 0 ? &s.id : nullptr;
    }
    bool contains(EntityHandle h) const { return find(h) != nullptr; }
    // The entity whose id the slot holds, whatever its generation; none for a slot without an id.
    std::optional<EntityHandle> held_at(std::uint32_t index) const {
        if (index >= slots_.size() || slots_[index].generation == 0) return std::nullopt;
        return EntityHandle{index, slots_[index].generation};
    }
    std::size_t slot_count() const { return slots_.size(); }

    // Gives the entity the id, in place of any id its slot held. A handle of generation 0 names no
    // entity and gets none.
    void assign(EntityHandle h, const std::string& id) {
        if (h.generation == 0) return;
        if (h.index >= slots_.size()) slots_.resize(std::max<std::size_t>(h.index + 1, slots_.size() * 2));
        Slot& s = slots_[h.index];
        if (s.generation == 0) ++count_;
        s.generation = h.generation;
        s.id = id;
    }
    // Forgets the entity's id; 1 when it had one, else 0.
    std::size_t erase(EntityHandle h) {
        if (!contains(h)) return 0;
        Slot& s = slots_[h.index];
        s.generation = 0;
        s.id.clear();
        --count_;
        return 1;
    }
    void clear() {
        slots_.clear();
        count_ = 0;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const_iterator begin() const { return const_iterator(slots_.data(), slots_.data() + slots_.size(), 0); }
    const_iterator end() const {
        const Slot* e = slots_.data() + slots_.size();
        return const_iterator(e, e, std::uint32_t(slots_.size()));
    }

private:
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

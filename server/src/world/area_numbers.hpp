#pragma once
// A small number for every area something stands in, and the number of the area each placed entity
// stands in, by slot: what lets a per-tick walk over changed entities group them by area with an
// array index instead of hashing each one's area id.
//
// Kept by the area index (GameWorld's track and untrack of an entity's area), so it says exactly what
// the area index says. An area's number is given back once nothing stands there any more and may
// then be handed to another area: a number names an area only while something stands in it.
//
//   AreaNumbers n;
//   n.place(e, "map_a");
//   n.of(e)              // the number of "map_a"
//   n.name(n.of(e))      // "map_a"
//   n.find("map_b")      // AreaNumbers::kNone: nothing stands there

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "entity_handle.hpp"
#include "world/cartographer.hpp"

class AreaNumbers {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // The number of the area the entity stands in, kNone when it stands nowhere (or the handle is stale).
    std::uint32_t of(EntityHandle entity) const {
        if (entity.index >= by_slot_.size()) return kNone;
        const Placement& p = by_slot_[entity.index];
        return p.generation == entity.generation ? p.area : kNone;
    }
    // A hint for a walk that asks of() the entity a few entities later.
    void prefetch(EntityHandle entity) const {
        if (entity.index < by_slot_.size()) __builtin_prefetch(&by_slot_[entity.index]);
    }
    // The area id of a number in use.
    const std::string& name(std::uint32_t number) const { return areas_[number].name; }
    // The number of an area something stands in, kNone for any other area.
    std::uint32_t find(std::string_view area) const {
        auto it = numbers_.find(area);
        return it == numbers_.end() ? kNone : it->second;
    }
    // Every number in use is below this.
    std::size_t bound() const { return areas_.size(); }

    // The entity now stands in `area` (it stood nowhere).
    void place(EntityHandle entity, std::string_view area) {
        if (entity.index >= by_slot_.size()) by_slot_.resize(std::size_t(entity.index) + 1);
        Placement& p = by_slot_[entity.index];
        if (p.area != kNone) release(p.area);  // a stale placement of the slot's previous entity
        auto it = numbers_.find(area);
        if (it == numbers_.end()) {
            std::uint32_t number;
            if (!free_.empty()) {
                number = free_.back();
                free_.pop_back();
                areas_[number].name.assign(area);
            } else {
                number = static_cast<std::uint32_t>(areas_.size());
                areas_.push_back(Area{std::string(area), 0});
            }
            it = numbers_.emplace(std::string(area), number).first;
        }
        ++areas_[it->second].members;
        p = Placement{entity.generation, it->second};
    }
    // The entity no longer stands in `area`; nothing happens when it was not standing there.
    void unplace(EntityHandle entity, std::string_view area) {
        const std::uint32_t number = of(entity);
        if (number == kNone || areas_[number].name != area) return;
        by_slot_[entity.index].area = kNone;
        release(number);
    }
    void clear() {
        numbers_.clear();
        areas_.clear();
        free_.clear();
        by_slot_.clear();
    }

private:
    struct Area {
        std::string name;
        std::uint32_t members = 0;
    };
    struct Placement {
        std::uint32_t generation = 0;
        std::uint32_t area = kNone;
    };

    void release(std::uint32_t number) {
        if (--areas_[number].members != 0) return;
        numbers_.erase(areas_[number].name);
        free_.push_back(number);
    }

    std::unordered_map<std::string, std::uint32_t, AreaIdHash, std::equal_to<>> numbers_;
    std::vector<Area> areas_;
    std::vector<std::uint32_t> free_;
    std::vector<Placement> by_slot_;
};

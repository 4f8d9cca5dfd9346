#include "world/area_index.hpp"

#include <bit>
#include <string>

namespace {

// The entity put into the area's list, which is made when the area has none; gives the list.
AreaSet& add_to_list(StringMap<AreaSet>& lists, std::string_view area, EntityHandle entity) {
    auto it = lists.find(area);
    if (it == lists.end()) it = lists.emplace(std::string(area), AreaSet{}).first;
    it->second.insert(entity);
    return it->second;
}

// The entity taken out of the area's list, which goes once empty.
void drop_from_list(StringMap<AreaSet>& lists, std::string_view area, EntityHandle entity) {
    if (auto it = lists.find(area); it != lists.end() && it->second.erase(entity) != 0 && it->second.empty()) {
        lists.erase(it);
    }
}

}  // namespace

const AreaSet* AreaIndex::members(std::string_view area) const {
    auto it = by_area_.find(area);
    return it == by_area_.end() ? nullptr : &it->second;
}

void AreaIndex::track(EntityHandle entity, std::string_view area, std::uint32_t held) {
    AreaSet& members = add_to_list(by_area_, area, entity);
    numbers_.place(entity, area);
    for (; held != 0; held &= held - 1) add_to_list(members_with_[std::size_t(std::countr_zero(held))], area, entity);
    const std::uint32_t number = numbers_.of(entity);
    if (number >= sets_by_number_.size()) sets_by_number_.resize(std::size_t(number) + 1, nullptr);
    sets_by_number_[number] = &members;
}

void AreaIndex::untrack(EntityHandle entity, std::string_view area, std::uint32_t held) {
    auto it = by_area_.find(area);
    if (it == by_area_.end()) return;
    it->second.erase(entity);
    const std::uint32_t number = numbers_.of(entity);  // the area's, while the entity stands in it
    numbers_.unplace(entity, area);
    if (it->second.empty()) {
        if (number < sets_by_number_.size() && sets_by_number_[number] == &it->second) sets_by_number_[number] = nullptr;
        by_area_.erase(it);
    }
    // Every write of an indexed component keeps its list (sync): the lists that can hold the entity
    // are those of what it carries.
    for (; held != 0; held &= held - 1) drop_from_list(members_with_[std::size_t(std::countr_zero(held))], area, entity);
}

void AreaIndex::sync(EntityHandle entity, std::string_view area, std::size_t index, bool carries) {
    const AreaSet* area_set = members(area);
    if (carries && area_set && area_set->contains(entity)) {
        add_to_list(members_with_[index], area, entity);
    } else {
        drop_from_list(members_with_[index], area, entity);
    }
}

void AreaIndex::clear_areas() {
    by_area_.clear();
    for (auto& sets : members_with_) sets.clear();
    sets_by_number_.clear();
    numbers_.clear();
}

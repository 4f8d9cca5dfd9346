/*
 * Maintains the member lists of each area and the slot table that area_of reads. track enters an
 * entity in its area's set, in one list per bit of `held` and in its slot; untrack undoes this,
 * and sync corrects a single list in between.
 */
#include "world/core/area_index.hpp"

#include <bit>

void AreaIndex::track(EntityHandle entity, std::string_view area, std::uint32_t held) {
    const AreaId id = ids_->intern(area);
    Area& entry = area_entry(id);
    entry.members.insert(entity);
    // held & (held - 1) drops the lowest set bit, so 0b1010 fills lists 1 and 3.
    for (; held != 0; held &= held - 1) entry.with[std::size_t(std::countr_zero(held))].insert(entity);
    if (entity.index >= by_slot_.size()) by_slot_.resize(std::size_t(entity.index) + 1);
    by_slot_[entity.index] = Placement{entity.generation, id.value};
}

void AreaIndex::untrack(EntityHandle entity, std::string_view area, std::uint32_t held) {
    const std::optional<AreaId> id = ids_->find(area);
    if (!id || id->value >= areas_.size()) return;
    Area& entry = areas_[id->value];
    entry.members.erase(entity);
    // A slot that already names another area, or a newer generation, is left as it is.
    if (area_of(entity) == id) by_slot_[entity.index].area = kNowhere;
    // Every write of an indexed component keeps its list (sync): the lists that can hold the entity
    // are those of what it carries.
    for (; held != 0; held &= held - 1) entry.with[std::size_t(std::countr_zero(held))].erase(entity);
}

void AreaIndex::sync(EntityHandle entity, std::string_view area, std::size_t index, bool carries) {
    const std::optional<AreaId> id = ids_->find(area);
    if (!id || id->value >= areas_.size()) return;
    Area& entry = areas_[id->value];
    if (carries && entry.members.contains(entity)) {
        entry.with[index].insert(entity);
    } else {
        entry.with[index].erase(entity);
    }
}

void AreaIndex::clear_areas() {
    areas_.clear();
    by_slot_.clear();
}

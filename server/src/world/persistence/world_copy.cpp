// The copy of the world that a save is written from off the game loop (world_document.cpp writes it).
// A unit of its own, as copying every component's array takes long to compile.
#include "world/persistence/snapshot.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include <boost/mp11/algorithm.hpp>

#include "world/game_world.hpp"

namespace persistence {
namespace {

template <class... Cs>
EntityStore copy_components(const EntityStore& store, boost::mp11::mp_list<Cs...>) {
    return store.copy_of<Cs...>();
}

}  // namespace

const std::string* WorldCopy::id_of(EntityHandle entity) const {
    if (entity.index >= ids.size()) return nullptr;
    const Id& slot = ids[entity.index];
    return slot.generation == entity.generation && slot.generation != 0 ? &slot.id : nullptr;
}

WorldCopy copy_world(const GameWorld& world) {
    WorldCopy copy;
    copy.current_tick = world.current_tick;
    copy.maps.reserve(world.cartographer.maps().size());
    for (const auto& [id, map] : world.cartographer.maps()) copy.maps.push_back(map);
    copy.portals = world.cartographer.portals;
    copy.store = copy_components(world.store.entities(), AllComponents{});
    // One pass over the id map in its own order: a look-up per entity would cost more.
    world.each_id([&](EntityHandle handle, const std::string& id) {
        if (handle.index >= copy.ids.size()) copy.ids.resize(std::max<std::size_t>(handle.index + 1, copy.ids.size() * 2));
        copy.ids[handle.index] = WorldCopy::Id{handle.generation, id};
    });
    // Those destroyed this tick are left out, as in the snapshot.
    copy.saved.reserve(world.id_count());
    world.store.each_entity([&](EntityHandle entity) {
        if (copy.id_of(entity) != nullptr && !world.is_pending_despawn(entity)) copy.saved.push_back(entity);
    });
    return copy;
}

}  // namespace persistence

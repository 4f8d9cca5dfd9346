#pragma once
// Worlds for the task-completion tests: a grass map "map_a" of 20 x 20, a registry filled by the test,
// pawns with an inventory, items lying on tiles or carried, and what the world knows of them.

#include "common/world_internals.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "chacha12.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "events/events.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"

namespace tasks_test {

inline constexpr std::uint64_t kSeed = 7;

// A thing definition; a stack limit above 0 gives it an item_stack section.
inline EntityDef thing_def(std::string id, std::uint32_t stack_max = 0) {
    EntityDef d;
    d.id = id;
    d.display_name = std::move(id);
    d.sprite = SpriteRef{3, 4};
    d.render = RenderDef{1, 1, 2};
    if (stack_max > 0) d.item_stack = ItemStackDef{stack_max};
    return d;
}

inline Registry registry_of(std::initializer_list<EntityDef> defs) {
    Registry r;
    for (const EntityDef& d : defs) r.entities.emplace(d.id, d);
    return r;
}

inline GameWorld task_world(Registry registry = Registry{}, Events events = Events{}) {
    GameWorld w(std::move(registry), std::move(events), ChaCha12::from_seed_u64(kSeed));
    w.cartographer().create_map("map_a", 20, 20);
    return w;
}

inline EntityHandle pawn_at(GameWorld& w, std::int32_t x, std::int32_t y) {
    return w.spawn_raw(Position{x, y, "map_a"}, Pawn{}, Inventory{{}, 5}).first;
}

// A stack of `type` lying on (x, y) of map_a.
inline EntityHandle ground(GameWorld& w, std::int32_t x, std::int32_t y, const std::string& type,
                           std::uint32_t count = 1, std::uint32_t max = 10) {
    return w.spawn_raw(Position{x, y, "map_a"}, EntityType(type), Render{3, 4, 1, 1, 2},
                       Name{type + " pile", type, ""}, ItemStack{count, max})
        .first;
}

// A stack of `type` the pawn carries (no Position), last in its inventory. Its id is returned too.
inline std::pair<EntityHandle, std::string> carry(GameWorld& w, EntityHandle pawn, const std::string& type,
                                                  std::uint32_t count = 1, std::uint32_t max = 10) {
    EntityHandle e = w.store.spawn(EntityType(type), Render{3, 4, 1, 1, 2}, ItemStack{count, max});
    std::string id = w.new_id();
    w.register_id(e, id);
    WorldInternals::edit<Inventory>(w, pawn)->items.push_back(id);
    return {e, id};
}

inline const std::vector<std::string>& items_of(GameWorld& w, EntityHandle pawn) {
    return w.store.get<Inventory>(pawn)->items;
}

inline bool indexed(const GameWorld& w, EntityHandle e, const std::string& area = "map_a") {
    auto it = WorldInternals::entities_by_area(w).find(area);
    return it != WorldInternals::entities_by_area(w).end() && it->second.contains(e);
}

inline std::uint32_t occupancy(const GameWorld& w, std::int32_t x, std::int32_t y, const std::string& area = "map_a") {
    return WorldInternals::tile_occupancy(w).count(area, x, y);
}

// A copy of the entity's component, none without it.
template <class T>
std::optional<T> value_of(const GameWorld& w, EntityHandle e) {
    if (const T* v = w.store.get<T>(e)) return *v;
    return std::nullopt;
}

inline std::optional<std::uint32_t> count_of(const GameWorld& w, EntityHandle e) {
    if (const ItemStack* s = w.store.get<ItemStack>(e)) return s->count;
    return std::nullopt;
}

}  // namespace tasks_test

#include "world/game_world.hpp"

#include <array>
#include <stdexcept>

#include <fmt/format.h>

namespace {

ChaCha12 entropy_or_throw() {
    auto rng = ChaCha12::from_entropy();
    if (!rng.ok()) throw std::runtime_error(rng.error());
    return std::move(rng).value();
}

}  // namespace

GameWorld::GameWorld(Registry registry_in, Events events_in)
    : GameWorld(std::move(registry_in), std::move(events_in), entropy_or_throw()) {}

GameWorld::GameWorld(Registry registry_in, Events events_in, ChaCha12 rng_in)
    : registry(std::move(registry_in)), events(std::move(events_in)), rng(std::move(rng_in)) {}

std::string GameWorld::new_id() {
    // "{:08x}-{:04x}-{:04x}-{:04x}-{:012x}" over bytes 0-3, 4-5, 6-7, 8-9 and 10-15 read big-endian:
    // the bytes in order as lower-case hex pairs, with a hyphen after bytes 4, 6, 8 and 10.
    std::array<std::uint8_t, 16> b{};
    rng.fill_bytes(b);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(36, '-');
    std::size_t o = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++o;
        out[o++] = kHex[b[i] >> 4];
        out[o++] = kHex[b[i] & 15];
    }
    return out;
}

void GameWorld::register_id(EntityHandle entity, const std::string& id) {
    view_cache.forget(entity);  // the cached view shows the old id
    entity_to_id[entity] = id;
    id_to_entity[id] = entity;
}

const std::string* GameWorld::id_of(EntityHandle entity) const {
    auto it = entity_to_id.find(entity);
    return it == entity_to_id.end() ? nullptr : &it->second;
}

std::optional<EntityHandle> GameWorld::entity_by_id(std::string_view id) const {
    auto it = id_to_entity.find(id);
    if (it == id_to_entity.end() || !world.alive(it->second)) return std::nullopt;
    return it->second;
}

void GameWorld::finalize_spawn(EntityHandle entity) {
    if (!world.alive(entity)) return;
    if (world.has<Pawn>(entity) && !world.has<Eyes>(entity)) world.insert(entity, Eyes{10});
    dirty_entities.insert(entity);
    index_placement(entity);
    NoData none;
    emit(Event::OnCreate, entity, none);
}

void GameWorld::index_placement(EntityHandle entity) {
    const Position* pos = world.get<Position>(entity);
    if (!pos) return;
    if (!world.has<Zone>(entity) && !world.has<Pawn>(entity)) tile_occupancy_inc(pos->area, pos->x, pos->y);
    track_entity_area(entity, pos->area);
}

void GameWorld::destroy_entity(EntityHandle entity) {
    destroy_entity(entity, get_area_for_entity(entity).value_or(std::string()));
}

void GameWorld::destroy_entity(EntityHandle entity, std::string area) {
    // An entity already removed from the store is not told again: its handlers would act on nothing.
    if (!world.alive(entity)) return;
    NoData none;
    emit(Event::OnDestroy, entity, none);
    if (const std::string* id = id_of(entity)) {
        pending_despawns.push_back(PendingDespawn{entity, *id, std::move(area)});
        despawn_queued.insert(entity);
    }
}

void GameWorld::despawn_now(EntityHandle entity) {
    despawn_queued.erase(entity);
    if (!world.alive(entity)) return;
    if (const Position* pos = world.get<Position>(entity)) {
        if (!world.has<Zone>(entity) && !world.has<Pawn>(entity)) tile_occupancy_dec(pos->area, pos->x, pos->y);
        untrack_entity_area_on_destroy(entity, pos->area);
    }
    if (auto it = entity_to_id.find(entity); it != entity_to_id.end()) {
        auto back = id_to_entity.find(std::string_view(it->second));
        if (back != id_to_entity.end() && back->second == entity) id_to_entity.erase(back);
        entity_to_id.erase(it);
    }
    dirty_entities.erase(entity);
    moved_entities.erase(entity);
    view_cache.forget(entity);
    world.despawn(entity);
}

std::optional<std::string> GameWorld::get_area_for_entity(EntityHandle entity) const {
    if (const Position* pos = world.get<Position>(entity)) return pos->area;
    return std::nullopt;
}

bool GameWorld::tile_occupied(std::string_view area, std::int32_t x, std::int32_t y) const {
    auto it = tile_occupancy.find(TileRef{area, x, y});
    return it != tile_occupancy.end() && it->second != 0;
}

void GameWorld::tile_occupancy_inc(std::string_view area, std::int32_t x, std::int32_t y) {
    auto it = tile_occupancy.find(TileRef{area, x, y});
    if (it == tile_occupancy.end()) {
        tile_occupancy.emplace(TileKey{std::string(area), x, y}, 1u);
    } else if (it->second != UINT32_MAX) {
        ++it->second;
    }
}

void GameWorld::tile_occupancy_dec(std::string_view area, std::int32_t x, std::int32_t y) {
    auto it = tile_occupancy.find(TileRef{area, x, y});
    if (it == tile_occupancy.end()) return;
    if (it->second <= 1) {
        tile_occupancy.erase(it);
    } else {
        --it->second;
    }
}

void GameWorld::track_entity_area(EntityHandle entity, std::string_view area) {
    auto it = entities_by_area.find(area);
    if (it == entities_by_area.end()) it = entities_by_area.emplace(std::string(area), AreaSet{}).first;
    it->second.insert(entity);
}

void GameWorld::untrack_entity_area_on_destroy(EntityHandle entity, std::string_view area) {
    // Leaving an area (for another, for no place or for good) starts the entity's view afresh.
    view_cache.forget(entity);
    auto it = entities_by_area.find(area);
    if (it == entities_by_area.end()) return;
    it->second.erase(entity);
    if (it->second.empty()) entities_by_area.erase(it);
}

std::vector<EntityHandle> GameWorld::entities_in_area(std::string_view area) const {
    std::vector<EntityHandle> out;
    each_in_area(area, [&](EntityHandle e, const Position&) { out.push_back(e); });
    return out;
}

void GameWorld::reserve(EntityHandle target, EntityHandle by) {
    const std::string* id = id_of(by);
    world.insert(target, Reserved{id ? *id : std::string()});
}

void GameWorld::clear_designation(EntityHandle entity) {
    if (world.remove<Designated>(entity)) dirty_entities.insert(entity);
}

std::string GameWorld::pawn_log_label(EntityHandle entity) const {
    if (const Name* name = world.get<Name>(entity)) return name->full;
    if (const std::string* id = id_of(entity)) return *id;
    return fmt::format("{}", entity);
}

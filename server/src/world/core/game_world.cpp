/*
 * Keeps the entity store and the bookkeeping around it in step: ids, tile counts, area index,
 * change record and the queues read by the broadcast. A spawn is named, marked, indexed and then
 * announced with on_create. Removal takes two stages: destroy_entity announces and queues while
 * the entity stays in the store, and despawn_now later takes it out of the indexes and the store.
 * Moves go through move_to_area, which updates the indexes from the old Position before
 * overwriting it. Code that writes store.entities_ directly has to do this bookkeeping itself.
 */
#include "world/core/game_world.hpp"

#include <array>
#include <bit>
#include <stdexcept>

#include <fmt/format.h>

#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "registry/registry.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/core/id_index.hpp"
#include "world/faction.hpp"
#include "world/line_limiters.hpp"
#include "world/path_pool.hpp"
#include "world/stockpile_index.hpp"
#include "world/view_cache.hpp"

namespace {

// Runs while the delegating constructor's arguments are evaluated, so a failure throws before any
// member of the world is built.
ChaCha12 entropy_or_throw() {
    auto rng = ChaCha12::from_entropy();
    if (!rng.ok()) throw std::runtime_error(rng.error());
    return std::move(rng).value();
}

}  // namespace

GameWorld::GameWorld(Registry registry_in, Events events_in)
    : GameWorld(std::move(registry_in), std::move(events_in), entropy_or_throw()) {}

// The area index and the cartographer get the same AreaIds, so an area has one number in both.
// Members are initialised in declaration order, which is why area_ids_ must stay declared ahead of
// them.
GameWorld::GameWorld(Registry registry_in, Events events_in, ChaCha12 rng_in)
    : events(std::move(events_in)),
      rng(std::move(rng_in)),
      area_ids_(std::make_shared<AreaIds>()),
      ids_(std::make_unique<IdIndex>()),
      areas_(std::make_unique<AreaIndex>(area_ids_)),
      registry_(std::make_unique<Registry>(std::move(registry_in))),
      cartographer_(std::make_unique<Cartographer>(area_ids_)),
      line_limiters_(std::make_unique<LineLimiters>()),
      faction_index_(std::make_unique<FactionIndex>()),
      stockpile_index_(std::make_unique<StockpileIndex>()),
      path_pool_(std::make_unique<PathPool>()),
      view_cache_(std::make_unique<ViewCache>()) {}

// The moves and the destructor are defaulted here because the unique_ptr members need their
// classes complete, and the header only declares those.
GameWorld::GameWorld(GameWorld&&) noexcept = default;
GameWorld& GameWorld::operator=(GameWorld&&) noexcept = default;
GameWorld::~GameWorld() = default;

std::string GameWorld::new_id() {
    // "{:08x}-{:04x}-{:04x}-{:04x}-{:012x}" over bytes 0-3, 4-5, 6-7, 8-9 and 10-15 read big-endian:
    // the bytes in order as lower-case hex pairs, with a hyphen after bytes 4, 6, 8 and 10.
    std::array<std::uint8_t, 16> b{};
    rng.fill_bytes(b);
    static constexpr char kHex[] = "0123456789abcdef";
    // 32 hex digits and 4 hyphens. The string starts as all hyphens, so a separator is made by
    // stepping over its place: byte 4 finds o at 8, skips it and writes to 9 and 10.
    std::string out(36, '-');
    std::size_t o = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++o;
        out[o++] = kHex[b[i] >> 4];
        out[o++] = kHex[b[i] & 15];
    }
    return out;
}

// Points the id at this entity, settling first with another entity that held it. Registering the
// same pair again skips that step.
void GameWorld::register_id(EntityHandle entity, const std::string& id) {
    view_cache_->forget(entity);  // a cached view shows the old id
    if (const auto held = ids_->registered(id); held && *held != entity) {
        if (!store.alive(*held)) {
            ids_->forget(*held);
        } else {
            // A slot naming the id now shows another entity: the old one's stamp moves on.
            changed_.touch(*held);
        }
    }
    ids_->assign(entity, id);
}

const std::string* GameWorld::id_of(EntityHandle entity) const { return ids_->id_of(entity); }

// An entity queued by destroy_entity is still alive in the store, so it is found here until
// despawn_now runs.
std::optional<EntityHandle> GameWorld::entity_by_id(std::string_view id) const {
    const std::optional<EntityHandle> found = ids_->registered(id);
    if (!found || !store.alive(*found)) return std::nullopt;
    return found;
}

std::optional<EntityHandle> GameWorld::entity_registered_as(std::string_view id) const {
    return ids_->registered(id);
}

std::pair<EntityHandle, std::string> GameWorld::name_spawned(EntityHandle entity, bool placed) {
    std::string id = new_id();
    // Registered before the spawn is finalized, so that on_create handlers can already look up the
    // id.
    register_id(entity, id);
    if (placed) {
        finalize_spawn(entity);
    } else {
        mark_view_changed(entity, ComponentMask::all());
    }
    return {entity, std::move(id)};
}

// The event comes last, so its handlers meet an entity that has its Eyes, is marked and is found
// in the area index.
void GameWorld::finalize_spawn(EntityHandle entity) {
    if (!store.alive(entity)) return;
    if (store.has<Pawn>(entity) && !store.has<Eyes>(entity)) store.insert(entity, Eyes{10});
    mark_view_changed(entity, ComponentMask::all());
    index_placement(entity);
    NoData none;
    emit(Event::OnCreate, entity, none);
}

void GameWorld::index_placement(EntityHandle entity) {
    const Position* pos = store.get<Position>(entity);
    if (!pos) return;
    // Zones and pawns are left out of the tile counts; the same test guards each place that counts
    // or uncounts.
    if (!store.has<Zone>(entity) && !store.has<Pawn>(entity)) areas_->count_on_tile(entity, pos->area, pos->x, pos->y);
    areas_->track(entity, pos->area, area_indexed_held(entity));
}

void GameWorld::index_all_placements() {
    // Cleared first, because index_placement adds to the counts and would otherwise add to those
    // already there.
    areas_->clear_areas();
    std::vector<EntityHandle> handles;
    store.query_into<Position>(handles);
    for (EntityHandle e : handles) index_placement(e);
}

// The reverse of index_placement. It reads the components from the store, so the entity must still
// hold the same Zone, Pawn and indexed components as when it was counted, or the counts would not
// balance.
void GameWorld::unindex_placement(EntityHandle entity, const Position& pos) {
    if (!store.has<Zone>(entity) && !store.has<Pawn>(entity)) areas_->uncount_on_tile(entity, pos.area, pos.x, pos.y);
    areas_->untrack(entity, pos.area, area_indexed_held(entity));
}

// A move from (3,4) to (3,5) within one area shifts the tile counts only; a change of area also
// moves the entity between area lists and queues an exit from the old one. The old Position is
// overwritten last, since all these steps read it.
void GameWorld::move_to_area(EntityHandle entity, Position to) {
    if (!store.alive(entity)) return;
    Position* pos = store.entities_.get<Position>(entity);
    if (!pos) {
        store.entities_.insert(entity, std::move(to));
        // Reads the Position back from the store, as `to` has been moved from.
        index_placement(entity);
    } else {
        const bool same_area = pos->area == to.area;
        if (!store.has<Zone>(entity) && !store.has<Pawn>(entity)) {
            areas_->uncount_on_tile(entity, pos->area, pos->x, pos->y);
            areas_->count_on_tile(entity, to.area, to.x, to.y);
        }
        if (!same_area) {
            const std::uint32_t held = area_indexed_held(entity);
            areas_->untrack(entity, pos->area, held);
            areas_->track(entity, to.area, held);
            // Clients are told of an exit by id, so an entity without one queues none.
            if (const std::string* id = id_of(entity)) {
                pending_area_exits_.push_back(PendingAreaExit{*id, areas_->intern(pos->area)});
            }
        }
        *pos = std::move(to);
    }
    mark_view_changed(entity, ComponentMask::of<Position>());
}

void GameWorld::take_off_map(EntityHandle entity, std::optional<Position>& off) {
    if (!store.has<Position>(entity)) return;
    // Counted and indexed while the entity still holds its Position (and its Zone or Pawn).
    unindex_placement(entity, *store.get<Position>(entity));
    // The removed Position is kept in `off`, which still supplies the area for the exit below.
    off = store.entities_.remove<Position>(entity);
    if (const std::string* id = id_of(entity)) {
        pending_area_exits_.push_back(PendingAreaExit{*id, areas_->intern(off->area)});
    }
    // Recorded, but not sent: an entity off the map is in no area's update.
    changed_.note(entity, ComponentMask::of<Position>());
}

// Writes the indices as given, without checking them against the path's length.
bool GameWorld::step_path(EntityHandle entity, std::uint64_t seg_idx, std::uint64_t step_idx) {
    MovePath* path = store.entities_.get<MovePath>(entity);
    if (!path) return false;
    path->seg_idx = seg_idx;
    path->step_idx = step_idx;
    changed_.mark_path_step(entity);
    return true;
}

// An empty mask is still passed on to the record: that is how resend asks for an entity none of
// whose components changed.
void GameWorld::mark_view_changed(EntityHandle entity, ComponentMask components) {
    if (!store.alive(entity)) return;
    changed_.mark(entity, components);
}

void GameWorld::mark_all_changed() {
    store.each_entity([&](EntityHandle e) { mark_view_changed(e, ComponentMask::all()); });
}

// Exits and despawns count on their own, since they can be queued with no entity marked.
bool GameWorld::has_pending_broadcast() const {
    return !changed_.empty() || !pending_despawns_.empty() || !pending_area_exits_.empty();
}

std::vector<PendingAreaExit> GameWorld::take_area_exits() {
    std::vector<PendingAreaExit> out = std::move(pending_area_exits_);
    // A moved-from vector is only guaranteed to be valid, not empty, so it is cleared explicitly.
    pending_area_exits_.clear();
    return out;
}

std::vector<PendingDespawn> GameWorld::take_despawns() {
    std::vector<PendingDespawn> out = std::move(pending_despawns_);
    pending_despawns_.clear();
    return out;
}

void GameWorld::clear_changes() { changed_.clear_marked(); }

// Drops the entities and what was derived from them, without emitting on_destroy or queueing
// despawns. The registry, the handlers, the random generator and the tick stay as they are.
void GameWorld::clear_entities() {
    store = WorldStore{};
    // A new store counts its changes from zero again: the index cannot tell it from the old one.
    *faction_index_ = FactionIndex{};
    view_cache_->clear();  // the slots and generations start again
    ids_->clear();
    changed_.reset();
    pending_despawns_.clear();
    despawn_queued_.clear();
    pending_area_exits_.clear();
    areas_->clear();
    line_limiters_->clear();
}

void GameWorld::destroy_entity(EntityHandle entity) {
    const Position* pos = store.get<Position>(entity);
    destroy_entity(entity, pos ? std::string_view(pos->area) : std::string_view());
}

void GameWorld::destroy_entity(EntityHandle entity, std::string_view area) {
    // An entity already removed from the store is not told again: its handlers would act on nothing.
    if (!store.alive(entity)) return;
    NoData none;
    // Emitted before queueing, while the components, the id and the index entries are still in
    // place for the handlers to read.
    emit(Event::OnDestroy, entity, none);
    if (const std::string* id = id_of(entity)) {
        pending_despawns_.push_back(PendingDespawn{entity, *id, areas_->intern(area)});
        despawn_queued_.insert(entity);
    }
}

void GameWorld::despawn_now(EntityHandle entity) {
    // These two lines come before the alive check, so that a handle already gone still leaves the
    // queue and loses its limiters.
    despawn_queued_.erase(entity);
    line_limiters_->erase(entity);
    if (!store.alive(entity)) return;
    // Must precede the despawn, as unindexing reads the entity's components.
    if (const Position* pos = store.get<Position>(entity)) unindex_placement(entity, *pos);
    // The pointer comes from the id index itself, so unname uses it before forget drops the
    // entity's entry.
    if (const std::string* id = ids_->id_of(entity)) {
        ids_->unname(*id, entity);
        ids_->forget(entity);
    }
    changed_.forget(entity);
    store.entities_.despawn(entity);
}

// One bit for each area-indexed component the entity holds: holding those numbered 0 and 3 gives 1
// | 8 = 9. The mask has room for 32 such types.
std::uint32_t GameWorld::area_indexed_held(EntityHandle entity) const {
    std::uint32_t held = 0;
    boost::mp11::mp_for_each<AreaIndexedComponents>([&](auto c) {
        if (store.has<decltype(c)>(entity)) held |= std::uint32_t(1) << area_index_of<decltype(c)>;
    });
    return held;
}

void GameWorld::sync_area_index(EntityHandle entity, std::size_t list, bool held) {
    // Without a Position the entity is in no area list; index_placement works out its whole mask
    // when it is placed.
    if (const Position* pos = store.get<Position>(entity)) areas_->sync(entity, pos->area, list, held);
}

// An entity counts as gone from the moment it is queued for removal, although the store still
// holds it.
void GameWorld::sweep_due_line_limiters(std::chrono::steady_clock::time_point now,
                                        const std::function<void(EntityHandle, std::size_t)>& report) {
    // Entities leave the store only through despawn_now, which forgets their limiters: the ones gone
    // are those queued for removal.
    line_limiters_->sweep(
        now, despawn_queued_, [&](EntityHandle e) { return !store.alive(e) || is_pending_despawn(e); }, report);
}

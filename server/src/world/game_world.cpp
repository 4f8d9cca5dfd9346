/*
 * Keeps the records around the entity store in step with it: ids, change marks, tile occupancy,
 * member lists by area, and the queues of despawns and area exits. Creation indexes an entity and
 * then tells its handlers; moves update the indexes before the Position is overwritten.
 * Destruction takes two steps: destroy_entity tells the handlers and queues the despawn, and
 * despawn_now later clears the records and the store. Since the indexes are found through the
 * entity's own components, they have to be updated while those components are still there.
 */
#include "world/game_world.hpp"

#include <array>
#include <bit>
#include <stdexcept>

#include <fmt/format.h>

#include "limits.hpp"

namespace {

ChaCha12 entropy_or_throw() {
    auto rng = ChaCha12::from_entropy();
    // A world cannot be built without a seeded generator, so the failure leaves the constructor as
    // an exception.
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
    // Draws from the world's own generator, so each id moves its state on by 16 bytes.
    rng.fill_bytes(b);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(36, '-');
    std::size_t o = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The string starts as 36 hyphens; 32 are overwritten by digits, and stepping over a
        // position leaves its hyphen standing.
        if (i == 4 || i == 6 || i == 8 || i == 10) ++o;
        // High half first: byte 0xa7 gives 'a', then '7'.
        out[o++] = kHex[b[i] >> 4];
        out[o++] = kHex[b[i] & 15];
    }
    return out;
}

void GameWorld::register_id(EntityHandle entity, const std::string& id) {
    view_cache.forget(entity);  // a cached view shows the old id
    if (const auto held = ids_.registered(id); held && *held != entity) {
        // A dead holder merely has its leftover entry dropped; there is no view of it left to
        // refresh.
        if (!store.alive(*held)) {
            ids_.forget(*held);
        } else {
            // A slot naming the id now shows another entity: the old one's stamp moves on.
            changed_.touch(*held);
        }
    }
    // Last, because the lookup above has to see who held the id before this call.
    ids_.assign(entity, id);
}

const std::string* GameWorld::id_of(EntityHandle entity) const { return ids_.id_of(entity); }

std::optional<EntityHandle> GameWorld::entity_by_id(std::string_view id) const {
    const std::optional<EntityHandle> found = ids_.registered(id);
    // An id can still be registered to an entity that has left the store; here that counts as not
    // found.
    if (!found || !store.alive(*found)) return std::nullopt;
    return found;
}

std::optional<EntityHandle> GameWorld::entity_registered_as(std::string_view id) const {
    // Unlike entity_by_id, this may give a dead entity's handle, so callers that need a live one
    // must check it themselves.
    return ids_.registered(id);
}

void GameWorld::finalize_spawn(EntityHandle entity) {
    if (!store.alive(entity)) return;
    // Added before the change mark and OnCreate, so both already cover the Eyes. A pawn that
    // brings its own Eyes keeps them.
    if (store.has<Pawn>(entity) && !store.has<Eyes>(entity)) store.insert(entity, Eyes{10});
    mark_view_changed(entity, ComponentMask::all());
    // Indexed before the event, so that OnCreate handlers already find the entity in its area.
    index_placement(entity);
    NoData none;
    emit(Event::OnCreate, entity, none);
}

void GameWorld::index_placement(EntityHandle entity) {
    const Position* pos = store.get<Position>(entity);
    if (!pos) return;
    // Zones and pawns are listed in their area but do not occupy tiles. Uncounting makes the same
    // test, so it must run while the answer is still the same as at counting.
    if (!store.has<Zone>(entity) && !store.has<Pawn>(entity)) count_on_tile(entity, pos->area, pos->x, pos->y);
    track_entity_area(entity, pos->area);
}

void GameWorld::index_all_placements() {
    entities_by_area_.clear();
    for (auto& sets : members_with_) sets.clear();
    // Holds pointers into entities_by_area_, which was emptied above, so the two have to be
    // cleared together.
    sets_by_number_.clear();
    area_numbers_.clear();
    std::vector<EntityHandle> handles;
    // The handles are gathered first and indexed afterwards, so the indexing does not run inside
    // the store's query.
    store.query_into<Position>(handles);
    for (EntityHandle e : handles) index_placement(e);
}

void GameWorld::unindex_placement(EntityHandle entity, const Position& pos) {
    if (!store.has<Zone>(entity) && !store.has<Pawn>(entity)) uncount_on_tile(entity, pos.area, pos.x, pos.y);
    // Reads which indexed components the entity carries, so it has to come before any of them is
    // removed with the entity.
    untrack_entity_area(entity, pos.area);
}

void GameWorld::move_to_area(EntityHandle entity, Position to) {
    if (!store.alive(entity)) return;
    Position* pos = store.entities_.get<Position>(entity);
    if (!pos) {
        store.entities_.insert(entity, std::move(to));
        index_placement(entity);
    } else {
        // Compared now, because the old area is gone once the new Position is written.
        const bool same_area = pos->area == to.area;
        if (!store.has<Zone>(entity) && !store.has<Pawn>(entity)) {
            // Done for a move within one area too, since the tile may differ.
            uncount_on_tile(entity, pos->area, pos->x, pos->y);
            count_on_tile(entity, to.area, to.x, to.y);
        }
        if (!same_area) {
            untrack_entity_area(entity, pos->area);
            track_entity_area(entity, to.area);
            // Names the area being left, so it is queued before the Position is overwritten. An
            // entity without an id queues no exit.
            if (const std::string* id = id_of(entity)) pending_area_exits_.push_back(PendingAreaExit{*id, pos->area});
        }
        *pos = std::move(to);
    }
    mark_changed<Position>(entity);
}

std::optional<Position> GameWorld::take_off_map(EntityHandle entity) {
    if (!store.has<Position>(entity)) return std::nullopt;
    // Counted and indexed while the entity still holds its Position (and its Zone or Pawn).
    unindex_placement(entity, *store.get<Position>(entity));
    std::optional<Position> old = store.entities_.remove<Position>(entity);
    if (const std::string* id = id_of(entity)) pending_area_exits_.push_back(PendingAreaExit{*id, old->area});
    // Recorded, but not sent: an entity off the map is in no area's update.
    note_change<Position>(entity);
    return old;
}

void GameWorld::mark_view_changed(EntityHandle entity, ComponentMask components) {
    // Callers need no check of their own: a dead entity gets no mark.
    if (!store.alive(entity)) return;
    changed_.mark(entity, components);
}

void GameWorld::mark_all_changed() {
    store.each_entity([&](EntityHandle e) { mark_view_changed(e, ComponentMask::all()); });
}

bool GameWorld::has_pending_broadcast() const {
    return !changed_.empty() || !pending_despawns_.empty() || !pending_area_exits_.empty();
}

std::vector<PendingAreaExit> GameWorld::take_area_exits() {
    std::vector<PendingAreaExit> out = std::move(pending_area_exits_);
    // A moved-from vector is valid but its content is unspecified; clearing it makes sure the next
    // round starts empty.
    pending_area_exits_.clear();
    return out;
}

std::vector<PendingDespawn> GameWorld::take_despawns() {
    std::vector<PendingDespawn> out = std::move(pending_despawns_);
    pending_despawns_.clear();
    return out;
}

void GameWorld::clear_changes() { changed_.clear_marked(); }

void GameWorld::clear_entities() {
    // Registry, events and generator stay as they are; what is tied to entities is reset along
    // with the store, since its handles would otherwise point into the new one.
    store = WorldStore{};
    // A new store counts its changes from zero again: the index cannot tell it from the old one.
    faction_index = FactionIndex{};
    view_cache.clear();  // the slots and generations start again
    ids_.clear();
    changed_.reset();
    pending_despawns_.clear();
    despawn_queued_.clear();
    pending_area_exits_.clear();
    tile_occupancy_.clear();
    entities_by_area_.clear();
    for (auto& sets : members_with_) sets.clear();
    sets_by_number_.clear();
    area_numbers_.clear();
    line_limiters_.clear();
}

void GameWorld::destroy_entity(EntityHandle entity) {
    // The area is looked up before the handlers run; an entity without a Position is queued with
    // an empty area name.
    destroy_entity(entity, get_area_for_entity(entity).value_or(std::string()));
}

void GameWorld::destroy_entity(EntityHandle entity, std::string area) {
    // An entity already removed from the store is not told again: its handlers would act on nothing.
    if (!store.alive(entity)) return;
    NoData none;
    // The handlers still see the whole entity. It stays in the store and the indexes until
    // despawn_now.
    emit(Event::OnDestroy, entity, none);
    if (const std::string* id = id_of(entity)) {
        // The area is this call's own copy, so it holds even if a handler took the entity off the
        // map. An entity without an id is not queued at all.
        pending_despawns_.push_back(PendingDespawn{entity, *id, std::move(area)});
        despawn_queued_.insert(entity);
    }
}

void GameWorld::despawn_now(EntityHandle entity) {
    // These two go even when the entity is already dead, so no entry outlives it.
    despawn_queued_.erase(entity);
    line_limiters_.erase(entity);
    if (!store.alive(entity)) return;
    // While the Position, Zone, Pawn and indexed components can still be read; the steps below end
    // with their removal.
    if (const Position* pos = store.get<Position>(entity)) unindex_placement(entity, *pos);
    if (const std::string* id = ids_.id_of(entity)) {
        ids_.unname(*id, entity);
        ids_.forget(entity);
    }
    changed_.forget(entity);
    // Last, because the steps above read the entity from the store.
    store.entities_.despawn(entity);
}

std::optional<std::string> GameWorld::get_area_for_entity(EntityHandle entity) const {
    if (const Position* pos = store.get<Position>(entity)) return pos->area;
    return std::nullopt;
}

bool GameWorld::tile_occupied(std::string_view area, std::int32_t x, std::int32_t y) const {
    return tile_count(area, x, y) != 0;
}

std::uint32_t GameWorld::tile_count(std::string_view area, std::int32_t x, std::int32_t y) const {
    return tile_occupancy_.count(area, x, y);
}

void GameWorld::tile_occupancy_inc(std::string_view area, std::int32_t x, std::int32_t y) {
    tile_occupancy_.inc(area, x, y);
}

void GameWorld::tile_occupancy_dec(std::string_view area, std::int32_t x, std::int32_t y) {
    tile_occupancy_.dec(area, x, y);
}

const AreaSet* GameWorld::counted_on_tile(std::string_view area, std::int32_t x, std::int32_t y) const {
    return tile_occupancy_.counted(area, x, y);
}

void GameWorld::count_on_tile(EntityHandle entity, std::string_view area, std::int32_t x, std::int32_t y) {
    tile_occupancy_.add(entity, area, x, y);
}

void GameWorld::uncount_on_tile(EntityHandle entity, std::string_view area, std::int32_t x, std::int32_t y) {
    tile_occupancy_.remove(entity, area, x, y);
}

namespace {

// The entity put into the area's list, which is made when the area has none; gives the list.
AreaSet& add_to_list(StringMap<AreaSet>& lists, std::string_view area, EntityHandle entity) {
    // Looked up by view first, so a key string is built only for an area that has no list yet.
    auto it = lists.find(area);
    if (it == lists.end()) it = lists.emplace(std::string(area), AreaSet{}).first;
    it->second.insert(entity);
    return it->second;
}

// The entity taken out of the area's list, which goes once empty.
void drop_from_list(StringMap<AreaSet>& lists, std::string_view area, EntityHandle entity) {
    // A list is erased only when this call took out its last member; an unknown area or entity
    // changes nothing.
    if (auto it = lists.find(area); it != lists.end() && it->second.erase(entity) != 0 && it->second.empty()) {
        lists.erase(it);
    }
}

}  // namespace

void GameWorld::track_entity_area(EntityHandle entity, std::string_view area) {
    AreaSet& members = add_to_list(entities_by_area_, area, entity);
    area_numbers_.place(entity, area);
    // One turn per set bit: countr_zero gives the lowest bit's index and held & (held - 1) clears
    // it. With held = 0b1010 the entity enters lists 1 and 3.
    for (std::uint32_t held = area_indexed_held(entity); held != 0; held &= held - 1) {
        add_to_list(members_with_[std::size_t(std::countr_zero(held))], area, entity);
    }
    const std::uint32_t number = area_numbers_.of(entity);
    // Numbers without a list of their own yet are filled with null.
    if (number >= sets_by_number_.size()) sets_by_number_.resize(std::size_t(number) + 1, nullptr);
    // Keeps the list's address, so the entry has to be cleared whenever the list is erased, as
    // untrack_entity_area does.
    sets_by_number_[number] = &members;
}

void GameWorld::untrack_entity_area(EntityHandle entity, std::string_view area) {
    auto it = entities_by_area_.find(area);
    if (it == entities_by_area_.end()) return;
    it->second.erase(entity);
    const std::uint32_t number = area_numbers_.of(entity);  // the area's, while the entity stands in it
    area_numbers_.unplace(entity, area);
    if (it->second.empty()) {
        // Cleared before the erase below, which would leave the pointer dangling. The address is
        // compared so that an entry for another list is left alone.
        if (number < sets_by_number_.size() && sets_by_number_[number] == &it->second) sets_by_number_[number] = nullptr;
        entities_by_area_.erase(it);
    }
    // Every write of an indexed component keeps its list (sync_area_index): the lists that can hold
    // the entity are those of what it carries.
    for (std::uint32_t held = area_indexed_held(entity); held != 0; held &= held - 1) {
        drop_from_list(members_with_[std::size_t(std::countr_zero(held))], area, entity);
    }
}

std::uint32_t GameWorld::area_indexed_held(EntityHandle entity) const {
    std::uint32_t held = 0;
    // The loop hands over a value of each listed type, of which only the type is used; the bit
    // position is the same index that picks the list in members_with_.
    boost::mp11::mp_for_each<AreaIndexedComponents>([&](auto c) {
        if (store.has<decltype(c)>(entity)) held |= std::uint32_t(1) << area_index_of<decltype(c)>;
    });
    return held;
}

void GameWorld::sync_area_index(EntityHandle entity, std::size_t index, bool carries) {
    const Position* pos = store.get<Position>(entity);
    if (!pos) return;
    const AreaSet* members = area_members(pos->area);
    // An entity that has a Position but is not yet tracked in its area is not entered here:
    // track_entity_area does that later from what it carries then.
    if (carries && members && members->contains(entity)) {
        add_to_list(members_with_[index], pos->area, entity);
    } else {
        drop_from_list(members_with_[index], pos->area, entity);
    }
}

const AreaSet* GameWorld::area_members(std::string_view area) const {
    auto it = entities_by_area_.find(area);
    // Null for an area without entities, since a list goes with its last member.
    return it == entities_by_area_.end() ? nullptr : &it->second;
}

std::vector<EntityHandle> GameWorld::entities_in_area(std::string_view area) const {
    std::vector<EntityHandle> out;
    // The handles are copied out, so the caller may move or remove entities while going through
    // the result.
    each_in_area(area, [&](EntityHandle e, const Position&) { out.push_back(e); });
    return out;
}

void GameWorld::reserve(EntityHandle target, EntityHandle by) {
    const std::string* id = id_of(by);
    // A reserver without an id leaves a reservation with an empty name.
    store.insert(target, Reserved{id ? *id : std::string()});
}

void GameWorld::clear_designation(EntityHandle entity) {
    remove<Designated>(entity);
}

logging::LineLimiter& GameWorld::line_limiter(EntityHandle entity) {
    // The limiter is dropped by despawn_now and clear_entities, so the reference must not be kept
    // across either.
    return line_limiters_.get(entity, limits::kLogLinesPerSecond);
}

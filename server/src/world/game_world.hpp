#pragma once
// GameWorld: the one simulation state, and its core only. It owns the entity store, the map store, the
// definitions and the event handler table, and keeps the bookkeeping the store itself does not: string
// ids, the record of what changed, the area and tile index, the queued despawns, the tick number and
// the random generator. Only the game-loop task touches it, so nothing here is locked.
//
// Every other operation is a free function of its module, given the world: spawn, geometry, serialize
// (the client view), init, actions, item_stack, forestry, construction, portals, catalogue, faction,
// and persistence (rebuild, save, load).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include "chacha12.hpp"
#include "components/list.hpp"
#include "components/place.hpp"
#include "registry/registry.hpp"
#include "world/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/changes.hpp"
#include "world/entity_store.hpp"
#include "world/event_table.hpp"
#include "world/id_index.hpp"
#include "world/world_store.hpp"

namespace logging {
class LineLimiter;
}
class FactionIndex;
class LineLimiters;
class PathPool;
class StockpileIndex;
class ViewCache;

using EntitySet = std::unordered_set<EntityHandle>;

// An entity destroyed since the last broadcast: its handle, id, and area at the time of the destroy
// call (the id of the empty name "" when it had no Position: the removal goes to that room).
struct PendingDespawn {
    EntityHandle entity;
    std::string id;
    AreaId area;

    friend bool operator==(const PendingDespawn&, const PendingDespawn&) = default;
};

// An entity that left an area's view without being destroyed.
struct PendingAreaExit {
    std::string id;
    AreaId area;

    friend bool operator==(const PendingAreaExit&, const PendingAreaExit&) = default;
};

struct GameWorld {
    // The world's one numbering of its areas (area_ids.hpp), the table of both the cartographer and
    // the area index: made first, so that both are made with it.
    std::shared_ptr<AreaIds> area_ids_;
    // The entity store. Shown components are read-only through it; they are written through the
    // world's operations below, which mark what changed.
    WorldStore store;
    Cartographer cartographer;
    Registry registry;
    Events events;
    std::uint64_t current_tick = 0;
    ChaCha12 rng;
    std::uint32_t event_depth = 0;

    // ---- World state and entity bookkeeping (world/game_world.cpp) ----

    // The generator seeded from operating-system entropy; throws std::runtime_error with
    // "from_entropy failed: {}" when the system cannot supply it (start-up reports it and stops).
    GameWorld(Registry registry, Events events);
    // An explicit generator, for tests and tools that need a reproducible world.
    GameWorld(Registry registry, Events events, ChaCha12 rng);
    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;
    GameWorld(GameWorld&&) noexcept;
    GameWorld& operator=(GameWorld&&) noexcept;
    ~GameWorld();

    // The faction entities by owner id (world/faction.hpp); a cache, kept up to date by itself.
    FactionIndex& faction_index() const { return *faction_index_; }
    // The stockpile zones per area (world/stockpile_index.hpp), derived from the store and rebuilt by
    // itself when zones change; a cache, so even the searches that only read the world may bring it up
    // to date.
    StockpileIndex& stockpile_index() const { return *stockpile_index_; }
    // The MovePaths of ended walks, kept for their storage (world/path_pool.hpp): scratch room.
    PathPool& path_pool() { return *path_pool_; }
    // The last view the broadcast wrote of each shown entity, by field, to copy what did not change
    // (world/view_cache.hpp).
    ViewCache& view_cache() { return *view_cache_; }
    const ViewCache& view_cache() const { return *view_cache_; }

    // 16 bytes of the generator as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; enters it in no map.
    std::string new_id();

    // Spawns the components as a new entity, gives it a fresh id (both maps) and finalizes the spawn.
    template <class... Cs>
    std::pair<EntityHandle, std::string> spawn_raw(Cs&&... components) {
        EntityHandle e = store.spawn(std::forward<Cs>(components)...);
        std::string id = new_id();
        register_id(e, id);
        finalize_spawn(e);
        return {e, std::move(id)};
    }

    // A new entity off the map (a carried item, say): the components, a fresh id (both maps) and a
    // change mark, but no tile count, no area index entry and no "on_create".
    template <class... Cs>
    std::pair<EntityHandle, std::string> spawn_off_map(Cs&&... components) {
        EntityHandle e = store.spawn(std::forward<Cs>(components)...);
        std::string id = new_id();
        register_id(e, id);
        mark_view_changed(e, ComponentMask::all());
        return {e, std::move(id)};
    }

    // The end of every spawn path: Eyes for a pawn without any, change mark, tile count (not for zones
    // and pawns), area index, then "on_create".
    void finalize_spawn(EntityHandle entity);

    // Emits "on_destroy" and queues the entity for the next broadcast, which removes it; an entity
    // without an id is only told, not queued. The entity keeps its components until then.
    void destroy_entity(EntityHandle entity);
    // The same, with the removal sent to `area` (for an entity that is off the map, such as a carried
    // item merged away).
    void destroy_entity(EntityHandle entity, std::string_view area);

    // The entity was destroyed this tick and waits for the broadcast: it has died or been removed, so
    // whatever acts on live entities (task completion, job planning, offers, the needs tick, attack
    // searches, a repeated death) leaves it alone.
    // Asked for every pawn every tick, mostly with nothing queued: an empty set is not hashed into.
    bool is_pending_despawn(EntityHandle entity) const {
        return !despawn_queued_.empty() && despawn_queued_.contains(entity);
    }

    // Undoes what finalize_spawn added (tile count, area index), forgets the ids and removes the entity
    // from the store. A handle that is already gone is left alone, so a record queued twice is harmless.
    void despawn_now(EntityHandle entity);

    // Enters the pair in both id maps; a dead entity that held the id loses it.
    void register_id(EntityHandle entity, const std::string& id);
    // The entity's id, or nullptr when it has none.
    const std::string* id_of(EntityHandle entity) const;
    // The live entity with this id, if any.
    std::optional<EntityHandle> entity_by_id(std::string_view id) const;
    // The entity last registered under this id, alive or not (a saved reference resolves to it).
    std::optional<EntityHandle> entity_registered_as(std::string_view id) const;
    // The number of entities with an id, and every (entity, id) pair in ascending slot order.
    std::size_t id_count() const { return ids_.table().size(); }
    template <class F>
    void each_id(F&& f) const {
        for (const auto& [entity, id] : ids_.table()) f(entity, id);
    }
    // The same for the slots from `begin` to before `end` alone; no slot from `id_slots()` on has an id.
    std::size_t id_slots() const { return ids_.table().slot_count(); }
    template <class F>
    void each_id_in(std::size_t begin, std::size_t end, F&& f) const {
        const EntityIdTable& table = ids_.table();
        for (std::size_t slot = begin; slot < end && slot < table.slot_count(); ++slot) {
            if (const auto entity = table.held_at(static_cast<std::uint32_t>(slot))) f(*entity, *table.find(*entity));
        }
    }

    std::optional<std::string> get_area_for_entity(EntityHandle entity) const;

    // ---- The area and tile index (world/area_index.hpp) ----
    // What stands in each area and on each tile, by the areas' one AreaId; walks over an area's
    // members with their components are world::area_walks'. Tile entries and area sets stay valid
    // until a placement changes.
    const AreaIndex& areas() const { return areas_; }

    // Inserts Reserved {by: the reserving entity's id, "" without one} on the target, replacing any.
    void reserve(EntityHandle target, EntityHandle by);
    // Removes Designated (a change when it had one).
    void clear_designation(EntityHandle entity);

    // The limiter of the log lines that the entity can write again and again (a colonist's walk that
    // finds no path), made on first use. Server bookkeeping, neither shown nor saved: forgotten when
    // the entity despawns, and by a load.
    logging::LineLimiter& line_limiter(EntityHandle entity);
    // The once-a-tick sweep of the limiters at `now` (world/line_limiters.hpp): an entity destroyed
    // this tick or no longer in the store reports all it held back, report(entity, count), and its
    // limiter is forgotten; an idle limiter is forgotten; any other reports what came due. Looks only
    // at the limiters that can have something to do.
    void sweep_due_line_limiters(std::chrono::steady_clock::time_point now,
                                 const std::function<void(EntityHandle, std::size_t)>& report);
    // The limiters themselves, for a walk over all of them.
    LineLimiters& line_limiters() { return *line_limiters_; }

    // ---- Writes, and the record of what changed (world/game_world.cpp) ----
    // Every write of a shown component goes through these: each marks the entity changed (the next
    // broadcast sends it) and records which component changed. Hidden components may also be written
    // straight through `store`.

    // Calls fn(C&) on the entity's component and records the change (when fn returns a bool, only if it
    // says true: it changed something); false (fn not called) when the entity or the component is
    // absent. A Position patched to another tile or area is a move (move_to_area's bookkeeping).
    template <class C, class F>
    bool patch(EntityHandle entity, F&& fn) {
        static_assert(is_component<C>, "a component the world stores is listed in AllComponents");
        if constexpr (std::is_same_v<C, Position>) {
            const Position* pos = store.get<Position>(entity);
            if (!pos) return false;
            Position moved = *pos;
            fn(moved);
            move_to_area(entity, std::move(moved));
            return true;
        } else {
            C* c = store.entities_.get<C>(entity);
            if (!c) return false;
            if constexpr (std::is_same_v<decltype(fn(*c)), bool>) {
                if (fn(*c)) mark_live_changed<C>(entity);
            } else {
                fn(*c);
                mark_live_changed<C>(entity);
            }
            return true;
        }
    }
    // Inserts or replaces the component and records the change; returns it (read-only when shown), or
    // nullptr when the entity is gone. A Position goes through move_to_area.
    template <class C>
    world_access_t<C>* insert(EntityHandle entity, C&& component) {
        using T = std::remove_cvref_t<C>;
        static_assert(is_component<T>, "a component the world stores is listed in AllComponents");
        if constexpr (std::is_same_v<T, Position>) {
            if (!store.alive(entity)) return nullptr;
            move_to_area(entity, T(std::forward<C>(component)));
            return store.get<Position>(entity);
        } else {
            T* c = store.entities_.insert(entity, std::forward<C>(component));
            if (c) mark_live_changed<T>(entity);
            if constexpr (is_area_indexed<T>) sync_area_index<T>(entity);
            return c;
        }
    }
    // Removes the component and gives it back, recording the change; none when absent or the entity
    // is gone. Removing a Position takes the entity off the map (take_off_map).
    template <class T>
    std::optional<T> remove(EntityHandle entity) {
        static_assert(is_component<T>, "a component the world stores is listed in AllComponents");
        if constexpr (std::is_same_v<T, Position>) {
            return take_off_map(entity);
        } else {
            std::optional<T> out = store.entities_.remove<T>(entity);
            if (out) mark_live_changed<T>(entity);
            if constexpr (is_area_indexed<T>) sync_area_index<T>(entity);
            return out;
        }
    }

    // The same writes for a change that does not by itself send the entity again (a plant growing
    // between two stages, say): recorded in its changed components, so whatever keeps a copy of its
    // view knows, and sent with the entity's next update (or by resend). Not for Position (a move is
    // always sent).
    template <class C, class F>
    bool patch_quietly(EntityHandle entity, F&& fn) {
        static_assert(is_component<C> && !std::is_same_v<C, Position>);
        C* c = store.entities_.get<C>(entity);
        if (!c) return false;
        fn(*c);
        note_change<C>(entity);
        return true;
    }
    template <class C>
    world_access_t<C>* insert_quietly(EntityHandle entity, C&& component) {
        using T = std::remove_cvref_t<C>;
        static_assert(is_component<T> && !std::is_same_v<T, Position>);
        T* c = store.entities_.insert(entity, std::forward<C>(component));
        if (c) note_change<T>(entity);
        if constexpr (is_area_indexed<T>) sync_area_index<T>(entity);
        return c;
    }
    template <class T>
    std::optional<T> remove_quietly(EntityHandle entity) {
        static_assert(is_component<T> && !std::is_same_v<T, Position>);
        std::optional<T> out = store.entities_.remove<T>(entity);
        if (out) note_change<T>(entity);
        if constexpr (is_area_indexed<T>) sync_area_index<T>(entity);
        return out;
    }

    // A walk's step: the MovePath's segment and step indices set, its segments left as they are. Marks
    // MovePath changed as patch does, and tells the record that only the indices moved, so that a kept
    // view writes the path from the segments it kept (ViewCache). False when there is no MovePath.
    bool step_path(EntityHandle entity, std::uint64_t seg_idx, std::uint64_t step_idx);
    // Whether the entity's MovePath was written other than by step_path since the last broadcast that
    // sent it (ChangeRecord::path_reshaped).
    bool path_segments_changed(EntityHandle entity) const { return changed_.path_reshaped(entity); }

    // Puts the entity on `to`: its Position, the tile count (not for zones and pawns) moved from the
    // old tile to the new one, the area index, and, when it leaves an area and has an id, an exit
    // queued so that the old area's clients drop it; the change is recorded. An entity without a
    // Position is placed (the same bookkeeping as a spawn); a dead one is left alone.
    void move_to_area(EntityHandle entity, Position to);
    // Takes the entity off the map (into an inventory, say): one less on its tile, out of the area
    // index, its Position removed and given back, and, when it has an id, an area exit queued. None
    // (nothing done) without a Position.
    std::optional<Position> take_off_map(EntityHandle entity);

    // Records that component C of the entity changed (after a write made some other way, such as a
    // component the view derives from another entity's).
    template <class C>
    void mark_changed(EntityHandle entity) {
        if constexpr (is_shown_component<C>) mark_view_changed(entity, ComponentMask::of<C>());
    }
    // Records that the entity's view changed in the given components: it is sent whole by the next
    // broadcast. A dead entity is left alone.
    void mark_view_changed(EntityHandle entity, ComponentMask components);
    // Sends the entity whole with the next broadcast though no write sends it: an action clients are
    // told of whatever it changed, or quiet writes (patch_quietly, ...) that are to be seen now. The
    // components recorded for it stay as they are; a dead entity is left alone.
    void resend(EntityHandle entity) { mark_view_changed(entity, ComponentMask{}); }
    // Every entity marked, as at the end of a load.
    void mark_all_changed();

    // Whether the entity is marked for the next broadcast, and which of its shown components changed
    // since it was last in a broadcast (empty when none did). A quiet change, or an entity taken off the
    // map (it is in no area's update), is recorded without marking the entity, and kept until it is.
    bool is_changed(EntityHandle entity) const { return changed_.contains(entity); }
    ComponentMask changed_components(EntityHandle entity) const { return changed_.components(entity); }
    // The change record's clock, and the entity's stamp on it: the clock at the last change of what an
    // inventory slot shows of it (SlotShownComponents), or of the id naming it; never cleared, so a
    // view written at clock c still shows an entity whose stamp is at most c.
    std::uint64_t change_clock() const { return changed_.clock(); }
    std::uint64_t change_stamp(EntityHandle entity) const { return changed_.stamp(entity); }
    // The entities changed since the last broadcast, in the broadcast's order: the order in which
    // each was first marked.
    const std::vector<EntityHandle>& changed_entities() const { return changed_.marked(); }
    // The change record's log of written entities, for steps that keep what they worked out between
    // their runs (ChangeRecord::take_written, leave_written): every entity whose shown components
    // were written since the reader's last read; false when the log cannot tell.
    bool take_written(std::size_t reader, std::vector<EntityHandle>& out) { return changed_.take_written(reader, out); }
    void leave_written(std::size_t reader) { changed_.leave_written(reader); }

    // For the broadcast: anything to send at all; the area exits and the despawns queued since the
    // last broadcast, handed over (the despawned entities stay queued until despawn_now); the end of
    // the broadcast, which forgets the marked entities and their changed components.
    bool has_pending_broadcast() const;
    std::vector<PendingAreaExit> take_area_exits();
    std::vector<PendingDespawn> take_despawns();
    void clear_changes();

    // Forgets every entity with its ids, marks, queued despawns and exits, tile counts and area index,
    // unannounced: the start of a load.
    void clear_entities();
    // For the loader only: the store's own insert, no change mark and no index; the load then rebuilds
    // every index and marks everything (world::persistence::rebuild_derived_state).
    template <class C>
    void restore_component(EntityHandle entity, C&& component) {
        store.entities_.insert(entity, std::forward<C>(component));
    }
    // For the rebuild after a load: the tile counts (not for zones and pawns) and the area index worked
    // out again from every positioned entity, as its spawn would have left them. Expects no tile counts.
    void index_all_placements();

    // ---- The entity store, reached through the world ----
    // Reads go to `store` as they are; these are the short forms. Creating and removing entities goes
    // through the world's operations above (spawn_raw, finalize_spawn, destroy_entity, despawn_now)
    // and spawn(); the store's own spawn, which skips the bookkeeping, is `store.spawn`.

    bool alive(EntityHandle entity) const { return store.alive(entity); }
    // The number of live entities.
    std::size_t size() const { return store.size(); }

    template <class T>
    world_access_t<T>* get(EntityHandle entity) {
        return store.get<T>(entity);
    }
    template <class T>
    const T* get(EntityHandle entity) const {
        return store.get<T>(entity);
    }
    template <class T>
    bool has(EntityHandle entity) const {
        return store.has<T>(entity);
    }
    // Calls f(handle, Cs&...) for every entity that has all of Cs, in the store's query order, the
    // shown ones of Cs read-only. The store must not change inside: collect handles first, then act.
    template <class... Cs, class F>
    void each(F&& f) {
        store.each<Cs...>(std::forward<F>(f));
    }
    template <class... Cs, class F>
    void each(F&& f) const {
        store.each<Cs...>(std::forward<F>(f));
    }
    template <class... Cs>
    std::vector<EntityHandle> query() const {
        return store.query<Cs...>();
    }
    // Number of entities holding T.
    template <class T>
    std::size_t count() const {
        return store.count<T>();
    }
    // The change record, to be read only: a walk that writes shown components asks for its entries ahead.
    const ChangeRecord& change_record() const { return changed_; }

    // ---- Event dispatch (world/event_table.cpp) ----

    // Calls every handler registered for the event, in registration order, with the entity and the
    // payload; later handlers see what earlier ones wrote. A dispatch nested deeper than 32 levels is
    // refused with a log line.
    template <EventPayload P>
    void emit(Event event, EntityHandle entity, P& payload) {
        emit_payload(event, entity, Payload(payload));
    }
    void emit_payload(Event event, EntityHandle entity, Payload payload);

    // ---- Island generation and player/faction world actions: world/init.hpp, world/actions.hpp ----

private:
    friend struct WorldInternals;  // tests' look at the bookkeeping (tests/common/world_internals.hpp)

    // mark_changed for an entity the store has just found alive (its write went through), without
    // asking the store again.
    template <class C>
    void mark_live_changed(EntityHandle entity) {
        if constexpr (is_shown_component<C>) changed_.mark(entity, ComponentMask::of<C>());
    }
    template <class C>
    void note_change(EntityHandle entity) {
        if constexpr (is_shown_component<C>) changed_.note(entity, ComponentMask::of<C>());
    }

    // The placement part of the spawn bookkeeping: one count on the entity's Position tile (not for
    // zones and pawns) and its entry in the area index. Nothing without a Position.
    void index_placement(EntityHandle entity);
    // The reverse, for the Position the entity holds (or held).
    void unindex_placement(EntityHandle entity, const Position& pos);
    // Puts the entity into, or takes it out of, its area's members_with<C> as it now carries C and
    // stands in the area index.
    template <class C>
    void sync_area_index(EntityHandle entity) {
        if (const Position* pos = store.get<Position>(entity)) {
            areas_.sync(entity, pos->area, area_index_of<C>, store.has<C>(entity));
        }
    }
    // Whether the entity carries each of AreaIndexedComponents, bit i for the i-th.
    std::uint32_t area_indexed_held(EntityHandle entity) const;

    std::vector<PendingDespawn> pending_despawns_;
    std::vector<PendingAreaExit> pending_area_exits_;
    // Each entity's id and each id's entity.
    IdIndex ids_;
    // The entities changed since the last broadcast (in the order of the updates), and which shown
    // components of each.
    ChangeRecord changed_;
    // The entities with a Position by area, and the tile counts. Per-area reads (AreaState, tile
    // look-ups, sensors) walk this instead of the store.
    AreaIndex areas_;
    // The entities of pending_despawns_, so that "queued for removal" is one look-up.
    EntitySet despawn_queued_;
    // The limiters of line_limiter: only entities that wrote such lines lately, made and forgotten
    // one at a time.
    std::unique_ptr<LineLimiters> line_limiters_;
    // Held apart so that only their users include them.
    std::unique_ptr<FactionIndex> faction_index_;
    std::unique_ptr<StockpileIndex> stockpile_index_;
    std::unique_ptr<PathPool> path_pool_;
    std::unique_ptr<ViewCache> view_cache_;
};

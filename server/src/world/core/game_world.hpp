#pragma once
// GameWorld: the simulation state, and its core only: the entity store, the ids, the record of what
// changed, the area and tile index, the despawn queue, the events, the tick and the random generator.
// It holds apart what its modules keep beside it; every other operation is a free function of its
// module, given the world. Only the game-loop task touches it, so nothing here is locked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chacha12.hpp"
#include "components/list.hpp"
#include "world/core/area_id.hpp"
#include "world/core/changes.hpp"
#include "world/core/event_table.hpp"
#include "world/core/world_store.hpp"

class AreaIds;
class AreaIndex;
class Cartographer;
class FactionIndex;
class IdIndex;
class LineLimiters;
class PathPool;
struct Registry;
class StockpileIndex;
class ViewCache;

using EntitySet = std::unordered_set<EntityHandle>;

struct GameWorld {
    // Reads, and writes of hidden components; shown ones are written by patch/insert/remove below.
    WorldStore store;
    Events events;
    std::uint64_t current_tick = 0;
    ChaCha12 rng;
    std::uint32_t event_depth = 0;

    // Seeded from operating-system entropy; throws std::runtime_error "from_entropy failed: {}" when the
    // system cannot supply it. The second form takes the generator (reproducible worlds for tests).
    GameWorld(Registry registry, Events events);
    GameWorld(Registry registry, Events events, ChaCha12 rng);
    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;
    GameWorld(GameWorld&&) noexcept;
    GameWorld& operator=(GameWorld&&) noexcept;
    ~GameWorld();

    // Held apart, so that only their users include them: the definitions, the maps, caches kept up to
    // date by themselves (even by a search that only reads), the MovePaths of ended walks as scratch.
    Registry& registry() { return *registry_; }
    const Registry& registry() const { return *registry_; }
    Cartographer& cartographer() { return *cartographer_; }
    const Cartographer& cartographer() const { return *cartographer_; }
    FactionIndex& faction_index() const { return *faction_index_; }
    StockpileIndex& stockpile_index() const { return *stockpile_index_; }
    ViewCache& view_cache() { return *view_cache_; }
    const ViewCache& view_cache() const { return *view_cache_; }
    PathPool& path_pool() { return *path_pool_; }
    // The limiters of the lines an entity logs again and again; the tick's sweep reports what came due
    // (all, for an entity destroyed), report(entity, count), and forgets the idle and the gone.
    LineLimiters& line_limiters() { return *line_limiters_; }
    void sweep_due_line_limiters(std::chrono::steady_clock::time_point now,
                                 const std::function<void(EntityHandle, std::size_t)>& report);

    // 16 bytes of the generator as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; enters it in no map.
    std::string new_id();
    // A new entity with a fresh id; spawn_raw finalizes the spawn, spawn_off_map (a carried item) only
    // marks it. The end of every spawn path: Eyes for a pawn without any, change mark, tile count (not
    // for zones and pawns), area index, then "on_create".
    template <class... Cs>
    std::pair<EntityHandle, std::string> spawn_raw(Cs&&... components) {
        return name_spawned(store.spawn(std::forward<Cs>(components)...), true);
    }
    template <class... Cs>
    std::pair<EntityHandle, std::string> spawn_off_map(Cs&&... components) {
        return name_spawned(store.spawn(std::forward<Cs>(components)...), false);
    }
    void finalize_spawn(EntityHandle entity);
    // "on_destroy", and the entity queued for the next broadcast to remove from its area (or `area`); it
    // keeps its components until then, left alone by whatever acts on live entities. No id: only told.
    void destroy_entity(EntityHandle entity);
    void destroy_entity(EntityHandle entity, std::string_view area);
    bool is_pending_despawn(EntityHandle e) const { return !despawn_queued_.empty() && despawn_queued_.contains(e); }
    // Undoes finalize_spawn, forgets the ids, removes the entity; a handle gone already is left alone.
    void despawn_now(EntityHandle entity);

    // The pair entered both ways (a dead entity that held the id loses it); the entity's id, or null;
    // the live entity with an id; the entity last registered as an id, alive or not (saved references).
    void register_id(EntityHandle entity, const std::string& id);
    const std::string* id_of(EntityHandle entity) const;
    std::optional<EntityHandle> entity_by_id(std::string_view id) const;
    std::optional<EntityHandle> entity_registered_as(std::string_view id) const;
    // Every (entity, id) pair; what stands in each area and on each tile, by AreaId.
    const IdIndex& ids() const { return *ids_; }
    const AreaIndex& areas() const { return *areas_; }

    // ---- Writes of shown components, and the record of what changed ----
    // Calls fn(C&) and records the change (only if fn says true, when it returns a bool); false when
    // the entity or the component is absent. A Position patched elsewhere is a move (move_to_area).
    template <class C, class F>
    bool patch(EntityHandle entity, F&& fn) {
        if constexpr (std::is_same_v<C, Position>) {
            const C* pos = store.get<C>(entity);
            if (!pos) return false;
            C moved = *pos;
            fn(moved);
            move_to_area(entity, std::move(moved));
        } else {
            C* c = store.entities_.get<C>(entity);
            if (!c) return false;
            if constexpr (std::is_same_v<decltype(fn(*c)), bool>) {
                if (!fn(*c)) return true;  // unchanged
            } else fn(*c);
            record<Write::Sent, C>(entity);
        }
        return true;
    }
    // Inserts or replaces, recording the change; null when the entity is gone. Position: move_to_area.
    template <class C>
    world_access_t<C>* insert(EntityHandle entity, C&& component) {
        if constexpr (std::is_same_v<std::remove_cvref_t<C>, Position>) {
            if (!store.alive(entity)) return nullptr;
            move_to_area(entity, std::forward<C>(component));
            return store.get<std::remove_cvref_t<C>>(entity);
        } else {
            return insert_as<Write::Sent>(entity, std::forward<C>(component));
        }
    }
    // Removes and gives back, recording the change; none when absent. Position: off the map.
    template <class T>
    std::optional<T> remove(EntityHandle entity) {
        if constexpr (std::is_same_v<T, Position>) {
            std::optional<T> off;
            take_off_map(entity, off);
            return off;
        } else {
            return remove_as<Write::Sent, T>(entity);
        }
    }
    // The same for a change that does not send the entity by itself (a plant growing between stages):
    // recorded for the kept views, sent with its next update or resend. Not Position: a move is sent.
    template <class C, class F>
    bool patch_quietly(EntityHandle entity, F&& fn) {
        static_assert(is_component<C> && !std::is_same_v<C, Position>);
        C* c = store.entities_.get<C>(entity);
        if (!c) return false;
        fn(*c);
        record<Write::Quiet, C>(entity);
        return true;
    }
    template <class C>
    world_access_t<C>* insert_quietly(EntityHandle entity, C&& c) { return insert_as<Write::Quiet>(entity, std::forward<C>(c)); }
    template <class T>
    std::optional<T> remove_quietly(EntityHandle entity) { return remove_as<Write::Quiet, T>(entity); }
    // A walk's step: the MovePath's indices set, the record told only they moved. False without one.
    bool step_path(EntityHandle entity, std::uint64_t seg_idx, std::uint64_t step_idx);
    // Puts the entity on `to` (Position, tile count, area index, an exit queued for the area it leaves);
    // a dead one is left alone. remove<Position> takes it off the map (into an inventory).
    void move_to_area(EntityHandle entity, Position to);

    // The entity sent whole by the next broadcast, its view changed in `components`; resend, though no
    // write sends it (an action clients are told of, quiet writes to be seen now); all, after a load.
    void mark_view_changed(EntityHandle entity, ComponentMask components);
    void resend(EntityHandle entity) { mark_view_changed(entity, ComponentMask{}); }
    void mark_all_changed();
    // What changed since the last broadcast, read only; the log of written entities, for steps that
    // keep what they worked out between runs (false when it cannot tell).
    const ChangeRecord& changes() const { return changed_; }
    bool take_written(std::size_t reader, std::vector<EntityHandle>& out) { return changed_.take_written(reader, out); }
    void leave_written(std::size_t reader) { changed_.leave_written(reader); }
    // For the broadcast: anything to send; the queued exits and despawns (the despawned stay queued
    // until despawn_now); its end, which forgets the marks.
    bool has_pending_broadcast() const;
    std::vector<PendingAreaExit> take_area_exits();
    std::vector<PendingDespawn> take_despawns();
    void clear_changes();

    // A load: everything forgotten unannounced, components restored without marks or index, the index
    // worked out again from the positions (no tile counts expected), then everything marked.
    void clear_entities();
    template <class C>
    void restore_component(EntityHandle entity, C&& c) { store.entities_.insert(entity, std::forward<C>(c)); }
    void index_all_placements();

    // Every handler of the event in registration order; nested deeper than 32 levels: refused, logged.
    template <EventPayload P>
    void emit(Event event, EntityHandle entity, P& payload) { emit_payload(event, entity, Payload(payload)); }
    void emit_payload(Event event, EntityHandle entity, Payload payload);

private:
    friend struct WorldInternals;  // tests' look at the bookkeeping (tests/common/world_internals.hpp)
    // A fresh id for a spawned entity, then its spawn finalized (placed) or only marked (off the map).
    std::pair<EntityHandle, std::string> name_spawned(EntityHandle entity, bool placed);
    // A write's change, for an entity the store has just found alive: marked to be sent, or noted.
    enum class Write { Sent, Quiet };
    template <Write W, class C>
    void record(EntityHandle entity) {
        if constexpr (is_shown_component<C> && W == Write::Sent) changed_.mark(entity, ComponentMask::of<C>());
        if constexpr (is_shown_component<C> && W == Write::Quiet) changed_.note(entity, ComponentMask::of<C>());
    }
    template <Write W, class C>
    world_access_t<C>* insert_as(EntityHandle entity, C&& component) {
        using T = std::remove_cvref_t<C>;
        static_assert(is_component<T> && !std::is_same_v<T, Position>);
        T* c = store.entities_.insert(entity, std::forward<C>(component));
        if (c) record<W, T>(entity);
        if constexpr (is_area_indexed<T>) sync_area_index(entity, area_index_of<T>, store.has<T>(entity));
        return c;
    }
    template <Write W, class T>
    std::optional<T> remove_as(EntityHandle entity) {
        static_assert(is_component<T> && !std::is_same_v<T, Position>);
        std::optional<T> out = store.entities_.remove<T>(entity);
        if (out) record<W, T>(entity);
        if constexpr (is_area_indexed<T>) sync_area_index(entity, area_index_of<T>, store.has<T>(entity));
        return out;
    }
    // Into or out of its area's list `list` of AreaIndexedComponents; a spawn's placement and reverse.
    void sync_area_index(EntityHandle entity, std::size_t list, bool held);
    void index_placement(EntityHandle entity);
    void unindex_placement(EntityHandle entity, const Position& pos);
    // Off its tile and the area index, its Position into `off`, an exit queued; nothing without one.
    void take_off_map(EntityHandle entity, std::optional<Position>& off);
    std::uint32_t area_indexed_held(EntityHandle entity) const;

    std::vector<PendingDespawn> pending_despawns_;
    std::vector<PendingAreaExit> pending_area_exits_;
    EntitySet despawn_queued_;  // the entities of pending_despawns_
    ChangeRecord changed_;
    std::shared_ptr<AreaIds> area_ids_;  // the one numbering of the areas, the index's and the maps'
    std::unique_ptr<IdIndex> ids_;
    std::unique_ptr<AreaIndex> areas_;
    std::unique_ptr<Registry> registry_;
    std::unique_ptr<Cartographer> cartographer_;
    std::unique_ptr<LineLimiters> line_limiters_;
    std::unique_ptr<FactionIndex> faction_index_;
    std::unique_ptr<StockpileIndex> stockpile_index_;
    std::unique_ptr<PathPool> path_pool_;
    std::unique_ptr<ViewCache> view_cache_;
};

#pragma once
// GameWorld: the one simulation state. It owns the entity store, the map store, the definitions and
// the event handler table, and keeps the bookkeeping the store itself does not: string ids, changed
// entities, queued despawns, tile occupancy, the area index, the tick number and the random generator.
// Only the game-loop task touches it, so nothing here is locked.
//
// Its operations live in several modules; each has its own block below, and its own source file.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chacha12.hpp"
#include "components.hpp"
#include "registry.hpp"
#include "result.hpp"
#include "world/area_set.hpp"
#include "world/cartographer.hpp"
#include "world/entity_store.hpp"
#include "world/event_table.hpp"
#include "world/stockpile_index.hpp"
#include "world/tile_key.hpp"
#include "world/view_cache.hpp"

namespace wire {
class MsgpackWriter;
}

// Transparent string hashing for maps keyed by id strings (look-ups by string_view do not allocate).
struct StringIdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
using StringMap = std::unordered_map<std::string, V, StringIdHash, std::equal_to<>>;

using EntitySet = std::unordered_set<EntityHandle>;


// An entity destroyed since the last broadcast: its handle, id, and area at the time of the destroy
// call (empty when it had no Position).
struct PendingDespawn {
    EntityHandle entity;
    std::string id;
    std::string area;

    friend bool operator==(const PendingDespawn&, const PendingDespawn&) = default;
};

// An entity that left an area's view without being destroyed.
struct PendingAreaExit {
    std::string id;
    std::string area;

    friend bool operator==(const PendingAreaExit&, const PendingAreaExit&) = default;
};

struct GameWorld {
    EntityStore world;
    Cartographer cartographer;
    std::vector<PendingDespawn> pending_despawns;
    std::vector<PendingAreaExit> pending_area_exits;
    Registry registry;
    Events events;
    std::unordered_map<EntityHandle, std::string> entity_to_id;
    StringMap<EntityHandle> id_to_entity;
    EntitySet dirty_entities;
    EntitySet moved_entities;
    TileOccupancy tile_occupancy;
    // The entities with a Position, by its area. Per-area reads (AreaState, tile look-ups, sensors)
    // walk this instead of the store, so whatever gives, takes or changes a Position's area moves
    // the entity here too.
    StringMap<AreaSet> entities_by_area;
    std::uint64_t current_tick = 0;
    ChaCha12 rng;
    std::uint32_t event_depth = 0;
    // The stockpile zones per area, derived from the store and rebuilt by itself when zones change;
    // a cache, so even the searches that only read the world may bring it up to date.
    mutable StockpileIndex stockpile_index;
    // The entities of pending_despawns, so that "queued for removal" is one look-up.
    EntitySet despawn_queued;
    // The last view written of each shown entity, by field (write_changed_view).
    ViewCache view_cache;

    // ---- World state and entity bookkeeping (world/game_world.cpp) ----

    // The generator seeded from operating-system entropy; throws std::runtime_error with
    // "from_entropy failed: {}" when the system cannot supply it (start-up reports it and stops).
    GameWorld(Registry registry, Events events);
    // An explicit generator, for tests and tools that need a reproducible world.
    GameWorld(Registry registry, Events events, ChaCha12 rng);
    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;
    GameWorld(GameWorld&&) = default;
    GameWorld& operator=(GameWorld&&) = default;

    // 16 bytes of the generator as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; enters it in no map.
    std::string new_id();

    // Spawns the components as a new entity, gives it a fresh id (both maps) and finalizes the spawn.
    template <class... Cs>
    std::pair<EntityHandle, std::string> spawn_raw(Cs&&... components) {
        static_assert((is_component<std::remove_cvref_t<Cs>> && ...), "a component the world stores is listed in AllComponents");
        EntityHandle e = world.spawn(std::forward<Cs>(components)...);
        std::string id = new_id();
        register_id(e, id);
        finalize_spawn(e);
        return {e, std::move(id)};
    }

    // The end of every spawn path: Eyes for a pawn without any, dirty mark, tile count (not for zones
    // and pawns), area index, then "on_create".
    void finalize_spawn(EntityHandle entity);
    // The placement part of that bookkeeping: one count on the entity's Position tile (not for zones
    // and pawns) and its entry in the area index. Nothing without a Position.
    void index_placement(EntityHandle entity);

    // Emits "on_destroy" and queues the entity for the next broadcast, which removes it; an entity
    // without an id is only told, not queued. The entity keeps its components until then.
    void destroy_entity(EntityHandle entity);
    // The same, with the removal sent to `area` (for an entity that is off the map, such as a carried
    // item merged away).
    void destroy_entity(EntityHandle entity, std::string area);

    // The entity was destroyed this tick and waits in pending_despawns for the broadcast: it has died
    // or been removed, so whatever acts on live entities (task completion, job planning, offers, the
    // needs tick, attack searches, a repeated death) leaves it alone.
    bool is_pending_despawn(EntityHandle entity) const { return despawn_queued.contains(entity); }

    // Undoes what finalize_spawn added (tile count, area index), forgets the ids and removes the entity
    // from the store. A handle that is already gone is left alone, so a record queued twice is harmless.
    void despawn_now(EntityHandle entity);

    // Enters the pair in both id maps.
    void register_id(EntityHandle entity, const std::string& id);
    // The entity's id, or nullptr when it has none.
    const std::string* id_of(EntityHandle entity) const;
    // The live entity with this id, if any.
    std::optional<EntityHandle> entity_by_id(std::string_view id) const;

    std::optional<std::string> get_area_for_entity(EntityHandle entity) const;

    bool tile_occupied(std::string_view area, std::int32_t x, std::int32_t y) const;
    void tile_occupancy_inc(std::string_view area, std::int32_t x, std::int32_t y);
    void tile_occupancy_dec(std::string_view area, std::int32_t x, std::int32_t y);

    // Adds the entity to the area's set, making the area's entry when it has none.
    void track_entity_area(EntityHandle entity, std::string_view area);
    // Removes the entity from the area's set, and the area's entry once its set is empty.
    void untrack_entity_area_on_destroy(EntityHandle entity, std::string_view area);

    // The entities standing in `area` (Position area exactly `area`), read from the area index and
    // given in the store's query order (ascending slot): what a walk over Position filtered by area
    // would find, at the cost of the area's size rather than the world's.
    std::vector<EntityHandle> entities_in_area(std::string_view area) const;
    // Calls f(handle, const Position&, const Cs&...) for every entity standing in `area` that has all
    // of Cs, in the store's query order: the walk over Position and Cs filtered by area, at the area's
    // cost. As inside a query over the store, f must not change the area index (no spawn, despawn or
    // move into or out of the area): collect first, then act.
    template <class... Cs, class F>
    void each_in_area(std::string_view area, F&& f) const {
        const auto it = entities_by_area.find(area);
        if (it == entities_by_area.end()) return;
        for (EntityHandle e : it->second) {
            if (!(world.has<Cs>(e) && ...)) continue;
            const Position* pos = world.get<Position>(e);
            if (pos) f(e, *pos, *world.get<Cs>(e)...);
        }
    }

    // Inserts Reserved {by: the reserving entity's id, "" without one} on the target, replacing any.
    void reserve(EntityHandle target, EntityHandle by);
    // Removes Designated; marks the entity dirty when it had one.
    void clear_designation(EntityHandle entity);

    // Name.full, else the id, else the handle's debug form.
    std::string pawn_log_label(EntityHandle entity) const;

    // ---- The entity store, reached through the world ----
    // Everything outside the world's own operations reads and writes components through these, never
    // through `world` directly. Creating and removing entities goes through the world's operations
    // above (spawn_raw, finalize_spawn, destroy_entity, despawn_now) and spawn(); the store's own
    // spawn and despawn, which skip the world's bookkeeping, stay visible as `world.world.spawn` for the
    // few paths that do that bookkeeping themselves (and for tests that want a bare entity).

    bool alive(EntityHandle entity) const { return world.alive(entity); }
    // The number of live entities.
    std::size_t size() const { return world.size(); }

    template <class T>
    T* get(EntityHandle entity) {
        return world.get<T>(entity);
    }
    template <class T>
    const T* get(EntityHandle entity) const {
        return world.get<T>(entity);
    }
    template <class T>
    bool has(EntityHandle entity) const {
        return world.has<T>(entity);
    }
    // Inserts or replaces the component; returns it, or nullptr when the entity is gone. Only
    // components of AllComponents: every walk over all components must know of each one.
    template <class C>
    std::remove_cvref_t<C>* insert(EntityHandle entity, C&& component) {
        static_assert(is_component<std::remove_cvref_t<C>>, "a component the world stores is listed in AllComponents");
        return world.insert(entity, std::forward<C>(component));
    }
    // Removes the component and gives it back; none when absent or the entity is gone.
    template <class T>
    std::optional<T> remove(EntityHandle entity) {
        return world.remove<T>(entity);
    }
    // Calls f(handle, Cs&...) for every entity that has all of Cs, in the store's query order. The
    // store must not change inside: collect handles first, then act.
    template <class... Cs, class F>
    void each(F&& f) {
        world.each<Cs...>(std::forward<F>(f));
    }
    template <class... Cs, class F>
    void each(F&& f) const {
        world.each<Cs...>(std::forward<F>(f));
    }
    template <class... Cs>
    std::vector<EntityHandle> query() const {
        return world.query<Cs...>();
    }
    // Number of entities holding T.
    template <class T>
    std::size_t count() const {
        return world.count<T>();
    }

    // ---- Event dispatch (world/event_table.cpp) ----

    // Calls every handler registered for the event, in registration order, with the entity and the
    // payload; later handlers see what earlier ones wrote. A dispatch nested deeper than 32 levels is
    // refused with a log line.
    template <EventPayload P>
    void emit(Event event, EntityHandle entity, P& payload) {
        emit_payload(event, entity, Payload(payload));
    }
    void emit_payload(Event event, EntityHandle entity, Payload payload);

    // ---- Geometry helpers (world/geometry.cpp) ----

    // Frees the footprint tiles of the entity (with a Position) from the blocked set and removes its
    // Blocking component; nothing is marked dirty.
    void remove_blocking(EntityHandle entity);
    // The Size as stored, (1, 1) without one (or for a vanished entity).
    std::pair<std::uint32_t, std::uint32_t> entity_footprint(EntityHandle entity) const;
    // Both positioned in the same area, and the attacker's tile within Chebyshev distance 1 of a tile of
    // the target's footprint (sides below 1 counting as 1; the attacker's own size plays no part).
    bool is_melee_adjacent(EntityHandle attacker, EntityHandle target) const;
    // The tile from which a pawn works on the footprint x..x+w-1, y..y+h-1 (sides below 1 count as 1):
    // the non-blocking neighbour of the footprint outside it that lies nearest (squared distance) to
    // (from_x, from_y), ties to the smaller y, then the smaller x. None when there is none.
    std::optional<TilePos> find_adjacent_walkable_footprint(std::string_view area, std::int32_t x, std::int32_t y,
                                                            std::uint32_t width, std::uint32_t height,
                                                            std::int32_t from_x, std::int32_t from_y) const;

    // ---- Spawning from definitions (world/spawn.cpp) ----

    // The entity spawned from definition `def_id` at the context's place, finalized; none (and
    // nothing spawned, nothing drawn) when the registry has no such definition. SpawnContext is
    // declared in world/spawn.hpp.
    std::optional<EntityHandle> spawn(std::string_view def_id, struct SpawnContext context);

    // ---- Client entity view (world/serialize.cpp) ----

    // What a client sees of the entity (SerializedEntity, declared in server_messages.hpp): its id
    // ("" without one) and a copy of every component clients are shown. Only reads the world.
    struct SerializedEntity serialize_entity(EntityHandle entity) const;
    // The same view written as `wire::write` writes serialize_entity's result, byte for byte, but
    // read straight from the store, without the copy (the broadcast's path). Throws what the writer
    // throws (wire/msgpack_writer.hpp).
    void write_entity_view(wire::MsgpackWriter& w, EntityHandle entity) const;
    // The same bytes again, with the fields that depend on no component changed since the entity's
    // last write copied from view_cache, which then holds this write. Whatever changes the entity
    // unrecorded must drop its cache entry first (despawn_now, register_id, a move between areas and
    // a load do). On a throw the entry is dropped and the exception goes on.
    void write_changed_view(wire::MsgpackWriter& w, EntityHandle entity);
    // The view of every entity whose Position area is exactly `area`, in the store's query order.
    std::vector<struct SerializedEntity> serialize_entities_in_area(std::string_view area) const;

    // ---- Island generation and player/faction world actions (world/init.cpp, world/actions.cpp) ----
    // Failures come back as the text sent to the client. ColonistSetup is declared in
    // client_messages.hpp.

    // The player's home area: the area of the first positioned entity (in query order) whose Owner
    // is the player; none when the player owns no such entity.
    std::optional<std::string> find_player_area(std::string_view player) const;
    // Embarks a player who owns nothing positioned with the chosen colonists; the area id. A fresh
    // island is made, or, when "map_{player}" still stands, the colonists land on it (init::
    // land_colonists) and it keeps everything on it. Refuses a player already initialised, more
    // colonists than fit, an island or colonist name longer than limits::kMaxNameChars, and a new
    // island in a world of limits::kMaxIslands islands, in that order.
    Result<std::string> initialize_player(const std::string& player, const std::string& island_name,
                                          const std::vector<struct ColonistSetup>& colonists);
    // Spawns a zone for the owner's faction. No checks: any size, anywhere.
    void create_zone(std::string_view owner, std::string_view area, std::int32_t x, std::int32_t y,
                     std::uint32_t width, std::uint32_t height, ZoneType zone_type, bool replant_trees);
    // The definition a planting site of `plant` is made from, or the text refusing it.
    Result<const EntityDef*> plantable_def(std::string_view plant) const;
    // Places a planting site of a plantable definition for the faction.
    Status<> create_planting(EntityHandle faction, std::string_view area, std::string_view plant, std::int32_t x,
                             std::int32_t y);
    Status<> add_faction_goal(std::string_view owner, std::string_view goal, std::string_view area);
    Status<> remove_faction_goal(std::string_view owner, std::string_view goal, std::string_view area);
    // A copy of the owner's faction goals, in order (the faction is created when missing).
    std::vector<FactionGoal> list_faction_goals(std::string_view owner);
    // Replaces the colonist's work preferences, each priority held at most 5.
    void set_work_preferences(EntityHandle entity, std::string_view entity_id,
                              std::map<std::string, std::uint32_t> preferences);

    // ---- Catalogue rows for clients (world/catalogue.cpp) ----
    // Records declared in server_messages.hpp. Only read the registry and the world.

    // One row per definition with a buildable (plantable) section, in the registry's map order.
    std::vector<struct BuildableInfo> get_buildables() const;
    std::vector<struct PlantableInfo> get_plantables() const;
    // The recipes, in file-name order, whose workshop list names the entity's Workshop type (the
    // empty type for an entity without Workshop).
    std::vector<struct RecipeInfo> get_recipes(EntityHandle workshop) const;

    // ---- Item stacks and forestry: world/item_stack.hpp, world/forestry.hpp ----

    // ---- Construction and interiors (world/construction.cpp) ----

    // Places a blueprint of the buildable definition for the player's faction at (x, y), with the floor
    // plan of its interior (the default plan when the building has an interior and none is given). The
    // area and the tiles are not checked: that is the caller's business. Refusals come back as the text
    // for the client, before anything has changed.
    Status<> create_construction(std::string_view player, std::string_view area, std::string_view def_id,
                                 std::int32_t x, std::int32_t y, std::optional<InteriorLayout> layout);
    // The definition a blueprint of `def_id` is made from, or the text refusing it (the first
    // refusals of create_construction).
    Result<const EntityDef*> buildable_def(std::string_view def_id) const;
    // Every refusal of create_construction, in its order: buildable_def, then the floor plan (which
    // becomes the default plan for a building with an interior when none is given).
    Result<const EntityDef*> construction_def(std::string_view def_id, std::optional<InteriorLayout>& layout) const;
    // Turns a finished blueprint into the working building: its definition's look, size and functions,
    // and for a building with an interior the interior map with its walls and the pair of doors. An
    // entity without EntityType, Buildable, Position or Owner, or of an unknown definition, is left alone.
    void finalize_construction(EntityHandle blueprint);
    // The footprint of a finished building or plant: Size (render width x height) when the definition
    // draws it larger than one tile, none otherwise. An entity that blocks or slows movement lets go of
    // the tiles of the footprint it had and takes those of the new one.
    void apply_finished_size(EntityHandle entity, const EntityDef& def);
    // The look of the finished thing instead of the site's: the definition's sprite cell and render size
    // (the layer stays), and its display name as the whole name.
    void dress_as_finished(EntityHandle entity, const EntityDef& def);

    // ---- Portals and teleporters (world/portals.cpp) ----

    // The map's display name without leading and trailing Unicode white space; when there is no map or
    // that leaves nothing, the area id with every "map_" removed.
    std::string map_destination_display_name(std::string_view area) const;
    // The label of a teleporter leading to `area`: "Go to {destination name}".
    std::string go_to_label(std::string_view area) const;
    // go_to_label of the destination for a teleporter that leads somewhere, else its own label.
    std::string teleporter_label_for(const Teleporter& teleporter) const;
    // The areas joined to `area` through portal edges, `area` itself included.
    std::set<std::string, std::less<>> get_reachable_areas_from(std::string_view area) const;
    // Every positioned teleporter leading to `area` gets its label recomputed (teleporter_label_for);
    // those whose label changes are marked dirty (world/teleporter_labels.cpp).
    void refresh_teleporter_labels_for_destination(std::string_view area);

    // Player portals. A portal is named by its entity id; the operations a client command triggers
    // report a refusal as the text sent back to that client, and change nothing when they refuse.
    //
    // Makes the map store's edge between a linked player portal and its destination match the open
    // state: present exactly while the portal and the player portal on its destination tile (if any)
    // are both open. Nothing happens to an entity without Teleporter, PortalLink or Position, or whose
    // Teleporter leads nowhere. Teleporters and labels are not touched.
    void apply_portal_edge(EntityHandle entity);
    // The entity has an Owner, that owner is `player`, and it is a player portal (PortalLink).
    Status<> require_owned_portal(EntityHandle entity, std::string_view player) const;
    // require_owned_portal, then a Teleporter that leads nowhere; `role` ("source", "my") starts the
    // texts of those two checks.
    Status<> require_owned_unlinked_portal(EntityHandle entity, std::string_view player,
                                           std::string_view role) const;
    // The first teleporter (query order) standing on the tile, player portal or not.
    std::optional<EntityHandle> find_portal_entity_at(std::string_view area, std::int32_t x, std::int32_t y) const;
    // Withdraws every offer the portal has made or received, on the other ends too (those are marked
    // dirty; the portal itself is not).
    void clear_all_portal_offers(EntityHandle entity, std::string_view portal_id);
    // A row for every other player's portal, in query order (PortalSummary: server_messages.hpp).
    std::vector<struct PortalSummary> list_available_portals(std::string_view player) const;
    Status<> offer_portal_link(std::string_view player, std::string_view from_portal_id,
                               std::string_view to_portal_id);
    Status<> cancel_portal_offer(std::string_view player, std::string_view from_portal_id);
    // Links the two portals to each other through the offer `from_portal_id` made to `my_portal_id`.
    Status<> accept_portal_link(std::string_view player, std::string_view my_portal_id,
                                std::string_view from_portal_id);
    Status<> reject_portal_link(std::string_view player, std::string_view my_portal_id,
                                std::string_view from_portal_id);
    // Resets the entity's Teleporter to lead nowhere: no area, tile (0, 0), label "Player Portal"; marks
    // it dirty. Nothing happens without a Teleporter.
    void unlink_teleporter(EntityHandle entity);
    // Removes the edge and resets both ends to unlinked.
    Status<> break_portal_link(std::string_view player, std::string_view portal_id);
    // Stores the flag and re-derives the edge at both ends of a link.
    Status<> set_portal_open(std::string_view player, std::string_view portal_id, bool is_open);
    // Drops every offer naming the portal from every portal that holds one.
    void scrub_portal_offers_globally(std::string_view portal_id);

    // ---- Derived-state rebuild (world/persistence/rebuild.cpp) ----

    // After a load: the blocked tiles, movement costs, tile occupancy, area index, player-portal
    // edges and teleporter labels worked out again from the components, and every entity marked
    // dirty. Expects empty blocked tiles, costs and occupancy (it only adds to them).
    void rebuild_derived_state();

    // ---- Save files (world/persistence/save.cpp, world/persistence/load.cpp) ----

    // The whole world as one compact JSON save document: the tick, every map, every portal edge and
    // every entity that has an id, except those destroyed this tick (they would come back alive).
    // Only reads the world.
    std::string save_to_json() const;

    // Replaces the whole world by the save document's: its tick, maps, portal edges and entities
    // under their saved ids, their jobs, running tasks and faction memberships re-linked (those
    // naming no saved entity dropped, with a "[load]" line each), and the derived tables rebuilt
    // (rebuild_derived_state). No event is emitted. The registry, the handler table and the random
    // generator stay. Fails, with the world untouched, on "JSON parse error: {}", "Unsupported save
    // version: {}" and "Invalid map '{}': grid must have {} rows of {} tiles".
    Status<> load_from_json(std::string_view text);
};

#pragma once
// Everything the server sends to a client: `ServerMessage` (18 variants) and the records inside it.
// Every record declares its fields once, in wire order; wire/encode.hpp turns a message into the
// exact MessagePack bytes a client reads.
//
// Building and inspecting a message:
//
//     ServerMessage reply = ServerMessage::Error{"Entity not found"};
//     ServerMessage pong = ServerMessage::Pong{};
//     ServerMessage update = ServerMessage::StateUpdate{
//         "map_ann", {EntityDelta{id, DeltaKind::Full{world.serialize_entity(e)}},
//                     EntityDelta{gone_id, DeltaKind::Destroy{}}}};
//
//     if (const auto* err = reply.get_if<ServerMessage::Error>()) use(err->message);
//     if (pong.holds<ServerMessage::Pong>()) ...
//     reply.name();                       // "Error"
//     std::visit([](const auto& v) { ... }, reply.value);
//
//     std::vector<uint8_t> bytes = encode_server_message(reply).value();   // wire/encode.hpp
//     SharedBytes once = encode_server_message_shared(update).value();     // one encoding, many sends
//
// A message owns all it holds (no references into the world), so it can be copied whole into any
// number of outbound queues.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "interior_layout.hpp"
#include "wire/msgpack_writer.hpp"

// One carried item as a client sees it, inside `SerializedEntity::inventory_slots`.
struct InventorySlotSnapshot {
    std::string item_id;
    std::string entity_type;
    std::uint32_t count = 0;
    std::uint32_t max = 0;
    std::optional<std::uint64_t> perishable_expires_at_tick;

    friend bool operator==(const InventorySlotSnapshot&, const InventorySlotSnapshot&) = default;
};
BOOST_DESCRIBE_STRUCT(InventorySlotSnapshot, (), (item_id, entity_type, count, max, perishable_expires_at_tick))

// What a client sees of one entity: its id and a copy of every component a client may see.
// Markers a client sees as flags (`blocking`, `haulable`, `hostile`) are true or absent, never false.
struct SerializedEntity {
    std::string id;
    std::optional<Position> position;
    std::optional<Render> render;
    std::optional<Name> name;
    std::optional<Tile> tile;
    std::optional<Pawn> pawn;
    std::optional<bool> blocking;
    std::optional<std::string> owner_id;
    std::optional<Teleporter> teleporter;
    std::optional<Hunger> hunger;
    std::optional<Tiredness> tiredness;
    std::optional<Mood> mood;
    std::optional<Edible> edible;
    std::optional<Perishable> perishable;
    std::optional<LeisureItem> leisure_item;
    std::optional<Sleepable> sleepable;
    std::optional<Sleeping> sleeping;
    std::optional<Inventory> inventory;
    std::vector<InventorySlotSnapshot> inventory_slots;
    std::optional<ItemStack> item_stack;
    std::optional<EntityType> entity_type;
    std::optional<Harvestable> harvestable;
    std::optional<Choppable> choppable;
    std::optional<Mineable> mineable;
    std::optional<bool> haulable;
    std::optional<Designated> designated;
    std::optional<Zone> zone;
    std::optional<Size> size;
    std::optional<Buildable> buildable;
    std::optional<UnderConstruction> under_construction;
    std::optional<Plantable> plantable;
    std::optional<BeingPlanted> being_planted;
    std::optional<InteriorLayout> interior_layout;
    std::optional<Workshop> workshop;
    std::optional<Growable> growable;
    std::optional<GrowthSprites> growth_sprites;
    std::optional<WorkPreferences> work_preferences;
    std::optional<Skills> skills;
    std::optional<MovePath> move_path;
    std::optional<WorkshopState> workshop_state;
    std::optional<Vitality> vitality;
    std::optional<CombatDisposition> combat_disposition;
    std::optional<bool> hostile;
    std::optional<SuspendedWorkOrder> suspended_work_order;
    std::optional<PortalLink> portal_link;
    std::optional<PendingPortalOffers> pending_portal_offers;

    friend bool operator==(const SerializedEntity&, const SerializedEntity&) = default;
};
BOOST_DESCRIBE_STRUCT(SerializedEntity, (),
                      (id, position, render, name, tile, pawn, blocking, owner_id, teleporter, hunger,
                       tiredness, mood, edible, perishable, leisure_item, sleepable, sleeping, inventory,
                       inventory_slots, item_stack, entity_type, harvestable, choppable, mineable, haulable,
                       designated, zone, size, buildable, under_construction, plantable, being_planted,
                       interior_layout, workshop, growable, growth_sprites, work_preferences, skills,
                       move_path, workshop_state, vitality, combat_disposition, hostile,
                       suspended_work_order, portal_link, pending_portal_offers))

// The change of one entity within a state update. The broadcast builds only Full and Destroy.
struct DeltaKind {
    struct Full {
        static constexpr std::string_view variant_name = "Full";
        static constexpr bool newtype = true;
        SerializedEntity entity;
        friend bool operator==(const Full&, const Full&) = default;
    };
    struct Position {
        static constexpr std::string_view variant_name = "Position";
        static constexpr bool newtype = true;
        ::Position position;
        friend bool operator==(const Position&, const Position&) = default;
    };
    struct Destroy {
        static constexpr std::string_view variant_name = "Destroy";
        friend bool operator==(const Destroy&, const Destroy&) = default;
    };

    using variant_type = std::variant<Full, Position, Destroy>;
    variant_type value;

    DeltaKind() : value(Destroy{}) {}
    template <class T>
        requires std::is_constructible_v<variant_type, T&&> &&
                 (!std::is_same_v<std::remove_cvref_t<T>, DeltaKind>)
    DeltaKind(T&& v) : value(std::forward<T>(v)) {}

    template <class T>
    bool holds() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    template <class T>
    T* get_if() { return std::get_if<T>(&value); }
    std::string_view name() const;

    friend bool operator==(const DeltaKind&, const DeltaKind&) = default;
};
BOOST_DESCRIBE_STRUCT(DeltaKind::Full, (), (entity))
BOOST_DESCRIBE_STRUCT(DeltaKind::Position, (), (position))
BOOST_DESCRIBE_STRUCT(DeltaKind::Destroy, (), ())

struct EntityDelta {
    std::string id;
    DeltaKind delta;

    friend bool operator==(const EntityDelta&, const EntityDelta&) = default;
};
BOOST_DESCRIBE_STRUCT(EntityDelta, (), (id, delta))

// Row of the buildable catalogue.
struct BuildableInfo {
    std::string id;
    std::string name;
    std::vector<ItemCountPair> requirements;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool creates_interior = false;
    std::uint32_t interior_w = 0;
    std::uint32_t interior_h = 0;
    std::uint32_t sprite_x = 0;
    std::uint32_t sprite_y = 0;
    std::uint32_t render_w = 0;
    std::uint32_t render_h = 0;
    bool drag_to_build = false;

    friend bool operator==(const BuildableInfo&, const BuildableInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(BuildableInfo, (),
                      (id, name, requirements, width, height, creates_interior, interior_w, interior_h,
                       sprite_x, sprite_y, render_w, render_h, drag_to_build))

// Row of the plantable catalogue.
struct PlantableInfo {
    std::string id;
    std::string name;
    std::vector<ItemCountPair> requirements;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t sprite_x = 0;
    std::uint32_t sprite_y = 0;
    std::uint32_t render_w = 0;
    std::uint32_t render_h = 0;
    bool drag_to_build = false;

    friend bool operator==(const PlantableInfo&, const PlantableInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(PlantableInfo, (),
                      (id, name, requirements, width, height, sprite_x, sprite_y, render_w, render_h,
                       drag_to_build))

// One input or output line of a recipe, with the sprite cell of its item type.
struct RecipeItemLine {
    std::string entity_type;
    std::uint32_t count = 0;
    std::uint32_t sprite_x = 0;
    std::uint32_t sprite_y = 0;
    std::uint32_t render_w = 0;
    std::uint32_t render_h = 0;

    friend bool operator==(const RecipeItemLine&, const RecipeItemLine&) = default;
};
BOOST_DESCRIBE_STRUCT(RecipeItemLine, (), (entity_type, count, sprite_x, sprite_y, render_w, render_h))

struct RecipeInfo {
    std::string id;
    std::string name;
    std::vector<RecipeItemLine> inputs;
    std::vector<RecipeItemLine> outputs;
    double work_required = 0.0;

    friend bool operator==(const RecipeInfo&, const RecipeInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(RecipeInfo, (), (id, name, inputs, outputs, work_required))

// Link state of a portal as seen by the player who lists portals.
enum class PortalStatus : std::uint8_t { Free, Linked, PendingIncomingFromMe, PendingOutgoingToMe };
BOOST_DESCRIBE_ENUM(PortalStatus, Free, Linked, PendingIncomingFromMe, PendingOutgoingToMe)

// Row of the portal list.
struct PortalSummary {
    std::string portal_id;
    std::string owner_player_id;
    std::string area_id;
    std::string area_display_name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    PortalStatus status = PortalStatus::Free;

    friend bool operator==(const PortalSummary&, const PortalSummary&) = default;
};
BOOST_DESCRIBE_STRUCT(PortalSummary, (), (portal_id, owner_player_id, area_id, area_display_name, x, y, status))

// One connection that has a player name, for the debug world overview.
struct DebugConnectionInfo {
    std::string player_name;
    std::uint64_t conn_id = 0;
    std::vector<std::string> subscribed_areas;

    friend bool operator==(const DebugConnectionInfo&, const DebugConnectionInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(DebugConnectionInfo, (), (player_name, conn_id, subscribed_areas))

// The published metrics window.
struct DebugServerPerf {
    std::uint64_t tick_budget_ms = 0;
    std::uint64_t window_ticks = 0;
    double tick_wall_avg_ms = 0.0;
    double tick_wall_max_ms = 0.0;
    std::uint32_t tick_over_budget_count = 0;
    std::unordered_map<std::string, double> systems_ms_per_tick;
    double broadcast_ticks_with_deltas_per_tick = 0.0;
    double broadcast_areas_per_tick = 0.0;
    double broadcast_sends_per_tick = 0.0;
    double broadcast_serialize_calls_per_tick = 0.0;
    double broadcast_payload_bytes_per_tick = 0.0;
    double process_cpu_percent = 0.0;
    double process_memory_mb = 0.0;

    friend bool operator==(const DebugServerPerf&, const DebugServerPerf&) = default;
};
BOOST_DESCRIBE_STRUCT(DebugServerPerf, (),
                      (tick_budget_ms, window_ticks, tick_wall_avg_ms, tick_wall_max_ms, tick_over_budget_count,
                       systems_ms_per_tick, broadcast_ticks_with_deltas_per_tick, broadcast_areas_per_tick,
                       broadcast_sends_per_tick, broadcast_serialize_calls_per_tick,
                       broadcast_payload_bytes_per_tick, process_cpu_percent, process_memory_mb))

struct ServerMessage {
    struct Welcome {
        static constexpr std::string_view variant_name = "Welcome";
        std::string player_id;
        friend bool operator==(const Welcome&, const Welcome&) = default;
    };
    struct Pong {
        static constexpr std::string_view variant_name = "Pong";
        friend bool operator==(const Pong&, const Pong&) = default;
    };
    struct Ok {
        static constexpr std::string_view variant_name = "Ok";
        friend bool operator==(const Ok&, const Ok&) = default;
    };
    struct Error {
        static constexpr std::string_view variant_name = "Error";
        std::string message;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct AreaState {
        static constexpr std::string_view variant_name = "AreaState";
        std::string area_id;
        std::vector<SerializedEntity> entities;
        std::vector<std::vector<TileKind>> grid;  // grid[y][x]
        std::uint32_t map_width = 0;
        std::uint32_t map_height = 0;
        std::string map_display_name;
        std::optional<std::string> map_owner_id;
        std::uint64_t world_tick = 0;
        friend bool operator==(const AreaState&, const AreaState&) = default;
    };
    struct StateUpdate {
        static constexpr std::string_view variant_name = "StateUpdate";
        std::string area_id;
        std::vector<EntityDelta> events;
        friend bool operator==(const StateUpdate&, const StateUpdate&) = default;
    };
    struct PlayerInitialized {
        static constexpr std::string_view variant_name = "PlayerInitialized";
        std::string starting_area_id;
        friend bool operator==(const PlayerInitialized&, const PlayerInitialized&) = default;
    };
    // `is_new` is true exactly when the player has no home area yet.
    struct PlayerStatus {
        static constexpr std::string_view variant_name = "PlayerStatus";
        bool is_new = false;
        std::optional<std::string> starting_area_id;
        friend bool operator==(const PlayerStatus&, const PlayerStatus&) = default;
    };
    struct BuildableList {
        static constexpr std::string_view variant_name = "BuildableList";
        std::vector<BuildableInfo> items;
        friend bool operator==(const BuildableList&, const BuildableList&) = default;
    };
    struct PlantableList {
        static constexpr std::string_view variant_name = "PlantableList";
        std::vector<PlantableInfo> items;
        friend bool operator==(const PlantableList&, const PlantableList&) = default;
    };
    struct RecipeList {
        static constexpr std::string_view variant_name = "RecipeList";
        std::vector<RecipeInfo> recipes;
        friend bool operator==(const RecipeList&, const RecipeList&) = default;
    };
    struct MyColonists {
        static constexpr std::string_view variant_name = "MyColonists";
        std::vector<SerializedEntity> colonists;
        friend bool operator==(const MyColonists&, const MyColonists&) = default;
    };
    struct MyFactionGoals {
        static constexpr std::string_view variant_name = "MyFactionGoals";
        std::vector<FactionGoal> goals;
        friend bool operator==(const MyFactionGoals&, const MyFactionGoals&) = default;
    };
    struct PortalList {
        static constexpr std::string_view variant_name = "PortalList";
        std::vector<PortalSummary> portals;
        friend bool operator==(const PortalList&, const PortalList&) = default;
    };
    struct DebugWorldMeta {
        static constexpr std::string_view variant_name = "DebugWorldMeta";
        std::uint64_t tick = 0;
        std::vector<std::string> area_ids;
        std::uint64_t registry_entity_defs = 0;
        std::uint64_t registry_recipes = 0;
        std::uint32_t ecs_entities = 0;
        std::uint64_t connections = 0;
        std::vector<DebugConnectionInfo> connected_players;
        DebugServerPerf perf;
        friend bool operator==(const DebugWorldMeta&, const DebugWorldMeta&) = default;
    };
    struct SaveComplete {
        static constexpr std::string_view variant_name = "SaveComplete";
        friend bool operator==(const SaveComplete&, const SaveComplete&) = default;
    };
    struct WorldClock {
        static constexpr std::string_view variant_name = "WorldClock";
        std::uint64_t tick = 0;
        friend bool operator==(const WorldClock&, const WorldClock&) = default;
    };
    struct MapMetaUpdated {
        static constexpr std::string_view variant_name = "MapMetaUpdated";
        std::string area_id;
        std::string map_display_name;
        std::optional<std::string> map_owner_id;
        friend bool operator==(const MapMetaUpdated&, const MapMetaUpdated&) = default;
    };

    // In declaration order; the index of a variant is never written.
    using variant_type =
        std::variant<Welcome, Pong, Ok, Error, AreaState, StateUpdate, PlayerInitialized, PlayerStatus,
                     BuildableList, PlantableList, RecipeList, MyColonists, MyFactionGoals, PortalList,
                     DebugWorldMeta, SaveComplete, WorldClock, MapMetaUpdated>;
    variant_type value;

    ServerMessage() : value(Pong{}) {}
    template <class T>
        requires std::is_constructible_v<variant_type, T&&> &&
                 (!std::is_same_v<std::remove_cvref_t<T>, ServerMessage>)
    ServerMessage(T&& v) : value(std::forward<T>(v)) {}

    template <class T>
    bool holds() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    template <class T>
    T* get_if() { return std::get_if<T>(&value); }
    // The variant's name, as written on the wire ("Error", "StateUpdate", ...).
    std::string_view name() const;

    friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
};
BOOST_DESCRIBE_STRUCT(ServerMessage::Welcome, (), (player_id))
BOOST_DESCRIBE_STRUCT(ServerMessage::Pong, (), ())
BOOST_DESCRIBE_STRUCT(ServerMessage::Ok, (), ())
BOOST_DESCRIBE_STRUCT(ServerMessage::Error, (), (message))
BOOST_DESCRIBE_STRUCT(ServerMessage::AreaState, (),
                      (area_id, entities, grid, map_width, map_height, map_display_name, map_owner_id, world_tick))
BOOST_DESCRIBE_STRUCT(ServerMessage::StateUpdate, (), (area_id, events))
BOOST_DESCRIBE_STRUCT(ServerMessage::PlayerInitialized, (), (starting_area_id))
BOOST_DESCRIBE_STRUCT(ServerMessage::PlayerStatus, (), (is_new, starting_area_id))
BOOST_DESCRIBE_STRUCT(ServerMessage::BuildableList, (), (items))
BOOST_DESCRIBE_STRUCT(ServerMessage::PlantableList, (), (items))
BOOST_DESCRIBE_STRUCT(ServerMessage::RecipeList, (), (recipes))
BOOST_DESCRIBE_STRUCT(ServerMessage::MyColonists, (), (colonists))
BOOST_DESCRIBE_STRUCT(ServerMessage::MyFactionGoals, (), (goals))
BOOST_DESCRIBE_STRUCT(ServerMessage::PortalList, (), (portals))
BOOST_DESCRIBE_STRUCT(ServerMessage::DebugWorldMeta, (),
                      (tick, area_ids, registry_entity_defs, registry_recipes, ecs_entities, connections,
                       connected_players, perf))
BOOST_DESCRIBE_STRUCT(ServerMessage::SaveComplete, (), ())
BOOST_DESCRIBE_STRUCT(ServerMessage::WorldClock, (), (tick))
BOOST_DESCRIBE_STRUCT(ServerMessage::MapMetaUpdated, (), (area_id, map_display_name, map_owner_id))

// The MessagePack forms of a message, of an entity's change and of an entity's view are compiled once,
// in wire/encode.cpp; every other unit that writes one calls that code.
extern template void wire::write<ServerMessage>(wire::MsgpackWriter&, const ServerMessage&);
extern template void wire::write<EntityDelta>(wire::MsgpackWriter&, const EntityDelta&);
extern template void wire::write<SerializedEntity>(wire::MsgpackWriter&, const SerializedEntity&);

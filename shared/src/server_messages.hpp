#pragma once
// Everything the server sends to a client: `ServerMessage` (18 variants) and the records inside it
// (the entity views inside three of them: serialized_entity.hpp).
// Every record declares its fields once, in wire order; wire/encode.hpp turns a message into the
// exact MessagePack bytes a client reads.
//
// Building and inspecting a message:
//
//     ServerMessage reply = ServerMessage::Error{"Entity not found"};
//     ServerMessage pong = ServerMessage::Pong{};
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
//
// The entities a message carries (`SerializedEntity`, `EntityDelta`: serialized_entity.hpp) and the
// goals (`FactionGoal`: components/buildings.hpp) are only declared here. A message is made, copied,
// moved, compared and destroyed by the functions of server_messages.cpp, which see them whole; so a
// unit that only names or passes a message, or builds one that carries none of them, does not depend
// on the components a client is shown, and an edit to one of them does not rebuild it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>

#include "entity_types.hpp"
#include "wire/msgpack_writer.hpp"

struct EntityDelta;
struct FactionGoal;
struct SerializedEntity;
enum class TileKind : std::uint8_t;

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

// Every variant of a server message, in declaration order: the one list that the variant type and
// the message's constructors (server_messages.cpp) are made from. A new message is declared in
// ServerMessage and named here.
#define VOSKEL_SERVER_MESSAGE_VARIANTS(X)                                                                      \
    X(Welcome) X(Pong) X(Ok) X(Error) X(AreaState) X(StateUpdate) X(PlayerInitialized) X(PlayerStatus) \
    X(BuildableList) X(PlantableList) X(RecipeList) X(MyColonists) X(MyFactionGoals) X(PortalList)     \
    X(DebugWorldMeta) X(SaveComplete) X(WorldClock) X(MapMetaUpdated)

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

    // In the order of VOSKEL_SERVER_MESSAGE_VARIANTS; the index of a variant is never written.
#define VOSKEL_SERVER_MESSAGE_TYPE(V) , V
    using variant_type = boost::mp11::mp_rename<
        boost::mp11::mp_rest<boost::mp11::mp_list<void VOSKEL_SERVER_MESSAGE_VARIANTS(VOSKEL_SERVER_MESSAGE_TYPE)>>,
        std::variant>;
#undef VOSKEL_SERVER_MESSAGE_TYPE
    variant_type value;

    // A Pong.
    ServerMessage();
    // One constructor from each variant.
#define VOSKEL_SERVER_MESSAGE_FROM(V) ServerMessage(V v);
    VOSKEL_SERVER_MESSAGE_VARIANTS(VOSKEL_SERVER_MESSAGE_FROM)
#undef VOSKEL_SERVER_MESSAGE_FROM
    ServerMessage(const ServerMessage&);
    ServerMessage(ServerMessage&&) noexcept;
    ServerMessage& operator=(const ServerMessage&);
    ServerMessage& operator=(ServerMessage&&) noexcept;
    ~ServerMessage();

    template <class T>
    bool holds() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    template <class T>
    T* get_if() { return std::get_if<T>(&value); }
    // The variant's name, as written on the wire ("Error", "StateUpdate", ...).
    std::string_view name() const;

    friend bool operator==(const ServerMessage&, const ServerMessage&);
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

// The MessagePack form of a message is compiled once, in wire/encode.cpp; every other unit that writes
// one calls that code.
extern template void wire::write<ServerMessage>(wire::MsgpackWriter&, const ServerMessage&);

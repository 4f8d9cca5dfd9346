/*
 * Models the client's commands as plain value types and holds one of them at a time in a variant.
 * The records carry data and compile-time metadata but no checks, so they hold whatever their
 * field types admit. Two orders carry meaning: a type's place in ClientMessage::Value is its wire
 * index, and a field's place in its describe line is its bit in the record's mask. Names and masks
 * are read from the types themselves, so generic code needs no table of its own. A new command
 * needs a record, its description, an alias and a place in Value; anywhere but the end, it shifts
 * the indices after it.
 */
#pragma once
// Everything a client can ask of the server: one `ClientMessage` per WebSocket binary message.
//
// A message is a `std::variant` of one record per command, in wire index order (the variant's index is
// the wire index). Each record declares its fields once, in wire order, with Boost.Describe; records
// without fields are empty structs. A handler switches over the alternatives with std::visit:
//
//     std::visit(
//         [&](const auto& m) {
//             using T = std::decay_t<decltype(m)>;
//             if constexpr (std::is_same_v<T, ClientMessage::Connect>) {
//                 connect(m.player_name);
//             } else if constexpr (std::is_same_v<T, ClientMessage::CreateZone>) {
//                 create_zone(m.area_id, m.x, m.y, m.width, m.height, m.zone_type, m.replant_trees);
//             } else { ... }
//         },
//         message.value);
//
// or tests one alternative with `message.get_if<ClientMessage::Ping>()`. `message.name()` is the
// variant's wire name ("CreateZone").
//
// Fields that a client may leave out are listed in the record's `defaulted` bit mask (bit i = field i);
// they take the value of their default member initialiser.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "components/zone.hpp"
#include "interior_layout.hpp"
#include "type_name.hpp"

// One colonist chosen by the client for a new player.
struct ColonistSetup {
    std::string name_first;
    std::string name_last;
    std::uint32_t sprite_x = 0;
    std::uint32_t sprite_y = 0;

    // InitializeNewPlayer compares its colonist vector element by element, so its defaulted
    // equality depends on this one.
    friend bool operator==(const ColonistSetup&, const ColonistSetup&) = default;
};
// The description has to stay in the same namespace as its record, because Boost.Describe finds it
// by lookup through the type; this record is global, so the line comes before client_msg opens.
// The first list names base classes, here none, and the second names the fields in order.
BOOST_DESCRIBE_STRUCT(ColonistSetup, (), (name_first, name_last, sprite_x, sprite_y))

namespace client_msg {

// Declares a record without fields.
#define VOSKEL_UNIT_MESSAGE(Name)                                     \
    struct Name {                                                     \
        friend bool operator==(const Name&, const Name&) = default;   \
    };                                                                \
    BOOST_DESCRIBE_STRUCT(Name, (), ())

struct Connect {
    std::string player_name;
    friend bool operator==(const Connect&, const Connect&) = default;
};
// Renaming a member without changing this list fails to compile, but adding a member and
// forgetting it here does not: the field is then simply absent from what generic code sees.
BOOST_DESCRIBE_STRUCT(Connect, (), (player_name))

VOSKEL_UNIT_MESSAGE(Ping)

struct SubscribeToArea {
    // Several commands consist of a single area_id, so the same string can mean subscribe,
    // unsubscribe, fetch or go to. Only the record type, and thus the variant index, tells them
    // apart, which is why they are separate structs and not aliases of one.
    std::string area_id;
    friend bool operator==(const SubscribeToArea&, const SubscribeToArea&) = default;
};
BOOST_DESCRIBE_STRUCT(SubscribeToArea, (), (area_id))

struct UnsubscribeFromArea {
    std::string area_id;
    friend bool operator==(const UnsubscribeFromArea&, const UnsubscribeFromArea&) = default;
};
BOOST_DESCRIBE_STRUCT(UnsubscribeFromArea, (), (area_id))

struct FetchAreaState {
    std::string area_id;
    friend bool operator==(const FetchAreaState&, const FetchAreaState&) = default;
};
BOOST_DESCRIBE_STRUCT(FetchAreaState, (), (area_id))

struct Move {
    std::string entity_id;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The area comes last here, while CreateZone and CreatePlanting put it first. Move has no mask
    // either, so the area may not be left out.
    std::string area_id;
    friend bool operator==(const Move&, const Move&) = default;
};
BOOST_DESCRIBE_STRUCT(Move, (), (entity_id, x, y, area_id))

VOSKEL_UNIT_MESSAGE(CheckPlayer)

struct InitializeNewPlayer {
    std::string island_name;
    // Order counts: two messages with the same colonists in a different sequence compare unequal.
    // An empty list is representable.
    std::vector<ColonistSetup> colonists;
    friend bool operator==(const InitializeNewPlayer&, const InitializeNewPlayer&) = default;
};
BOOST_DESCRIBE_STRUCT(InitializeNewPlayer, (), (island_name, colonists))

struct GoToArea {
    std::string area_id;
    friend bool operator==(const GoToArea&, const GoToArea&) = default;
};
BOOST_DESCRIBE_STRUCT(GoToArea, (), (area_id))

struct CreateDesignation {
    std::string entity_id;
    std::string kind;  // a designation kind's name
    friend bool operator==(const CreateDesignation&, const CreateDesignation&) = default;
};
BOOST_DESCRIBE_STRUCT(CreateDesignation, (), (entity_id, kind))

struct TagLeisure {
    // Bit 1 is quality, the second field; entity_id at bit 0 is clear and so must be sent.
    static constexpr std::uint32_t defaulted = 0b10;
    std::string entity_id;
    // Being optional keeps "no quality given" apart from an explicit 0.0, which a plain double
    // starting at zero could not do.
    std::optional<double> quality;
    friend bool operator==(const TagLeisure&, const TagLeisure&) = default;
};
BOOST_DESCRIBE_STRUCT(TagLeisure, (), (entity_id, quality))

struct UntagLeisure {
    std::string entity_id;
    friend bool operator==(const UntagLeisure&, const UntagLeisure&) = default;
};
BOOST_DESCRIBE_STRUCT(UntagLeisure, (), (entity_id))

struct CreateZone {
    // Seven fields, so the mask has seven digits, read from the right: bit 0 is area_id and bit 6
    // is replant_trees. The five between them are required. Inserting a field before replant_trees
    // means moving its bit too, or the mask would excuse the wrong field.
    static constexpr std::uint32_t defaulted = 0b1000001;
    std::string area_id;  // empty: the player's home area
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The corner is signed and may be negative, whereas the size is unsigned; mixing them in one
    // expression converts the signed side to unsigned, so a corner of -1 would become 4294967295.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ZoneType zone_type = ZoneType::Harvest;
    bool replant_trees = false;
    friend bool operator==(const CreateZone&, const CreateZone&) = default;
};
BOOST_DESCRIBE_STRUCT(CreateZone, (), (area_id, x, y, width, height, zone_type, replant_trees))

struct CreateConstruction {
    // Bits 0 and 4 are set: area_id and interior_layout. A message without a layout leaves the
    // optional empty, which differs from one holding a default-made layout.
    static constexpr std::uint32_t defaulted = 0b10001;
    std::string area_id;  // empty: the player's home area
    std::string building_type;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<InteriorLayout> interior_layout;
    friend bool operator==(const CreateConstruction&, const CreateConstruction&) = default;
};
BOOST_DESCRIBE_STRUCT(CreateConstruction, (), (area_id, building_type, x, y, interior_layout))

struct CancelConstruction {
    std::string entity_id;
    friend bool operator==(const CancelConstruction&, const CancelConstruction&) = default;
};
BOOST_DESCRIBE_STRUCT(CancelConstruction, (), (entity_id))

struct CreatePlanting {
    // The leading zeros have no effect on the value; they show one digit for each of the four
    // fields. Only area_id, at bit 0, may be missing.
    static constexpr std::uint32_t defaulted = 0b0001;
    std::string area_id;  // empty: the player's home area
    std::string plant_type;
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const CreatePlanting&, const CreatePlanting&) = default;
};
BOOST_DESCRIBE_STRUCT(CreatePlanting, (), (area_id, plant_type, x, y))

struct CancelPlanting {
    std::string entity_id;
    friend bool operator==(const CancelPlanting&, const CancelPlanting&) = default;
};
BOOST_DESCRIBE_STRUCT(CancelPlanting, (), (entity_id))

VOSKEL_UNIT_MESSAGE(GetBuildables)
VOSKEL_UNIT_MESSAGE(GetPlantables)
VOSKEL_UNIT_MESSAGE(GetMyColonists)

struct QueueRecipe {
    std::string workshop_entity_id;
    std::string recipe_id;
    friend bool operator==(const QueueRecipe&, const QueueRecipe&) = default;
};
BOOST_DESCRIBE_STRUCT(QueueRecipe, (), (workshop_entity_id, recipe_id))

struct GetRecipes {
    std::string workshop_entity_id;
    friend bool operator==(const GetRecipes&, const GetRecipes&) = default;
};
BOOST_DESCRIBE_STRUCT(GetRecipes, (), (workshop_entity_id))

struct SetWorkPreferences {
    std::string entity_id;
    // The map keeps its keys sorted, so two messages listing the same preferences in a different
    // order compare equal and are walked in the same order.
    std::map<std::string, std::uint32_t> preferences;  // a key given twice keeps its later value
    friend bool operator==(const SetWorkPreferences&, const SetWorkPreferences&) = default;
};
BOOST_DESCRIBE_STRUCT(SetWorkPreferences, (), (entity_id, preferences))

struct UpdateWorkshopRadius {
    std::string entity_id;
    std::uint32_t pickup_radius = 0;
    friend bool operator==(const UpdateWorkshopRadius&, const UpdateWorkshopRadius&) = default;
};
BOOST_DESCRIBE_STRUCT(UpdateWorkshopRadius, (), (entity_id, pickup_radius))

struct RemoveZone {
    std::string entity_id;
    friend bool operator==(const RemoveZone&, const RemoveZone&) = default;
};
BOOST_DESCRIBE_STRUCT(RemoveZone, (), (entity_id))

struct DebugSpawnGoblin {
    // Bit 0 is area_id; the coordinates have to be sent, even though they start at 0 in a record
    // built in code.
    static constexpr std::uint32_t defaulted = 0b001;
    std::string area_id;  // empty: the player's home area
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const DebugSpawnGoblin&, const DebugSpawnGoblin&) = default;
};
BOOST_DESCRIBE_STRUCT(DebugSpawnGoblin, (), (area_id, x, y))

struct DebugSpawnFaction {
    // Both fields may be missing, which leaves an empty faction_id and a colonist_count of 0. A
    // handler therefore can't tell an omitted count from a 0 that was sent.
    static constexpr std::uint32_t defaulted = 0b11;
    std::string faction_id;
    std::uint32_t colonist_count = 0;
    friend bool operator==(const DebugSpawnFaction&, const DebugSpawnFaction&) = default;
};
BOOST_DESCRIBE_STRUCT(DebugSpawnFaction, (), (faction_id, colonist_count))

struct AddFactionGoal {
    // Here area_id is the second field, so its bit is 1 and not 0 as in CreateZone.
    static constexpr std::uint32_t defaulted = 0b10;
    std::string def_id;
    std::string area_id;  // empty: the player's home area
    friend bool operator==(const AddFactionGoal&, const AddFactionGoal&) = default;
};
BOOST_DESCRIBE_STRUCT(AddFactionGoal, (), (def_id, area_id))

VOSKEL_UNIT_MESSAGE(GetMyFactionGoals)

struct RemoveFactionGoal {
    // Same field order and mask as AddFactionGoal, so a goal is named for removal by the same pair
    // that named it when added.
    static constexpr std::uint32_t defaulted = 0b10;
    std::string def_id;
    std::string area_id;  // empty: the player's home area
    friend bool operator==(const RemoveFactionGoal&, const RemoveFactionGoal&) = default;
};
BOOST_DESCRIBE_STRUCT(RemoveFactionGoal, (), (def_id, area_id))

VOSKEL_UNIT_MESSAGE(ListAvailablePortals)

struct OfferPortalLink {
    // Both ends are plain strings, so swapping them in an aggregate initialiser compiles and
    // reverses the direction of the offer.
    std::string from_portal_id;
    std::string to_portal_id;
    friend bool operator==(const OfferPortalLink&, const OfferPortalLink&) = default;
};
BOOST_DESCRIBE_STRUCT(OfferPortalLink, (), (from_portal_id, to_portal_id))

struct CancelPortalOffer {
    std::string from_portal_id;
    friend bool operator==(const CancelPortalOffer&, const CancelPortalOffer&) = default;
};
BOOST_DESCRIBE_STRUCT(CancelPortalOffer, (), (from_portal_id))

struct AcceptPortalLink {
    // The receiver's own portal comes first and the offering one second, the reverse of
    // OfferPortalLink, where from_portal_id leads. Copying the two values across by position would
    // exchange the ends.
    std::string my_portal_id;
    std::string from_portal_id;
    friend bool operator==(const AcceptPortalLink&, const AcceptPortalLink&) = default;
};
BOOST_DESCRIBE_STRUCT(AcceptPortalLink, (), (my_portal_id, from_portal_id))

struct RejectPortalLink {
    std::string my_portal_id;
    std::string from_portal_id;
    friend bool operator==(const RejectPortalLink&, const RejectPortalLink&) = default;
};
BOOST_DESCRIBE_STRUCT(RejectPortalLink, (), (my_portal_id, from_portal_id))

struct BreakPortalLink {
    std::string portal_id;
    friend bool operator==(const BreakPortalLink&, const BreakPortalLink&) = default;
};
BOOST_DESCRIBE_STRUCT(BreakPortalLink, (), (portal_id))

struct SetPortalOpen {
    std::string portal_id;
    // The message states the wanted state and not a toggle, so sending it twice asks for the same
    // thing. No mask is declared, so the flag must be sent; false applies only to a record built
    // in code.
    bool is_open = false;
    friend bool operator==(const SetPortalOpen&, const SetPortalOpen&) = default;
};
BOOST_DESCRIBE_STRUCT(SetPortalOpen, (), (portal_id, is_open))

VOSKEL_UNIT_MESSAGE(GetDebugWorldMeta)
VOSKEL_UNIT_MESSAGE(SaveGame)

struct RenameOwnedMap {
    std::string area_id;
    std::string display_name;
    friend bool operator==(const RenameOwnedMap&, const RenameOwnedMap&) = default;
};
BOOST_DESCRIBE_STRUCT(RenameOwnedMap, (), (area_id, display_name))

struct ResumeSuspendedWork {
    std::string entity_id;
    friend bool operator==(const ResumeSuspendedWork&, const ResumeSuspendedWork&) = default;
};
BOOST_DESCRIBE_STRUCT(ResumeSuspendedWork, (), (entity_id))

#undef VOSKEL_UNIT_MESSAGE

// Names of the records nested in message bodies, as error texts and the text form print them.
template <class T>
struct RecordName;
// The primary template is only declared, so using a nested record without a specialisation here
// stops the build instead of printing a wrong name.
template <>
struct RecordName<ColonistSetup> {
    static constexpr std::string_view value = "ColonistSetup";
};
template <>
struct RecordName<InteriorLayout> {
    static constexpr std::string_view value = "InteriorLayout";
};

// Bit mask of the fields of T that may be left out (bit i = field i).
template <class T>
constexpr std::uint32_t defaulted_fields() {
    // The requires test asks whether T has a member called defaulted, so records without optional
    // fields need to declare nothing. CreateZone yields 0b1000001, or 65, while Connect yields 0,
    // meaning that every field is required. The 32-bit result limits a masked record to 32 fields.
    if constexpr (requires { T::defaulted; }) {
        return T::defaulted;
    } else {
        return 0;
    }
}

}  // namespace client_msg

// Owns exactly one command and gives access to it by index, name or type. The aliases let callers
// write ClientMessage::Ping without knowing the namespace; their order has no effect, unlike the
// order in Value. A default-made message holds Connect with an empty player_name, since that is
// the first alternative.
struct ClientMessage {
    using Connect = client_msg::Connect;
    using Ping = client_msg::Ping;
    using SubscribeToArea = client_msg::SubscribeToArea;
    using UnsubscribeFromArea = client_msg::UnsubscribeFromArea;
    using FetchAreaState = client_msg::FetchAreaState;
    using Move = client_msg::Move;
    using CheckPlayer = client_msg::CheckPlayer;
    using InitializeNewPlayer = client_msg::InitializeNewPlayer;
    using GoToArea = client_msg::GoToArea;
    using CreateDesignation = client_msg::CreateDesignation;
    using TagLeisure = client_msg::TagLeisure;
    using UntagLeisure = client_msg::UntagLeisure;
    using CreateZone = client_msg::CreateZone;
    using CreateConstruction = client_msg::CreateConstruction;
    using CancelConstruction = client_msg::CancelConstruction;
    using CreatePlanting = client_msg::CreatePlanting;
    using CancelPlanting = client_msg::CancelPlanting;
    using GetBuildables = client_msg::GetBuildables;
    using GetPlantables = client_msg::GetPlantables;
    using GetMyColonists = client_msg::GetMyColonists;
    using QueueRecipe = client_msg::QueueRecipe;
    using GetRecipes = client_msg::GetRecipes;
    using SetWorkPreferences = client_msg::SetWorkPreferences;
    using UpdateWorkshopRadius = client_msg::UpdateWorkshopRadius;
    using RemoveZone = client_msg::RemoveZone;
    using DebugSpawnGoblin = client_msg::DebugSpawnGoblin;
    using DebugSpawnFaction = client_msg::DebugSpawnFaction;
    using AddFactionGoal = client_msg::AddFactionGoal;
    using GetMyFactionGoals = client_msg::GetMyFactionGoals;
    using RemoveFactionGoal = client_msg::RemoveFactionGoal;
    using ListAvailablePortals = client_msg::ListAvailablePortals;
    using OfferPortalLink = client_msg::OfferPortalLink;
    using CancelPortalOffer = client_msg::CancelPortalOffer;
    using AcceptPortalLink = client_msg::AcceptPortalLink;
    using RejectPortalLink = client_msg::RejectPortalLink;
    using BreakPortalLink = client_msg::BreakPortalLink;
    using SetPortalOpen = client_msg::SetPortalOpen;
    using GetDebugWorldMeta = client_msg::GetDebugWorldMeta;
    using SaveGame = client_msg::SaveGame;
    using RenameOwnedMap = client_msg::RenameOwnedMap;
    using ResumeSuspendedWork = client_msg::ResumeSuspendedWork;

    using Value = std::variant<Connect, Ping, SubscribeToArea, UnsubscribeFromArea, FetchAreaState, Move,
                               CheckPlayer, InitializeNewPlayer, GoToArea, CreateDesignation, TagLeisure,
                               UntagLeisure, CreateZone, CreateConstruction, CancelConstruction, CreatePlanting,
                               CancelPlanting, GetBuildables, GetPlantables, GetMyColonists, QueueRecipe,
                               GetRecipes, SetWorkPreferences, UpdateWorkshopRadius, RemoveZone,
                               DebugSpawnGoblin, DebugSpawnFaction, AddFactionGoal, GetMyFactionGoals,
                               RemoveFactionGoal, ListAvailablePortals, OfferPortalLink, CancelPortalOffer,
                               AcceptPortalLink, RejectPortalLink, BreakPortalLink, SetPortalOpen,
                               GetDebugWorldMeta, SaveGame, RenameOwnedMap, ResumeSuspendedWork>;

    // The wire names, by wire index: each record's own name, so that a new alternative brings its name.
    static constexpr auto kNames = []<std::size_t... I>(std::index_sequence<I...>) {
        // The lambda runs at compile time with I = 0, 1, 2 and so on up to the last alternative,
        // and the pack expansion puts one name in each slot. Slot 0 is thus Connect's name and
        // slot 12 CreateZone's, and the array's length follows Value by itself.
        return std::array<std::string_view, sizeof...(I)>{type_name<std::variant_alternative_t<I, Value>>()...};
    }(std::make_index_sequence<std::variant_size_v<Value>>{});

    Value value;

    std::size_t index() const { return value.index(); }
    // kNames has one entry per alternative, so the variant's index fits it directly; the variant
    // must hold a value, as one left valueless by an exception has no usable index.
    std::string_view name() const { return kNames[value.index()]; }

    // Gives null when another alternative is held. The pointer refers into this message, so it
    // must not outlive the message or an assignment that changes the alternative. T has to occur
    // exactly once in Value, otherwise the call does not compile.
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
    template <class T>
    T* get_if() {
        return std::get_if<T>(&value);
    }

    // Variant equality compares the index before the contents, so SubscribeToArea and GoToArea
    // with the same area_id are unequal.
    friend bool operator==(const ClientMessage&, const ClientMessage&) = default;
};

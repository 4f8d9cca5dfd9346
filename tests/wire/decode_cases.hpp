#pragma once
// The table of payloads that decode, or are refused with their exact text, in parts: each part is an
// instantiation of DecodeTable of its own, in the file of the messages it is about, as one file
// initializing the whole table took minutes to compile under the sanitizers.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "components/zone.hpp"
#include "payload.hpp"
#include "wire/decode.hpp"

namespace decode_cases {

using namespace test_payload;
using K = DecodeErrorKind;
using CM = ClientMessage;

struct Fail {
    K kind;
    std::string text;
};

struct Case {
    const char* label;
    Bytes payload;
    std::variant<ClientMessage, Fail> expected;
};

inline const std::string kMessageNames =
    "one of `Connect`, `Ping`, `SubscribeToArea`, `UnsubscribeFromArea`, `FetchAreaState`, `Move`, "
    "`CheckPlayer`, `InitializeNewPlayer`, `GoToArea`, `CreateDesignation`, `TagLeisure`, `UntagLeisure`, "
    "`CreateZone`, `CreateConstruction`, `CancelConstruction`, `CreatePlanting`, `CancelPlanting`, "
    "`GetBuildables`, `GetPlantables`, `GetMyColonists`, `QueueRecipe`, `GetRecipes`, `SetWorkPreferences`, "
    "`UpdateWorkshopRadius`, `RemoveZone`, `DebugSpawnGoblin`, `DebugSpawnFaction`, `AddFactionGoal`, "
    "`GetMyFactionGoals`, `RemoveFactionGoal`, `ListAvailablePortals`, `OfferPortalLink`, `CancelPortalOffer`, "
    "`AcceptPortalLink`, `RejectPortalLink`, `BreakPortalLink`, `SetPortalOpen`, `GetDebugWorldMeta`, "
    "`SaveGame`, `RenameOwnedMap`, `ResumeSuspendedWork`";
inline const std::string kZoneNames = "one of `Harvest`, `Haul`, `Stockpile`, `Forestry`";

inline const std::string kShortBuffer = "failed to fill whole buffer";

inline Fail marker_read() { return {K::MarkerRead, "IO error while reading marker: " + kShortBuffer}; }
inline Fail data_read_number() { return {K::DataRead, "IO error while reading data: " + kShortBuffer}; }
inline Fail data_read_bytes() { return {K::DataRead, "IO error while reading data: unexpected end of file"}; }
inline Fail invalid_type(const std::string& found, const std::string& expected) {
    return {K::InvalidType, "invalid type: " + found + ", expected " + expected};
}
inline Fail invalid_value(const std::string& found, const std::string& expected) {
    return {K::InvalidValue, "invalid value: " + found + ", expected " + expected};
}

inline const Bytes kConnectP1 = H("81 a7 43 6f 6e 6e 65 63 74 91 a2 70 31");
inline const ClientMessage kConnect{CM::Connect{"p1"}};

// Body of CreateZone as an array, with the first `n` of its seven fields.
inline Bytes zone_array(const Bytes& zone_type) {
    return H("97") + S("a") + H("01 02 03 04") + zone_type + H("c2");
}

inline CM zone(ZoneType type) { return CM{CM::CreateZone{"a", 1, 2, 3, 4, type, false}}; }

inline Bytes nested_arrays(int n) {
    Bytes out(static_cast<std::size_t>(n), 0x91);
    out.push_back(0xc0);
    return out;
}

inline CM colonists(std::vector<ColonistSetup> list) { return CM{CM::InitializeNewPlayer{"isle", std::move(list)}}; }
inline Bytes init_with(const Bytes& colonists_value) { return msg("InitializeNewPlayer", H("92") + S("isle") + colonists_value); }
inline const ColonistSetup kAnn{"Ann", "Lee", 2, 0};

inline Bytes construction_with(const Bytes& layout) {
    return msg("CreateConstruction", H("95") + S("a") + S("hut") + H("01 02") + layout);
}
inline CM construction(std::optional<InteriorLayout> layout) {
    return CM{CM::CreateConstruction{"a", "hut", 1, 2, std::move(layout)}};
}

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class DecodeTable : public ::testing::TestWithParam<Case> {};

// The case's label as a test name, with its index in its part.
inline std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.label; *p; ++p) {
        const char c = *p;
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return name + "_" + std::to_string(info.index);
}

}  // namespace decode_cases

#include "wire/decode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "payload.hpp"

namespace {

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

const std::string kMessageNames =
    "one of `Connect`, `Ping`, `SubscribeToArea`, `UnsubscribeFromArea`, `FetchAreaState`, `Move`, "
    "`CheckPlayer`, `InitializeNewPlayer`, `GoToArea`, `CreateDesignation`, `TagLeisure`, `UntagLeisure`, "
    "`CreateZone`, `CreateConstruction`, `CancelConstruction`, `CreatePlanting`, `CancelPlanting`, "
    "`GetBuildables`, `GetPlantables`, `GetMyColonists`, `QueueRecipe`, `GetRecipes`, `SetWorkPreferences`, "
    "`UpdateWorkshopRadius`, `RemoveZone`, `DebugSpawnGoblin`, `DebugSpawnFaction`, `AddFactionGoal`, "
    "`GetMyFactionGoals`, `RemoveFactionGoal`, `ListAvailablePortals`, `OfferPortalLink`, `CancelPortalOffer`, "
    "`AcceptPortalLink`, `RejectPortalLink`, `BreakPortalLink`, `SetPortalOpen`, `GetDebugWorldMeta`, "
    "`SaveGame`, `RenameOwnedMap`, `ResumeSuspendedWork`";
const std::string kZoneNames = "one of `Harvest`, `Haul`, `Stockpile`, `Forestry`";

const std::string kShortBuffer = "failed to fill whole buffer";

Fail marker_read() { return {K::MarkerRead, "IO error while reading marker: " + kShortBuffer}; }
Fail data_read_number() { return {K::DataRead, "IO error while reading data: " + kShortBuffer}; }
Fail data_read_bytes() { return {K::DataRead, "IO error while reading data: unexpected end of file"}; }
Fail invalid_type(const std::string& found, const std::string& expected) {
    return {K::InvalidType, "invalid type: " + found + ", expected " + expected};
}
Fail invalid_value(const std::string& found, const std::string& expected) {
    return {K::InvalidValue, "invalid value: " + found + ", expected " + expected};
}

const Bytes kConnectP1 = H("81 a7 43 6f 6e 6e 65 63 74 91 a2 70 31");
const ClientMessage kConnect{CM::Connect{"p1"}};

// Body of CreateZone as an array, with the first `n` of its seven fields.
Bytes zone_array(const Bytes& zone_type) {
    return H("97") + S("a") + H("01 02 03 04") + zone_type + H("c2");
}

CM zone(ZoneType type) { return CM{CM::CreateZone{"a", 1, 2, 3, 4, type, false}}; }

Bytes nested_arrays(int n) {
    Bytes out(static_cast<std::size_t>(n), 0x91);
    out.push_back(0xc0);
    return out;
}

CM colonists(std::vector<ColonistSetup> list) { return CM{CM::InitializeNewPlayer{"isle", std::move(list)}}; }
Bytes init_with(const Bytes& colonists_value) { return msg("InitializeNewPlayer", H("92") + S("isle") + colonists_value); }
const ColonistSetup kAnn{"Ann", "Lee", 2, 0};

Bytes construction_with(const Bytes& layout) {
    return msg("CreateConstruction", H("95") + S("a") + S("hut") + H("01 02") + layout);
}
CM construction(std::optional<InteriorLayout> layout) {
    return CM{CM::CreateConstruction{"a", "hut", 1, 2, std::move(layout)}};
}

const Case kCases[] = {
    // The envelope and the variant identifier.
    {"canonical Connect", kConnectP1, kConnect},
    {"trailing bytes ignored", kConnectP1 + H("ff c1 00"), kConnect},
    {"variant by index", H("81 00 91 a2 70 31"), kConnect},
    {"variant by uint 8 index", H("81 cc 00 91 a2 70 31"), kConnect},
    {"variant by uint 64 index", H("81 cf 00 00 00 00 00 00 00 00 91 a2 70 31"), kConnect},
    {"variant name as bin", H("81") + B("Connect") + H("91 a2 70 31"), kConnect},
    {"index 40", H("81 28 91 a2 65 31"), CM{CM::ResumeSuspendedWork{"e1"}}},
    {"index 41", H("81 29 91 a2 70 31"), invalid_value("integer `41`", "variant index 0 <= i < 41")},
    {"huge index", H("cf ff ff ff ff ff ff ff ff"),
     invalid_value("integer `18446744073709551615`", "variant index 0 <= i < 41")},
    {"signed index", H("81 d0 00 91 a2 70 31"), invalid_type("integer `0`", "variant identifier")},
    {"negative fixint index", H("ff"), invalid_type("integer `-1`", "variant identifier")},
    {"bare Ping", H("a4 50 69 6e 67"), CM{CM::Ping{}}},
    {"bare index 1", H("01"), CM{CM::Ping{}}},
    {"bare uint 8 index 1", H("cc 01"), CM{CM::Ping{}}},
    {"Ping mapped to nil", H("81 a4 50 69 6e 67 c0"), CM{CM::Ping{}}},
    {"index 1 mapped to nil", H("81 01 c0"), CM{CM::Ping{}}},
    {"Ping mapped to an empty array", H("81 a4 50 69 6e 67 90"), Fail{K::WrongMarker, "wrong msgpack marker FixArray(0)"}},
    {"Ping mapped to 0", H("81 a4 50 69 6e 67 00"), Fail{K::WrongMarker, "wrong msgpack marker FixPos(0)"}},
    {"Ping mapped to -1", H("81 a4 50 69 6e 67 ff"), Fail{K::WrongMarker, "wrong msgpack marker FixNeg(-1)"}},
    {"Ping mapped to a str 8", H("81 a4 50 69 6e 67 d9"), Fail{K::WrongMarker, "wrong msgpack marker Str8"}},
    {"Ping value missing", H("81 a4 50 69 6e 67"), marker_read()},
    {"bare CheckPlayer", S("CheckPlayer"), CM{CM::CheckPlayer{}}},
    {"bare SaveGame by index", H("26"), CM{CM::SaveGame{}}},
    {"bare Connect", H("a7 43 6f 6e 6e 65 63 74"), invalid_type("unit variant", "struct variant")},
    {"lower-case name", S("connect"), Fail{K::UnknownVariant, "unknown variant `connect`, expected " + kMessageNames}},
    {"misspelt name", msg("Pinc", H("c0")), Fail{K::UnknownVariant, "unknown variant `Pinc`, expected " + kMessageNames}},
    {"unknown bin name with invalid UTF-8", H("81 c4 03 50 ff 67 c0"),
     Fail{K::UnknownVariant, "unknown variant `P\xef\xbf\xbdg`, expected " + kMessageNames}},
    {"unknown name with a line break", S("Pi\nng"),
     Fail{K::UnknownVariant, "unknown variant `Pi\\nng`, expected " + kMessageNames}},
    {"name with invalid UTF-8", H("a3 50 ff 67"),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"}},
    {"empty payload", H(""), marker_read()},
    {"empty map", H("80"), Fail{K::LengthMismatch, "array had incorrect length, expected 0"}},
    {"two-entry map", H("82 a4 50 69 6e 67 c0 a4 50 69 6e 67 c0"),
     Fail{K::LengthMismatch, "array had incorrect length, expected 2"}},
    {"map 16 of 3 entries", H("de 00 03"), Fail{K::LengthMismatch, "array had incorrect length, expected 3"}},
    {"map 16 with its count cut", H("de 00"), data_read_number()},
    {"map 32 with its count cut", H("df 00 00"), data_read_number()},
    {"bare nil", H("c0"), invalid_type("unit value", "variant identifier")},
    {"bare false", H("c2"), invalid_type("boolean `false`", "variant identifier")},
    {"bare float", H("cb 3f f0 00 00 00 00 00 00"), invalid_type("floating point `1.0`", "variant identifier")},
    {"bare float 32", H("ca 3f c0 00 00"), invalid_type("floating point `1.5`", "variant identifier")},
    {"bare array", H("92 01 02"), invalid_type("sequence", "variant identifier")},
    {"bare ext", H("d4 01 00"), invalid_type("newtype struct", "variant identifier")},
    {"map as the variant key", H("81 80 c0"), invalid_type("map", "variant identifier")},
    {"reserved byte", H("c1"), Fail{K::WrongMarker, "wrong msgpack marker Reserved"}},
    {"reserved byte as key", H("81 c1"), Fail{K::WrongMarker, "wrong msgpack marker Reserved"}},
    {"name text cut short", H("81 aa 43 6f 6e"), data_read_bytes()},
    {"str 8 name without its length", H("81 d9"), data_read_number()},
    {"int 8 index cut", H("d0"), data_read_number()},

    // Bodies: array, map and bin forms.
    {"Connect array too long", msg("Connect", H("92") + S("p1") + S("x")),
     Fail{K::LengthMismatch, "array had incorrect length, expected 1"}},
    {"Connect array too long, surplus unread", msg("Connect", H("92") + S("p1") + H("c1")),
     Fail{K::LengthMismatch, "array had incorrect length, expected 1"}},
    {"Connect empty array", msg("Connect", H("90")),
     Fail{K::InvalidLength, "invalid length 0, expected struct variant ClientMessage::Connect with 1 element"}},
    {"Connect keyed by name, unknown key skipped",
     msg("Connect", H("82") + S("player_name") + S("p1") + S("extra") + H("93 01 02 03")), kConnect},
    {"Connect keyed by index", msg("Connect", H("81 00") + S("p1")), kConnect},
    {"Connect keyed by bin name", msg("Connect", H("81") + B("player_name") + S("p1")), kConnect},
    {"Connect with an unknown index key only", msg("Connect", H("81 05") + S("p1")),
     Fail{K::MissingField, "missing field `player_name`"}},
    {"Connect key with invalid UTF-8 skipped", msg("Connect", H("82 a2 ff fe 01") + S("player_name") + S("p1")), kConnect},
    {"Connect duplicate field", msg("Connect", H("82") + S("player_name") + S("a") + S("player_name") + S("b")),
     Fail{K::DuplicateField, "duplicate field `player_name`"}},
    {"duplicate by name and index, value unread", msg("Connect", H("82 00") + S("a") + S("player_name") + H("c1")),
     Fail{K::DuplicateField, "duplicate field `player_name`"}},
    {"Connect empty map", msg("Connect", H("80")), Fail{K::MissingField, "missing field `player_name`"}},
    {"key nil", msg("Connect", H("81 c0") + S("p1")), invalid_type("unit value", "field identifier")},
    {"key signed", msg("Connect", H("81 d0 00") + S("p1")), invalid_type("integer `0`", "field identifier")},
    {"key float", msg("Connect", H("81 ca 00 00 00 00") + S("p1")), invalid_type("floating point `0.0`", "field identifier")},
    {"key array", msg("Connect", H("81 90") + S("p1")), invalid_type("sequence", "field identifier")},
    {"key true", msg("Connect", H("81 c3") + S("p1")), invalid_type("boolean `true`", "field identifier")},
    {"body true", msg("Connect", H("c3")), invalid_type("boolean `true`", "struct variant ClientMessage::Connect")},
    {"body text", msg("Connect", S("abc")), invalid_type("string \"abc\"", "struct variant ClientMessage::Connect")},
    {"body text with escapes", msg("Connect", S("a\"\\\t\x01")),
     invalid_type("string \"a\\\"\\\\\\t\\u{1}\"", "struct variant ClientMessage::Connect")},
    {"body text with invalid UTF-8", msg("Connect", H("a2 61 ff")),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"}},
    {"body integer", msg("Connect", H("05")), invalid_type("integer `5`", "struct variant ClientMessage::Connect")},
    {"body negative integer", msg("Connect", H("d1 ff 00")), invalid_type("integer `-256`", "struct variant ClientMessage::Connect")},
    {"body nil", msg("Connect", H("c0")), invalid_type("unit value", "struct variant ClientMessage::Connect")},
    {"body float", msg("Connect", H("cb 3f f8 00 00 00 00 00 00")),
     invalid_type("floating point `1.5`", "struct variant ClientMessage::Connect")},
    {"body ext", msg("Connect", H("c7 01 05 00")), invalid_type("newtype struct", "struct variant ClientMessage::Connect")},
    {"body missing", msg("Connect", H("")), marker_read()},
    {"body non-empty bin", msg("Connect", B("a")), invalid_type("integer `97`", "a string")},
    {"body empty bin", msg("Connect", B("")),
     Fail{K::InvalidLength, "invalid length 0, expected struct variant ClientMessage::Connect with 1 element"}},
    {"array 16 body", msg("Connect", H("dc 00 01") + S("p1")), kConnect},
    {"map 32 body", msg("Connect", H("df 00 00 00 01 00") + S("p1")), kConnect},

    // Texts.
    {"text as bin", msg("Connect", H("91") + B("p1")), kConnect},
    {"text as str 16", msg("Connect", H("91 da 00 02 70 31")), kConnect},
    {"text as bin with invalid UTF-8", msg("Connect", H("91 c4 01 ff")), invalid_value("byte array", "a string")},
    {"text with invalid UTF-8", msg("Connect", H("91 a1 ff")),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"}},
    {"text with an incomplete sequence", msg("Connect", H("91 a4 61 62 63 c3")),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: incomplete utf-8 byte sequence from index 3"}},
    {"text with a bad three-byte sequence", msg("Connect", H("91 a4 e2 82 41 41")),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: invalid utf-8 sequence of 2 bytes from index 0"}},
    {"text with a bad four-byte sequence", msg("Connect", H("91 a5 61 f0 9f 98 41")),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: invalid utf-8 sequence of 3 bytes from index 1"}},
    {"text with a surrogate", msg("Connect", H("91 a3 ed a0 80")),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"}},
    {"text longer than the payload", msg("Connect", H("91 aa 61 62 63")), data_read_bytes()},
    {"str 8 without its length byte", msg("Connect", H("91 d9")), data_read_number()},
    {"str 32 announcing 4 GiB", msg("Connect", H("91 db ff ff ff ff 61")), data_read_bytes()},
    {"text given a float", msg("Connect", H("91 cb 40 00 00 00 00 00 00 00")), invalid_type("floating point `2.0`", "a string")},
    {"text given nil", msg("Connect", H("91 c0")), invalid_type("unit value", "a string")},
    {"text given an integer", msg("Connect", H("91 07")), invalid_type("integer `7`", "a string")},
    {"text given an array", msg("Connect", H("91 90")), invalid_type("sequence", "a string")},
    {"text given a map", msg("Connect", H("91 80")), invalid_type("map", "a string")},
    {"text given an ext", msg("Connect", H("91 d5 01 00 00")), invalid_type("newtype struct", "a string")},

    // Integers, bools, the optional float.
    {"Move", msg("Move", H("94") + S("e") + H("fe d2 7f ff ff ff") + S("m")), CM{CM::Move{"e", -2, 2147483647, "m"}}},
    {"Move i32 minimum", msg("Move", H("94") + S("e") + H("d3 ff ff ff ff 80 00 00 00 00") + S("m")),
     CM{CM::Move{"e", -2147483648, 0, "m"}}},
    {"Move x as float", msg("Move", H("94") + S("e") + H("cb 3f f8 00 00 00 00 00 00 00") + S("m")),
     invalid_type("floating point `1.5`", "i32")},
    {"Move x below i32", msg("Move", H("94") + S("e") + H("d3 ff ff ff ff 7f ff ff ff 00") + S("m")),
     invalid_value("integer `-2147483649`", "i32")},
    {"Move x as nil", msg("Move", H("94") + S("e") + H("c0 00") + S("m")), invalid_type("unit value", "i32")},
    {"Move x as true", msg("Move", H("94") + S("e") + H("c3 00") + S("m")), invalid_type("boolean `true`", "i32")},
    {"Move x as text", msg("Move", H("94") + S("e") + S("1") + H("00") + S("m")),
     Fail{K::WrongMarker, "wrong msgpack marker FixStr(1)"}},
    {"Move x as cut str 8", msg("Move", H("94") + S("e") + H("d9")), Fail{K::WrongMarker, "wrong msgpack marker Str8"}},
    {"Move x as bin", msg("Move", H("94") + S("e") + H("c4")), Fail{K::WrongMarker, "wrong msgpack marker Bin8"}},
    {"Move x as array", msg("Move", H("94") + S("e") + H("dc")), Fail{K::WrongMarker, "wrong msgpack marker Array16"}},
    {"Move x as map", msg("Move", H("94") + S("e") + H("80")), Fail{K::WrongMarker, "wrong msgpack marker FixMap(0)"}},
    {"Move x as ext", msg("Move", H("94") + S("e") + H("d6")), Fail{K::WrongMarker, "wrong msgpack marker FixExt4"}},
    {"Move x cut uint 32", msg("Move", H("94") + S("e") + H("ce 00 01")), data_read_number()},
    {"Move with two fields", msg("Move", H("92") + S("e") + H("01")),
     Fail{K::InvalidLength, "invalid length 2, expected struct variant ClientMessage::Move with 4 elements"}},
    {"radius as uint 64 above u32", msg("UpdateWorkshopRadius", H("92") + S("w") + H("cf 00 00 00 01 00 00 00 00")),
     invalid_value("integer `4294967296`", "u32")},
    {"radius as int 8", msg("UpdateWorkshopRadius", H("92") + S("w") + H("d0 05")), CM{CM::UpdateWorkshopRadius{"w", 5}}},
    {"radius u32 maximum", msg("UpdateWorkshopRadius", H("92") + S("w") + H("ce ff ff ff ff")),
     CM{CM::UpdateWorkshopRadius{"w", 4294967295u}}},
    {"SetPortalOpen", msg("SetPortalOpen", H("92") + S("p") + H("c3")), CM{CM::SetPortalOpen{"p", true}}},
    {"bool as integer", msg("SetPortalOpen", H("92") + S("p") + H("01")), invalid_type("integer `1`", "a boolean")},
    {"bool as nil", msg("SetPortalOpen", H("92") + S("p") + H("c0")), invalid_type("unit value", "a boolean")},
    {"bool as text", msg("SetPortalOpen", H("92") + S("p") + S("true")), Fail{K::WrongMarker, "wrong msgpack marker FixStr(4)"}},
    {"TagLeisure without quality", msg("TagLeisure", H("91") + S("e1")), CM{CM::TagLeisure{"e1", std::nullopt}}},
    {"TagLeisure quality nil", msg("TagLeisure", H("92") + S("e1") + H("c0")), CM{CM::TagLeisure{"e1", std::nullopt}}},
    {"TagLeisure quality integer", msg("TagLeisure", H("92") + S("e1") + H("02")), CM{CM::TagLeisure{"e1", 2.0}}},
    {"TagLeisure quality negative", msg("TagLeisure", H("92") + S("e1") + H("fd")), CM{CM::TagLeisure{"e1", -3.0}}},
    {"TagLeisure quality float 32", msg("TagLeisure", H("92") + S("e1") + H("ca 3f 00 00 00")), CM{CM::TagLeisure{"e1", 0.5}}},
    {"TagLeisure quality float 64", msg("TagLeisure", H("92") + S("e1") + H("cb 3f e8 00 00 00 00 00 00")),
     CM{CM::TagLeisure{"e1", 0.75}}},
    {"TagLeisure quality text", msg("TagLeisure", H("92") + S("e1") + S("x")), Fail{K::WrongMarker, "wrong msgpack marker FixStr(1)"}},
    {"TagLeisure quality bool", msg("TagLeisure", H("92") + S("e1") + H("c2")), invalid_type("boolean `false`", "f64")},
    {"TagLeisure empty array", msg("TagLeisure", H("90")),
     Fail{K::InvalidLength, "invalid length 0, expected struct variant ClientMessage::TagLeisure with 2 elements"}},

    // Defaults.
    {"CreateZone empty array", msg("CreateZone", H("90")),
     Fail{K::InvalidLength, "invalid length 1, expected struct variant ClientMessage::CreateZone with 7 elements"}},
    {"CreateZone six elements", msg("CreateZone", H("96") + S("a") + H("01 02 03 04") + S("Haul")),
     CM{CM::CreateZone{"a", 1, 2, 3, 4, ZoneType::Haul, false}}},
    {"CreateZone five elements", msg("CreateZone", H("95") + S("a") + H("01 02 03 04")),
     Fail{K::InvalidLength, "invalid length 5, expected struct variant ClientMessage::CreateZone with 7 elements"}},
    {"CreateZone eight elements", msg("CreateZone", H("98") + S("a") + H("01 02 03 04") + S("Haul") + H("c3 c3")),
     Fail{K::LengthMismatch, "array had incorrect length, expected 7"}},
    {"CreateZone map without area_id",
     msg("CreateZone", H("86") + S("x") + H("01") + S("y") + H("02") + S("width") + H("03") + S("height") + H("04") +
                           S("zone_type") + S("Stockpile") + S("replant_trees") + H("c3")),
     CM{CM::CreateZone{"", 1, 2, 3, 4, ZoneType::Stockpile, true}}},
    {"CreateZone map keyed by index", msg("CreateZone", H("85 01 01 02 02 03 03 04 04 05 02")),
     CM{CM::CreateZone{"", 1, 2, 3, 4, ZoneType::Stockpile, false}}},
    {"CreateZone map missing height", msg("CreateZone", H("84 01 01 02 02 03 03 05 02")),
     Fail{K::MissingField, "missing field `height`"}},
    {"CreateZone duplicate defaulted field", msg("CreateZone", H("82") + S("area_id") + S("a") + S("area_id") + S("b")),
     Fail{K::DuplicateField, "duplicate field `area_id`"}},
    {"CreateZone x above i32", msg("CreateZone", H("97") + S("a") + H("ce 80 00 00 00 02 03 04") + S("Haul") + H("c2")),
     invalid_value("integer `2147483648`", "i32")},
    {"CreateZone x as float", msg("CreateZone", H("97") + S("a") + H("ca 3f c0 00 00 02 03 04") + S("Haul") + H("c2")),
     invalid_type("floating point `1.5`", "i32")},
    {"CreateZone width -1", msg("CreateZone", H("97") + S("a") + H("01 02 ff 04") + S("Haul") + H("c2")),
     invalid_value("integer `-1`", "u32")},
    {"CreateZone replant as 1", msg("CreateZone", H("97") + S("a") + H("01 02 03 04") + S("Haul") + H("01")),
     invalid_type("integer `1`", "a boolean")},
    {"DebugSpawnFaction empty array", msg("DebugSpawnFaction", H("90")), CM{CM::DebugSpawnFaction{"", 0}}},
    {"DebugSpawnFaction empty map", msg("DebugSpawnFaction", H("80")), CM{CM::DebugSpawnFaction{"", 0}}},
    {"DebugSpawnFaction empty bin", msg("DebugSpawnFaction", B("")), CM{CM::DebugSpawnFaction{"", 0}}},
    {"DebugSpawnFaction one element", msg("DebugSpawnFaction", H("91") + S("bandits")), CM{CM::DebugSpawnFaction{"bandits", 0}}},
    {"DebugSpawnFaction non-empty bin", msg("DebugSpawnFaction", B("\x03")), invalid_type("integer `3`", "a string")},
    {"AddFactionGoal without area", msg("AddFactionGoal", H("91") + S("g")), CM{CM::AddFactionGoal{"g", ""}}},
    {"CreatePlanting map", msg("CreatePlanting", H("83") + S("plant_type") + S("berry") + S("x") + H("04") + S("y") + H("fe")),
     CM{CM::CreatePlanting{"", "berry", 4, -2}}},
    {"CreatePlanting map missing plant_type", msg("CreatePlanting", H("82") + S("x") + H("04") + S("y") + H("fe")),
     Fail{K::MissingField, "missing field `plant_type`"}},

    // ZoneType.
    {"zone by name", msg("CreateZone", zone_array(S("Stockpile"))), zone(ZoneType::Stockpile)},
    {"zone by index", msg("CreateZone", zone_array(H("02"))), zone(ZoneType::Stockpile)},
    {"zone index 3", msg("CreateZone", zone_array(H("03"))), zone(ZoneType::Forestry)},
    {"zone by bin name", msg("CreateZone", zone_array(B("Stockpile"))), zone(ZoneType::Stockpile)},
    {"zone mapped to nil", msg("CreateZone", zone_array(H("81") + S("Haul") + H("c0"))), zone(ZoneType::Haul)},
    {"zone index mapped to nil", msg("CreateZone", zone_array(H("81 00 c0"))), zone(ZoneType::Harvest)},
    {"zone lower case", msg("CreateZone", zone_array(S("stockpile"))),
     Fail{K::UnknownVariant, "unknown variant `stockpile`, expected " + kZoneNames}},
    {"zone Farm", msg("CreateZone", zone_array(S("Farm"))), Fail{K::UnknownVariant, "unknown variant `Farm`, expected " + kZoneNames}},
    {"zone index 4", msg("CreateZone", zone_array(H("04"))), invalid_value("integer `4`", "variant index 0 <= i < 4")},
    {"zone signed index", msg("CreateZone", zone_array(H("d0 01"))), invalid_type("integer `1`", "variant identifier")},
    {"zone nil", msg("CreateZone", zone_array(H("c0"))), invalid_type("unit value", "variant identifier")},
    {"zone array", msg("CreateZone", zone_array(H("90"))), invalid_type("sequence", "variant identifier")},
    {"zone mapped to true", msg("CreateZone", zone_array(H("81") + S("Haul") + H("c3"))),
     Fail{K::WrongMarker, "wrong msgpack marker True"}},
    {"zone map of two", msg("CreateZone", zone_array(H("82") + S("Haul") + H("c0") + S("Haul") + H("c0"))),
     Fail{K::LengthMismatch, "array had incorrect length, expected 2"}},
    {"zone empty map", msg("CreateZone", zone_array(H("80"))), Fail{K::LengthMismatch, "array had incorrect length, expected 0"}},
    {"zone map value missing", msg("CreateZone", H("96") + S("a") + H("01 02 03 04 81") + S("Haul")), marker_read()},
    {"zone name with invalid UTF-8", msg("CreateZone", zone_array(H("a2 48 c3"))),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"}},
    {"zone bin name unknown", msg("CreateZone", zone_array(B("Ha\xffl"))),
     Fail{K::UnknownVariant, "unknown variant `Ha\xef\xbf\xbdl`, expected " + kZoneNames}},
    {"zone map key index 5", msg("CreateZone", zone_array(H("81 05 c0"))), invalid_value("integer `5`", "variant index 0 <= i < 4")},
    {"zone map 16 count cut", msg("CreateZone", H("96") + S("a") + H("01 02 03 04 de 00")), data_read_number()},

    // ColonistSetup.
    {"colonists empty", init_with(H("90")), colonists({})},
    {"colonists empty bin", init_with(B("")), colonists({})},
    {"colonist as array", init_with(H("91 94") + S("Ann") + S("Lee") + H("02 00")), colonists({kAnn})},
    {"colonist keyed by name", init_with(H("91 84") + S("name_first") + S("Ann") + S("name_last") + S("Lee") + S("sprite_x") +
                                         H("02") + S("sprite_y") + H("00")),
     colonists({kAnn})},
    {"colonist keyed by index", init_with(H("91 84 03 00 02 02 01") + S("Lee") + H("00") + S("Ann")), colonists({kAnn})},
    {"colonist with an unknown key", init_with(H("91 85 00") + S("Ann") + H("01") + S("Lee") + H("02 02 03 00") + S("hat") +
                                               H("82 01 02 03 94 01 02 03 04")),
     colonists({kAnn})},
    {"two colonists", init_with(H("92 94") + S("Ann") + S("Lee") + H("02 00 94") + S("Bo") + S("Ray") + H("01 01")),
     colonists({kAnn, ColonistSetup{"Bo", "Ray", 1, 1}})},
    {"colonist of three", init_with(H("91 93") + S("Ann") + S("Lee") + H("02")),
     Fail{K::InvalidLength, "invalid length 3, expected struct ColonistSetup with 4 elements"}},
    {"colonist of five", init_with(H("91 95") + S("Ann") + S("Lee") + H("02 00 00")),
     Fail{K::LengthMismatch, "array had incorrect length, expected 4"}},
    {"colonist empty", init_with(H("91 90")), Fail{K::InvalidLength, "invalid length 0, expected struct ColonistSetup with 4 elements"}},
    {"colonist empty bin", init_with(H("91") + B("")),
     Fail{K::InvalidLength, "invalid length 0, expected struct ColonistSetup with 4 elements"}},
    {"colonist bin", init_with(H("91") + B("A")), invalid_type("integer `65`", "a string")},
    {"colonist map missing sprite_y", init_with(H("91 83 00") + S("Ann") + H("01") + S("Lee") + H("02 02")),
     Fail{K::MissingField, "missing field `sprite_y`"}},
    {"colonist duplicate name_first", init_with(H("91 82 00") + S("Ann") + S("name_first") + S("Bo")),
     Fail{K::DuplicateField, "duplicate field `name_first`"}},
    {"colonist nil", init_with(H("91 c0")), invalid_type("unit value", "struct ColonistSetup")},
    {"colonist text", init_with(H("91") + S("Ann")), invalid_type("string \"Ann\"", "struct ColonistSetup")},
    {"sprite_x int 8", init_with(H("91 94") + S("Ann") + S("Lee") + H("d0 05 00")), colonists({ColonistSetup{"Ann", "Lee", 5, 0}})},
    {"sprite_x -1", init_with(H("91 94") + S("Ann") + S("Lee") + H("ff 00")), invalid_value("integer `-1`", "u32")},
    {"sprite_x 2^32", init_with(H("91 94") + S("Ann") + S("Lee") + H("cf 00 00 00 01 00 00 00 00 00")),
     invalid_value("integer `4294967296`", "u32")},
    {"sprite_x 1.0", init_with(H("91 94") + S("Ann") + S("Lee") + H("cb 3f f0 00 00 00 00 00 00 00")),
     invalid_type("floating point `1.0`", "u32")},
    {"sprite_x text", init_with(H("91 94") + S("Ann") + S("Lee") + S("2") + H("00")),
     Fail{K::WrongMarker, "wrong msgpack marker FixStr(1)"}},
    {"colonists bin", init_with(B("\x05")), invalid_type("integer `5`", "struct ColonistSetup")},
    {"colonists text", init_with(S("abc")), invalid_type("string \"abc\"", "a sequence")},
    {"colonists text with invalid UTF-8", init_with(H("a1 ff")),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"}},
    {"colonists map", init_with(H("80")), invalid_type("map", "a sequence")},
    {"colonists nil", init_with(H("c0")), invalid_type("unit value", "a sequence")},
    {"colonists array 32 announcing 4 G", init_with(H("dd ff ff ff ff 94") + S("Ann") + S("Lee") + H("02 00")), marker_read()},
    {"colonists array 32 announcing 4 G, empty", init_with(H("dd ff ff ff ff")), marker_read()},

    // InteriorLayout.
    {"layout left out", msg("CreateConstruction", H("94") + S("a") + S("hut") + H("01 02")), construction(std::nullopt)},
    {"layout nil", construction_with(H("c0")), construction(std::nullopt)},
    {"layout of one row", construction_with(H("93 91 92 c3 c2 01 00")), construction(InteriorLayout{{{true, false}}, 1, 0})},
    {"layout rows of different lengths", construction_with(H("93 92 92 c3 c3 91 c2 01 01")),
     construction(InteriorLayout{{{true, true}, {false}}, 1, 1})},
    {"layout empty grid", construction_with(H("93 90 00 00")), construction(InteriorLayout{{}, 0, 0})},
    {"layout keyed", construction_with(H("84") + S("door_y") + H("02") + S("walls") + H("91 91 c3") + S("x") + H("c0") +
                                       S("door_x") + H("01")),
     construction(InteriorLayout{{{true}}, 1, 2})},
    {"layout of four", construction_with(H("94 90 00 00 00")), Fail{K::LengthMismatch, "array had incorrect length, expected 3"}},
    {"layout empty array", construction_with(H("90")),
     Fail{K::InvalidLength, "invalid length 0, expected struct InteriorLayout with 3 elements"}},
    {"layout of two", construction_with(H("92 90 00")),
     Fail{K::InvalidLength, "invalid length 2, expected struct InteriorLayout with 3 elements"}},
    {"layout empty bin", construction_with(B("")),
     Fail{K::InvalidLength, "invalid length 0, expected struct InteriorLayout with 3 elements"}},
    {"layout bin", construction_with(B("\x05")), invalid_type("integer `5`", "a sequence")},
    {"layout true", construction_with(H("c3")), invalid_type("boolean `true`", "struct InteriorLayout")},
    {"layout map missing door_y", construction_with(H("82") + S("walls") + H("90") + S("door_x") + H("00")),
     Fail{K::MissingField, "missing field `door_y`"}},
    {"walls cell 1", construction_with(H("93 91 91 01 00 00")), invalid_type("integer `1`", "a boolean")},
    {"walls cell nil", construction_with(H("93 91 91 c0 00 00")), invalid_type("unit value", "a boolean")},
    {"walls cell text", construction_with(H("93 91 91 a1 78 00 00")), Fail{K::WrongMarker, "wrong msgpack marker FixStr(1)"}},
    {"walls map", construction_with(H("93 80 00 00")), invalid_type("map", "a sequence")},
    {"walls row map", construction_with(H("93 91 80 00 00")), invalid_type("map", "a sequence")},
    {"walls bin", construction_with(H("93") + B("\x01") + H("00 00")), invalid_type("integer `1`", "a sequence")},
    {"walls empty bin", construction_with(H("93") + B("") + H("00 00")), construction(InteriorLayout{{}, 0, 0})},
    {"walls row empty bin", construction_with(H("93 91") + B("") + H("00 00")), construction(InteriorLayout{{{}}, 0, 0})},
    {"walls row bin", construction_with(H("93 91") + B("\x01") + H("00 00")), invalid_type("integer `1`", "a boolean")},
    {"walls row announcing 4 G", construction_with(H("93 91 dd ff ff ff ff c3")), marker_read()},
    {"door_x -1", construction_with(H("93 90 ff 00")), invalid_value("integer `-1`", "u32")},

    // The work-preference map.
    {"preferences", msg("SetWorkPreferences", H("92") + S("e") + H("82") + S("Haul") + H("01") + S("Chop") + H("cc c8")),
     CM{CM::SetWorkPreferences{"e", {{"Chop", 200}, {"Haul", 1}}}}},
    {"preference given twice keeps the later", msg("SetWorkPreferences", H("92") + S("e") + H("82") + S("Haul") + H("01") + S("Haul") + H("02")),
     CM{CM::SetWorkPreferences{"e", {{"Haul", 2}}}}},
    {"preference key as bin", msg("SetWorkPreferences", H("92") + S("e") + H("81") + B("Haul") + H("01")),
     CM{CM::SetWorkPreferences{"e", {{"Haul", 1}}}}},
    {"preferences empty", msg("SetWorkPreferences", H("92") + S("e") + H("80")), CM{CM::SetWorkPreferences{"e", {}}}},
    {"preferences as array", msg("SetWorkPreferences", H("92") + S("e") + H("91 01")), invalid_type("sequence", "a map")},
    {"preferences as bin", msg("SetWorkPreferences", H("92") + S("e") + B("x")), invalid_type("byte array", "a map")},
    {"preference key integer", msg("SetWorkPreferences", H("92") + S("e") + H("81 01 01")), invalid_type("integer `1`", "a string")},
    {"preference value -1", msg("SetWorkPreferences", H("92") + S("e") + H("81") + S("Haul") + H("ff")),
     invalid_value("integer `-1`", "u32")},
    {"preference value text", msg("SetWorkPreferences", H("92") + S("e") + H("81") + S("Haul") + S("1")),
     Fail{K::WrongMarker, "wrong msgpack marker FixStr(1)"}},
    {"preferences map 32 announcing 4 G", msg("SetWorkPreferences", H("92") + S("e") + H("df ff ff ff ff")), marker_read()},

    // Skipped values and the depth budget.
    {"1022 nested arrays under an unknown key", msg("Connect", H("82") + S("player_name") + S("p1") + S("x") + nested_arrays(1022)),
     kConnect},
    {"1023 nested arrays under an unknown key", msg("Connect", H("82") + S("player_name") + S("p1") + S("x") + nested_arrays(1023)),
     Fail{K::DepthLimit, "depth limit exceeded"}},
    {"nested maps under an unknown key", msg("Connect", H("82") + S("y") + H("81 01 81 02 82 c0 c0 c3 91 d4 00 00") + S("player_name") + S("p1")),
     kConnect},
    {"skipped ext, str and bin", msg("Connect", H("84") + S("a") + H("c7 02 01 00 00") + S("b") + H("d9 01 78") + S("c") +
                                            H("c5 00 01 ff") + S("player_name") + S("p1")),
     kConnect},
    {"skipped map with its count cut", msg("Connect", H("81") + S("x") + H("de 00")), data_read_number()},
    {"skipped ext with its length cut", msg("Connect", H("81") + S("x") + H("c8 00")), data_read_number()},
    {"skipped ext without its type", msg("Connect", H("81") + S("x") + H("d4")), data_read_number()},
    {"skipped ext with short data", msg("Connect", H("81") + S("x") + H("d5 01 00")), data_read_bytes()},
    {"skipped reserved byte", msg("Connect", H("81") + S("x") + H("91 c1")), Fail{K::WrongMarker, "wrong msgpack marker Reserved"}},
    {"skipped array 32 announcing 4 G", msg("Connect", H("82") + S("x") + H("dd ff ff ff ff 01 02")), marker_read()},
    {"body map 32 announcing 4 G", msg("Connect", H("df ff ff ff ff") + S("player_name") + S("p1")), marker_read()},
    {"body array 32 announcing 4 G", msg("Connect", H("dd ff ff ff ff") + S("p1")),
     Fail{K::LengthMismatch, "array had incorrect length, expected 1"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class DecodeTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeTable, DecodesOrRefusesWithTheExactText) {
    const Case& c = GetParam();
    auto result = decode_client_message(c.payload);
    if (const auto* message = std::get_if<ClientMessage>(&c.expected)) {
        ASSERT_TRUE(result.ok()) << result.error().text;
        EXPECT_EQ(result.value(), *message);
    } else {
        const Fail& fail = std::get<Fail>(c.expected);
        ASSERT_FALSE(result.ok()) << "decoded as " << result.value().name();
        EXPECT_EQ(result.error().text, fail.text);
        EXPECT_EQ(result.error().kind, fail.kind) << fail.text;
    }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.label; *p; ++p) {
        const char c = *p;
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Payloads, DecodeTable, ::testing::ValuesIn(kCases), case_name);

// Every variant by name and by index: a unit variant decodes bare; a variant with fields given an empty
// array either decodes (all fields defaulted) or names its element count.
struct VariantRow {
    const char* name;
    const char* too_short;  // nullptr: a unit variant; "" : every field has a default
};

const VariantRow kVariants[] = {
    {"Connect", " with 1 element"},          {"Ping", nullptr},
    {"SubscribeToArea", " with 1 element"},  {"UnsubscribeFromArea", " with 1 element"},
    {"FetchAreaState", " with 1 element"},   {"Move", " with 4 elements"},
    {"CheckPlayer", nullptr},                {"InitializeNewPlayer", " with 2 elements"},
    {"GoToArea", " with 1 element"},         {"CreateDesignation", " with 2 elements"},
    {"TagLeisure", " with 2 elements"},      {"UntagLeisure", " with 1 element"},
    {"CreateZone", " with 7 elements"},      {"CreateConstruction", " with 5 elements"},
    {"CancelConstruction", " with 1 element"}, {"CreatePlanting", " with 4 elements"},
    {"CancelPlanting", " with 1 element"},   {"GetBuildables", nullptr},
    {"GetPlantables", nullptr},              {"GetMyColonists", nullptr},
    {"QueueRecipe", " with 2 elements"},     {"GetRecipes", " with 1 element"},
    {"SetWorkPreferences", " with 2 elements"}, {"UpdateWorkshopRadius", " with 2 elements"},
    {"RemoveZone", " with 1 element"},       {"DebugSpawnGoblin", " with 3 elements"},
    {"DebugSpawnFaction", ""},               {"AddFactionGoal", " with 2 elements"},
    {"GetMyFactionGoals", nullptr},          {"RemoveFactionGoal", " with 2 elements"},
    {"ListAvailablePortals", nullptr},       {"OfferPortalLink", " with 2 elements"},
    {"CancelPortalOffer", " with 1 element"}, {"AcceptPortalLink", " with 2 elements"},
    {"RejectPortalLink", " with 2 elements"}, {"BreakPortalLink", " with 1 element"},
    {"SetPortalOpen", " with 2 elements"},   {"GetDebugWorldMeta", nullptr},
    {"SaveGame", nullptr},                   {"RenameOwnedMap", " with 2 elements"},
    {"ResumeSuspendedWork", " with 1 element"},
};

// The table holds one row per alternative, in wire order: each alternative, held by a message, gives the
// name of its row.
TEST(DecodeVariants, EachAlternativeHasItsName) {
    ASSERT_EQ(std::size(kVariants), std::variant_size_v<CM::Value>);
    const auto names = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, sizeof...(I)>{CM{std::variant_alternative_t<I, CM::Value>{}}.name()...};
    }(std::make_index_sequence<std::variant_size_v<CM::Value>>{});
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], kVariants[i].name) << "index " << i;
    }
}

TEST(DecodeVariants, EveryVariantByNameAndIndex) {
    ASSERT_EQ(std::size(kVariants), std::variant_size_v<CM::Value>);
    for (std::size_t i = 0; i < std::size(kVariants); ++i) {
        const VariantRow& row = kVariants[i];
        SCOPED_TRACE(row.name);
        if (row.too_short == nullptr) {
            for (const Bytes& payload : {S(row.name), H("81") + S(row.name) + H("c0"), Bytes{static_cast<std::uint8_t>(i)}}) {
                auto result = decode_client_message(payload);
                ASSERT_TRUE(result.ok()) << result.error().text;
                EXPECT_EQ(result.value().index(), i);
                EXPECT_EQ(result.value().name(), row.name);
            }
            continue;
        }
        for (const Bytes& payload : {msg(row.name, H("90")), H("81") + Bytes{static_cast<std::uint8_t>(i)} + H("90")}) {
            auto result = decode_client_message(payload);
            if (std::string(row.too_short).empty()) {
                ASSERT_TRUE(result.ok()) << result.error().text;
                EXPECT_EQ(result.value().index(), i);
                continue;
            }
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, K::InvalidLength);
            const std::string suffix = std::string("expected struct variant ClientMessage::") + row.name + row.too_short;
            EXPECT_TRUE(result.error().text.ends_with(suffix)) << result.error().text;
        }
        auto bare = decode_client_message(S(row.name));
        ASSERT_FALSE(bare.ok());
        EXPECT_EQ(bare.error().text, "invalid type: unit variant, expected struct variant");
    }
}

// An empty bin body acts as an empty array: only the variant whose fields all have defaults accepts it.
TEST(DecodeVariants, EmptyBinBodyOnlyForAllDefaults) {
    for (std::size_t i = 0; i < std::size(kVariants); ++i) {
        if (kVariants[i].too_short == nullptr) continue;
        SCOPED_TRACE(kVariants[i].name);
        auto by_index = decode_client_message(H("81") + Bytes{static_cast<std::uint8_t>(i)} + H("c4 00"));
        EXPECT_EQ(by_index.ok(), std::string(kVariants[i].too_short).empty());
    }
}

TEST(DecodeMarkers, FormatNamesOfEveryFirstByte) {
    const std::pair<std::uint8_t, const char*> rows[] = {
        {0x00, "FixPos(0)"},   {0x7f, "FixPos(127)"}, {0x80, "FixMap(0)"},    {0x8f, "FixMap(15)"},
        {0x90, "FixArray(0)"}, {0x9f, "FixArray(15)"}, {0xa0, "FixStr(0)"},   {0xbf, "FixStr(31)"},
        {0xc0, "Null"},        {0xc1, "Reserved"},    {0xc2, "False"},        {0xc3, "True"},
        {0xc4, "Bin8"},        {0xc5, "Bin16"},       {0xc6, "Bin32"},        {0xc7, "Ext8"},
        {0xc8, "Ext16"},       {0xc9, "Ext32"},       {0xca, "F32"},          {0xcb, "F64"},
        {0xcc, "U8"},          {0xcd, "U16"},         {0xce, "U32"},          {0xcf, "U64"},
        {0xd0, "I8"},          {0xd1, "I16"},         {0xd2, "I32"},          {0xd3, "I64"},
        {0xd4, "FixExt1"},     {0xd5, "FixExt2"},     {0xd6, "FixExt4"},      {0xd7, "FixExt8"},
        {0xd8, "FixExt16"},    {0xd9, "Str8"},        {0xda, "Str16"},        {0xdb, "Str32"},
        {0xdc, "Array16"},     {0xdd, "Array32"},     {0xde, "Map16"},        {0xdf, "Map32"},
        {0xe0, "FixNeg(-32)"}, {0xff, "FixNeg(-1)"},
    };
    for (const auto& [byte, name] : rows) {
        EXPECT_EQ(wire::marker_name(byte), name);
    }
    // And as a refused bool field sees them, nothing after the marker being read.
    for (std::uint8_t byte : {0xc4, 0xc7, 0xd8, 0xdb, 0xdd, 0xdf}) {
        auto r = decode_client_message(msg("SetPortalOpen", H("92") + S("p") + Bytes{byte}));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, "wrong msgpack marker " + wire::marker_name(byte));
    }
}

TEST(DecodeLimits, HugeDeclaredCountsDoNotAllocateAhead) {
    // A colonists list announcing 2^32-1 entries with one real entry: refused when the payload ends,
    // and the reservation stays small (AddressSanitizer would report an allocation of tens of GiB).
    auto r = decode_client_message(init_with(H("dd ff ff ff ff 94") + S("Ann") + S("Lee") + H("02 00")));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "IO error while reading marker: failed to fill whole buffer");
    wire::MsgpackReader reader(Bytes(100, 0));
    EXPECT_EQ(reader.reserve_count(0xffffffffu, 64), 100u);
    wire::MsgpackReader big(Bytes(4u << 20, 0));
    EXPECT_EQ(big.reserve_count(0xffffffffu, 64), (1u << 20) / 64);
}

TEST(DecodeOwnership, MessageOutlivesThePayload) {
    ClientMessage message;
    {
        Bytes payload = kConnectP1;
        auto r = decode_client_message(payload);
        ASSERT_TRUE(r.ok());
        message = std::move(r).value();
        std::fill(payload.begin(), payload.end(), 0);
    }
    EXPECT_EQ(message, kConnect);
}

}  // namespace

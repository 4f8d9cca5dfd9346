// The parts of the decoding table on texts, numbers and defaulted fields.
#include <gtest/gtest.h>

#include "components/zone.hpp"
#include "decode_cases.hpp"
#include "payload.hpp"

namespace decode_cases {
namespace {

// Texts.
const Case kTexts[] = {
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
};

// Integers, bools, the optional float.
const Case kNumbers[] = {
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
};

// Defaults.
const Case kDefaults[] = {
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
};

}  // namespace

// A binary value passes for a text if its bytes are valid UTF-8; if not, it is refused as a byte
// array, while the same byte in a str gives the UTF-8 error. That error's index is where the valid
// part ends: in 61 f0 9f 98 41 the letter at 0 is good, and the three bytes from index 1 begin a
// character that 41 breaks off. A sequence cut by the end of the text is called incomplete
// instead. A missing length byte and missing text bytes are both read errors, but with different
// wording.
INSTANTIATE_TEST_SUITE_P(Texts, DecodeTable, ::testing::ValuesIn(kTexts), case_name);
// Any integer width is accepted if the value fits the field: d0 05 is a signed 5 and still fills a
// u32, while -2147483649 is refused as one below the i32 minimum. Integers convert to the float
// field, so 02 becomes 2.0, but floats never fill an integer field. Nil, booleans and floats are
// refused by type. A text, binary, array, map or ext marker is refused before its contents are
// read, so a lone d9 names Str8 and does not report a short buffer. For the optional quality, nil
// and a missing last element mean the same.
INSTANTIATE_TEST_SUITE_P(Numbers, DecodeTable, ::testing::ValuesIn(kNumbers), case_name);
// In an array, the length reported is the position of the first element that is missing and has no
// default. An empty CreateZone gives 1, because area_id at position 0 defaults to an empty text
// and x does not; five elements give 5, for zone_type. Six are enough, as replant_trees defaults
// to false, and an eighth is refused. Maps may use names or positions as keys: key 5 with value 2
// is zone_type Stockpile. A repeated key is refused even for a defaulted field. A binary body is
// read as a sequence of integers, so an empty one yields the defaults.
INSTANTIATE_TEST_SUITE_P(Defaults, DecodeTable, ::testing::ValuesIn(kDefaults), case_name);

}  // namespace decode_cases

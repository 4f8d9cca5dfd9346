// The parts of the decoding table on zone types, colonists, interior layouts, work preferences, and
// skipped values.
#include <gtest/gtest.h>

#include "components/zone.hpp"
#include "decode_cases.hpp"
#include "payload.hpp"

namespace decode_cases {
namespace {

// ZoneType.
const Case kZoneType[] = {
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
};

// ColonistSetup.
const Case kColonistSetup[] = {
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
};

// InteriorLayout.
const Case kInteriorLayout[] = {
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
};

// The work-preference map.
const Case kWorkPreferences[] = {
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
};

// Skipped values and the depth budget.
const Case kSkipping[] = {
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

}  // namespace

// Each row becomes one run of the DecodeTable test, and googletest needs the names case_name
// returns to be unique within a table. A zone type arrives as a name in str or bin form, as an
// unsigned index, or as a one-entry map from either to nil. The marker decides what an index is:
// 02 is Stockpile, but d0 01 is refused as signed although 1 is in range. The map count is checked
// first, so "expected 2" carries the count found. Broken UTF-8 fails in a str; in a bin it only
// shows up as U+FFFD in the unknown name.
INSTANTIATE_TEST_SUITE_P(ZoneType, DecodeTable, ::testing::ValuesIn(kZoneType), case_name);
// A colonist is an array in field order or a map keyed by name or index in any order: 84 03 00 02
// 02 01 Lee 00 Ann fills sprite_y, sprite_x, name_last and name_first. Three elements give an
// invalid length and five a length mismatch, so the two kinds must stay apart. Numbers go by
// value, unlike variant indexes: d0 05 is a valid 5, while -1 and 4294967296, the first value past
// u32, are refused. A bin reads as a sequence of byte integers, so an empty one is an empty list
// and "A" offers 65 where a string is wanted.
INSTANTIATE_TEST_SUITE_P(ColonistSetup, DecodeTable, ::testing::ValuesIn(kColonistSetup), case_name);
// The layout is the fifth element of the body, and both a four-element body and an explicit nil
// leave it unset. In 93 91 92 c3 c2 01 00 the grid is one row of true and false, door_x is 1 and
// door_y is 0. Decoding checks shape only: rows may differ in length, and the keyed row accepts a
// door at 1, 2 with a grid of a single cell. A cell must be a real boolean, so integer 1 is
// refused, also when it comes as a byte of a bin row, yet an empty bin makes an empty row.
INSTANTIATE_TEST_SUITE_P(InteriorLayout, DecodeTable, ::testing::ValuesIn(kInteriorLayout), case_name);
// These keys are data, not field identifiers, which changes two rules. A repeated key overwrites,
// so Haul sent as 1 and then 2 ends as 2, where a repeated struct field is refused. An integer key
// is refused too, since there is no field for it to index, while a bin key still works as text.
// The first row sends Haul before Chop and expects Chop first, so the result does not follow
// arrival order. A bin cannot stand in for the map. A count of 2^32-1 is not refused in itself;
// the failure is the missing marker of the first key.
INSTANTIATE_TEST_SUITE_P(WorkPreferences, DecodeTable, ::testing::ValuesIn(kWorkPreferences), case_name);
// Skipping still walks the value marker by marker, so a reserved c1, a cut count or short ext data
// fails even under an unknown key. In c7 02 01 00 00 the length is 2, then come the type and two
// bytes; d5 01 00 lacks one of its two data bytes. The depth limit falls between 1022 and 1023
// nested arrays at this position. The last two rows differ on purpose: a huge map keeps looking
// for the next key and runs out of input, while a huge array stops at its first surplus element
// with a length mismatch.
INSTANTIATE_TEST_SUITE_P(Skipping, DecodeTable, ::testing::ValuesIn(kSkipping), case_name);

}  // namespace decode_cases

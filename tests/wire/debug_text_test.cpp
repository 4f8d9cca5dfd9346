#include "wire/debug_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "payload.hpp"
#include "wire/decode.hpp"

namespace {

using CM = ClientMessage;

struct Row {
    ClientMessage message;
    std::string text;
};

const Row kRows[] = {
    {CM{CM::Ping{}}, "Ping"},
    {CM{CM::GetDebugWorldMeta{}}, "GetDebugWorldMeta"},
    {CM{CM::Connect{"p1"}}, "Connect { player_name: \"p1\" }"},
    {CM{CM::CreatePlanting{"", "berry_bush", 4, -2}},
     "CreatePlanting { area_id: \"\", plant_type: \"berry_bush\", x: 4, y: -2 }"},
    {CM{CM::TagLeisure{"e1", 0.75}}, "TagLeisure { entity_id: \"e1\", quality: Some(0.75) }"},
    {CM{CM::TagLeisure{"e1", 1.0}}, "TagLeisure { entity_id: \"e1\", quality: Some(1.0) }"},
    {CM{CM::TagLeisure{"e1", 1e16}}, "TagLeisure { entity_id: \"e1\", quality: Some(1e16) }"},
    {CM{CM::TagLeisure{"e1", 2.5e-5}}, "TagLeisure { entity_id: \"e1\", quality: Some(2.5e-5) }"},
    {CM{CM::TagLeisure{"e1", std::nullopt}}, "TagLeisure { entity_id: \"e1\", quality: None }"},
    {CM{CM::Connect{"a\"b\\c\n\t\x01'"}}, "Connect { player_name: \"a\\\"b\\\\c\\n\\t\\u{1}'\" }"},
    {CM{CM::CreateZone{"map_p1", -1, 2, 3, 4, ZoneType::Stockpile, true}},
     "CreateZone { area_id: \"map_p1\", x: -1, y: 2, width: 3, height: 4, zone_type: Stockpile, replant_trees: true }"},
    {CM{CM::InitializeNewPlayer{"Isle", {ColonistSetup{"Ann", "Lee", 2, 0}, ColonistSetup{"Bo", "Ray", 1, 1}}}},
     "InitializeNewPlayer { island_name: \"Isle\", colonists: [ColonistSetup { name_first: \"Ann\", name_last: \"Lee\", "
     "sprite_x: 2, sprite_y: 0 }, ColonistSetup { name_first: \"Bo\", name_last: \"Ray\", sprite_x: 1, sprite_y: 1 }] }"},
    {CM{CM::InitializeNewPlayer{"Isle", {}}}, "InitializeNewPlayer { island_name: \"Isle\", colonists: [] }"},
    {CM{CM::CreateConstruction{"", "hut", 5, 6, InteriorLayout{{{true, true}, {true, false}}, 1, 1}}},
     "CreateConstruction { area_id: \"\", building_type: \"hut\", x: 5, y: 6, interior_layout: Some(InteriorLayout { "
     "walls: [[true, true], [true, false]], door_x: 1, door_y: 1 }) }"},
    {CM{CM::CreateConstruction{"", "hut", 5, 6, std::nullopt}},
     "CreateConstruction { area_id: \"\", building_type: \"hut\", x: 5, y: 6, interior_layout: None }"},
    {CM{CM::SetWorkPreferences{"e", {}}}, "SetWorkPreferences { entity_id: \"e\", preferences: {} }"},
    {CM{CM::SetWorkPreferences{"e", {{"Haul", 1}, {"Chop", 4294967295u}}}},
     "SetWorkPreferences { entity_id: \"e\", preferences: {\"Chop\": 4294967295, \"Haul\": 1} }"},
    {CM{CM::SetPortalOpen{"p", false}}, "SetPortalOpen { portal_id: \"p\", is_open: false }"},
    {CM{CM::Move{"e", -2147483648, 2147483647, "m"}}, "Move { entity_id: \"e\", x: -2147483648, y: 2147483647, area_id: \"m\" }"},
};

TEST(DebugText, Samples) {
    for (const Row& row : kRows) {
        EXPECT_EQ(debug_text(row.message), row.text);
    }
}

TEST(DebugText, OfADecodedMessage) {
    using namespace test_payload;
    auto r = decode_client_message(msg("TagLeisure", H("92") + S("e\xcc\x81") + H("02")));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(debug_text(r.value()), "TagLeisure { entity_id: \"e\\u{301}\", quality: Some(2.0) }");
}

}  // namespace

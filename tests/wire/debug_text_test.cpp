/*
 * Pins the one-line text form of client messages, character for character, and the way it is
 * shortened for the log. A table compares hand-built messages with their whole text, and one
 * message goes through the decoder first, to show that decoded values print alike. The cap is then
 * checked twice: on short texts with counts worked out by hand, and on very long ones against a
 * simple byte-by-byte reference computed from the uncapped form.
 */
#include "components/zone.hpp"
#include "wire/debug_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload.hpp"
#include "wire/decode.hpp"

namespace {

using CM = ClientMessage;

// A message and its whole text form, compared without a cap.
struct Row {
    ClientMessage message;
    std::string text;
};

// Several rows pin a rule of the format. A float keeps a point or an exponent, so 1.0 does not
// print as 1, and 1e16 and 2.5e-5 use the exponent form. An absent optional is None and a present
// one is wrapped in Some. Quotes, backslashes and control characters are escaped, but a single
// quote is not. Preferences print in key order: Haul is given before Chop, yet Chop comes out
// first.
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
    // The quality is sent as the integer 2 and must print as 2.0, since the field holds a float.
    // The two bytes after the letter e are the combining accent U+0301, which prints as an escape
    // and not raw.
    auto r = decode_client_message(msg("TagLeisure", H("92") + S("e\xcc\x81") + H("02")));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(debug_text(r.value()), "TagLeisure { entity_id: \"e\\u{301}\", quality: Some(2.0) }");
}

TEST(DebugText, CappedForTheLogLine) {
    // The whole form has 33 bytes; the first 10 characters are kept and 23 bytes remain. The cap
    // covers only the message's own text, so the note on what was left out comes on top of it.
    EXPECT_EQ(debug_text(CM{CM::Connect{"abcdef"}}, 10), "Connect { ... (23 more bytes)");
    EXPECT_EQ(debug_text(CM{CM::Connect{"abcdef"}}, 33), "Connect { player_name: \"abcdef\" }");  // just fits
    EXPECT_EQ(debug_text(CM{CM::Connect{"abcdef"}}, 32), "Connect { player_name: \"abcdef\" ... (1 more bytes)");
    // A cap of 0 keeps nothing, and the note then stands alone.
    EXPECT_EQ(debug_text(CM{CM::Ping{}}, 0), "... (4 more bytes)");
    // Characters are counted, and a character is never cut: 3 of "é" after the 24-character start.
    EXPECT_EQ(debug_text(CM{CM::Connect{"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}}, 27),
              "Connect { player_name: \"\xc3\xa9\xc3\xa9\xc3\xa9... (5 more bytes)");
}

// Whatever the message, the capped form is the first characters of the whole form, then the count of
// the bytes left out; texts far longer than the cap (escaped or multi-byte) are counted exactly.
TEST(DebugText, CappedIsAPrefixOfTheWholeForm) {
    std::vector<ColonistSetup> many(5000, ColonistSetup{"A", "\xc3\xa9", 1, 2});
    // Each of these bytes prints as a five-character escape, so the text form is about 45000
    // characters long and the cap falls inside the escaped part.
    std::string controls(9000, '\x01');
    std::string accents;
    // The letter prints as itself in 2 bytes and the mark as a seven-character escape, so each
    // round gives 8 characters but 9 bytes. Mixing up the two units would show in the count.
    for (int i = 0; i < 6000; ++i) accents += "\xc3\xa9\xcc\x81";  // a letter and a combining mark
    const std::vector<ClientMessage> messages = {
        CM{CM::InitializeNewPlayer{"Isle", many}},
        CM{CM::Connect{controls}},
        CM{CM::Connect{accents}},
        CM{CM::SetWorkPreferences{"e", {{std::string(5000, '"'), 1}, {"Haul", 2}}}},
        CM{CM::Ping{}},
    };
    for (const auto& m : messages) {
        const std::string whole = debug_text(m);
        // 999 and 1000 are neighbouring caps, which may end inside an escape. The last cap is the
        // size in bytes, never less than the number of characters, so nothing is cut there.
        for (std::size_t cap : {std::size_t{0}, std::size_t{1}, std::size_t{999}, std::size_t{1000}, whole.size()}) {
            std::size_t bytes = 0, chars = 0;
            while (bytes < whole.size()) {
                // UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a
                // character.
                const bool starts = (static_cast<unsigned char>(whole[bytes]) & 0xc0) != 0x80;
                // The loop stops only at the start of the next character, so the continuation
                // bytes of the last one kept are still taken. Stopping as soon as the count is
                // reached would split it.
                if (starts && chars == cap) break;
                chars += starts;
                ++bytes;
            }
            std::string expected = whole.substr(0, bytes);
            // The note is added only when something was left out; a text that just fits stays as
            // it is.
            if (bytes < whole.size()) expected += "... (" + std::to_string(whole.size() - bytes) + " more bytes)";
            EXPECT_EQ(debug_text(m, cap), expected) << whole.substr(0, 40) << " at most " << cap;
        }
    }
}

}  // namespace

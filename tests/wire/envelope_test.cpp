/*
 * Compares encoded server messages, as spaced hex, with expected byte strings, so that a changed
 * name, field order or integer form shows up as a failing line. The helper encoded turns a message
 * into hex for the table tests, while the later tests call the plain, appending, shared and
 * reusing encode functions directly and check what each does with its buffer. There the plain
 * encode_server_message often serves as the yardstick for the others. The tests share no state:
 * each builds its own messages and buffers.
 */
#include "components/place.hpp"
#include "wire/encode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/buildings.hpp"
#include "hex.hpp"
#include "serialized_entity.hpp"
#include "server_messages.hpp"

namespace {

// A failed encoding returns a marker text that is not hex, so the caller's comparison fails as
// well and names the case. EXPECT_TRUE is used because gtest's ASSERT macros return without a
// value and cannot stand in a function that returns a string; the conditional keeps value() from
// being called on a failed result.
std::string encoded(const ServerMessage& message) {
    auto bytes = encode_server_message(message);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? hex(bytes.value()) : std::string("<error>");
}

struct EnvelopeCase {
    const char* label;
    ServerMessage message;
    std::string bytes;
};

// A variant without fields is a bare string; one with fields is a one-entry map from its name to
// an array of the fields. For WorldClock 200, 81 opens the map, aa is a0 plus the name's length of
// 10, 91 announces one field and cc c8 is 200.
TEST(Envelope, GoldenBytes) {
    // An empty optional still takes its place in the array as c0, so AreaState has the header 98
    // with or without its optional text. An empty string is a0 and an empty list 90, which keeps
    // the three apart.
    const std::vector<EnvelopeCase> cases = {
        {"Pong", ServerMessage::Pong{}, "a4 50 6f 6e 67"},
        {"Ok", ServerMessage::Ok{}, "a2 4f 6b"},
        {"SaveComplete", ServerMessage::SaveComplete{}, "ac " + hex_of("SaveComplete")},
        {"WorldClock 0", ServerMessage::WorldClock{0}, "81 aa " + hex_of("WorldClock") + " 91 00"},
        {"WorldClock 200", ServerMessage::WorldClock{200}, "81 aa 57 6f 72 6c 64 43 6c 6f 63 6b 91 cc c8"},
        {"WorldClock 2^32", ServerMessage::WorldClock{4294967296u},
         "81 aa " + hex_of("WorldClock") + " 91 cf 00 00 00 01 00 00 00 00"},
        {"Error x", ServerMessage::Error{"x"}, "81 a5 45 72 72 6f 72 91 a1 78"},
        {"Welcome", ServerMessage::Welcome{"ann"}, "81 a7 " + hex_of("Welcome") + " 91 a3 61 6e 6e"},
        {"PlayerInitialized", ServerMessage::PlayerInitialized{"map_ann"},
         "81 b1 " + hex_of("PlayerInitialized") + " 91 a7 " + hex_of("map_ann")},
        {"PlayerStatus new", ServerMessage::PlayerStatus{true, std::nullopt},
         "81 ac " + hex_of("PlayerStatus") + " 92 c3 c0"},
        {"PlayerStatus known", ServerMessage::PlayerStatus{false, "m"},
         "81 ac " + hex_of("PlayerStatus") + " 92 c2 a1 6d"},
        {"AreaState empty", ServerMessage::AreaState{"m", {}, {}, 0, 0, "", std::nullopt, 0},
         "81 a9 " + hex_of("AreaState") + " 98 a1 6d 90 90 00 00 a0 c0 00"},
        {"AreaState grid", ServerMessage::AreaState{"m", {}, {{TileKind::Water, TileKind::Grass}, {}}, 2, 1,
                                                    "Isle", "ann", 300},
         "81 a9 " + hex_of("AreaState") + " 98 a1 6d 90 92 92 a5 57 61 74 65 72 a5 47 72 61 73 73 90 02 01 " +
             fixstr("Isle") + " a3 61 6e 6e cd 01 2c"},
        {"StateUpdate empty", ServerMessage::StateUpdate{"m", {}}, "81 ab " + hex_of("StateUpdate") + " 92 a1 6d 90"},
        {"StateUpdate destroy", ServerMessage::StateUpdate{"m", {EntityDelta{"e1", DeltaKind::Destroy{}}}},
         "81 ab " + hex_of("StateUpdate") + " 92 a1 6d 91 92 a2 65 31 a7 44 65 73 74 72 6f 79"},
        {"BuildableList empty", ServerMessage::BuildableList{}, "81 ad " + hex_of("BuildableList") + " 91 90"},
        {"PlantableList empty", ServerMessage::PlantableList{}, "81 ad " + hex_of("PlantableList") + " 91 90"},
        {"RecipeList empty", ServerMessage::RecipeList{}, "81 aa " + hex_of("RecipeList") + " 91 90"},
        {"MyColonists empty", ServerMessage::MyColonists{}, "81 ab " + hex_of("MyColonists") + " 91 90"},
        {"MyFactionGoals", ServerMessage::MyFactionGoals{{FactionGoal{"g", "map_a"}}},
         "81 ae " + hex_of("MyFactionGoals") + " 91 91 92 a1 67 a5 6d 61 70 5f 61"},
        {"PortalList empty", ServerMessage::PortalList{}, "81 aa " + hex_of("PortalList") + " 91 90"},
        {"MapMetaUpdated", ServerMessage::MapMetaUpdated{"m", "Isle", std::nullopt},
         "81 ae " + hex_of("MapMetaUpdated") + " 93 a1 6d " + fixstr("Isle") + " c0"},
        {"MapMetaUpdated owned", ServerMessage::MapMetaUpdated{"m", "", "ann"},
         "81 ae " + hex_of("MapMetaUpdated") + " 93 a1 6d a0 a3 61 6e 6e"},
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(c.message), c.bytes) << c.label;
}

// Every variant's name and field count, in declaration order: the map header, the name and the
// array header are the first bytes of every struct variant.
TEST(Envelope, EveryVariantIsWrittenByItsName) {
    // The number is the variant's field count; -1 marks a variant without fields, which has
    // neither map nor array header. Row i must hold the variant's alternative i, because the loop
    // compares the index.
    const std::vector<std::pair<ServerMessage, int>> cases = {
        {ServerMessage::Welcome{}, 1},        {ServerMessage::Pong{}, -1},
        {ServerMessage::Ok{}, -1},            {ServerMessage::Error{}, 1},
        {ServerMessage::AreaState{}, 8},      {ServerMessage::StateUpdate{}, 2},
        {ServerMessage::PlayerInitialized{}, 1}, {ServerMessage::PlayerStatus{}, 2},
        {ServerMessage::BuildableList{}, 1},  {ServerMessage::PlantableList{}, 1},
        {ServerMessage::RecipeList{}, 1},     {ServerMessage::MyColonists{}, 1},
        {ServerMessage::MyFactionGoals{}, 1}, {ServerMessage::PortalList{}, 1},
        {ServerMessage::DebugWorldMeta{}, 8}, {ServerMessage::SaveComplete{}, -1},
        {ServerMessage::WorldClock{}, 1},     {ServerMessage::MapMetaUpdated{}, 3},
    };
    const std::vector<std::string> names = {
        "Welcome",       "Pong",       "Ok",          "Error",          "AreaState",  "StateUpdate",
        "PlayerInitialized", "PlayerStatus", "BuildableList", "PlantableList", "RecipeList", "MyColonists",
        "MyFactionGoals", "PortalList", "DebugWorldMeta", "SaveComplete", "WorldClock", "MapMetaUpdated"};
    // Both sizes are asserted before the loop because it indexes names by the position in cases.
    ASSERT_EQ(cases.size(), names.size());
    // A new alternative in the variant fails here until a row and a name are added for it.
    ASSERT_EQ(std::variant_size_v<ServerMessage::variant_type>, names.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [message, fields] = cases[i];
        EXPECT_EQ(message.value.index(), i);
        EXPECT_EQ(message.name(), names[i]);
        const std::string bytes = encoded(message);
        if (fields < 0) {
            EXPECT_EQ(bytes, fixstr(names[i])) << names[i];
        } else {
            // The count is appended as a decimal digit, which matches the header byte for up to 9
            // fields, such as 98 for the 8 of AreaState; ten fields would be 9a. Comparing just
            // the prefix keeps the default field values out of this test.
            const std::string prefix = "81 " + fixstr(names[i]) + " 9" + std::to_string(fields);
            EXPECT_EQ(bytes.substr(0, prefix.size()), prefix) << names[i];
        }
    }
}

// Integers take their smallest form whatever the width of the member: tick 5 is the single byte
// 05, while window_ticks 200 needs cc c8. Doubles take nine bytes even when they are whole.
TEST(Envelope, DebugWorldMetaWritesSmallWideCountersInOneByte) {
    ServerMessage::DebugWorldMeta meta;
    meta.tick = 5;
    meta.area_ids = {"map_ann"};
    meta.registry_entity_defs = 12;
    meta.registry_recipes = 3;
    meta.ecs_entities = 40;
    meta.connections = 1;
    meta.connected_players = {DebugConnectionInfo{"ann", 0, {"map_ann"}}};
    meta.perf.tick_budget_ms = 50;
    meta.perf.window_ticks = 200;
    meta.perf.tick_wall_avg_ms = 1.5;
    meta.perf.tick_wall_max_ms = 2.0;
    meta.perf.tick_over_budget_count = 0;
    meta.perf.systems_ms_per_tick = {{"job", 0.5}};
    meta.perf.process_memory_mb = 12.5;
    // The float64 form of 0.0. It stands six times below, for the perf fields between the systems
    // map and the memory figure that the test leaves at their defaults.
    const std::string f0 = "cb 00 00 00 00 00 00 00 00";
    // After the name, 98 announces eight fields: 05 is the tick, 91 a7 opens the one area id, 0c
    // 03 28 01 are the counters 12, 3, 40 and 1, 91 93 opens the one connection, and 9d opens the
    // 13 fields of perf.
    const std::string expected = "81 ae " + hex_of("DebugWorldMeta") + " 98 05 91 a7 " + hex_of("map_ann") +
                                 " 0c 03 28 01 91 93 a3 61 6e 6e 00 91 a7 " + hex_of("map_ann") +
                                 " 9d 32 cc c8 cb 3f f8 00 00 00 00 00 00 cb 40 00 00 00 00 00 00 00 00" +
                                 " 81 a3 6a 6f 62 cb 3f e0 00 00 00 00 00 00 " + f0 + " " + f0 + " " + f0 +
                                 " " + f0 + " " + f0 + " " + f0 + " cb 40 29 00 00 00 00 00 00";
    EXPECT_EQ(encoded(meta), expected);
}

TEST(Envelope, IntoAppendsAndSharedHoldsTheSameBytes) {
    const ServerMessage message = ServerMessage::Error{"x"};
    // The leading aa stands for bytes the caller already had: both calls below must leave it
    // alone, and the second must start right where the first ended.
    std::vector<std::uint8_t> out = {0xaa};
    encode_server_message_into(message, out);
    encode_server_message_into(ServerMessage::Ok{}, out);
    EXPECT_EQ(hex(out), "aa 81 a5 45 72 72 6f 72 91 a1 78 a2 4f 6b");

    auto shared = encode_server_message_shared(message);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(hex(*shared.value()), "81 a5 45 72 72 6f 72 91 a1 78");
    // Copying the shared handle must not copy the bytes, so one encoding can be held in several
    // places; equal pointers show this.
    SharedBytes copy = shared.value();
    EXPECT_EQ(copy.get(), shared.value().get());
}

TEST(Envelope, SameMessageGivesSameBytes) {
    ServerMessage::AreaState area{"m", {}, {{TileKind::Sand}}, 1, 1, "Isle", std::nullopt, 7};
    const ServerMessage message = area;
    EXPECT_EQ(encode_server_message(message).value(), encode_server_message(message).value());
    // Equality goes by alternative and contents, not identity: the two messages are built
    // separately from the same area.
    EXPECT_EQ(ServerMessage(area), message);
    EXPECT_NE(ServerMessage(ServerMessage::Ok{}), message);
}

}  // namespace

namespace {

// A buffer with room for the message is written in place: the encoder never reallocates it.
TEST(Envelope, IntoABufferWithRoomKeepsItsStorage) {
    // Twenty events are more than the 15 a one-byte array header can count, so the list starts
    // with dc 00 14.
    ServerMessage::StateUpdate update{"m", {}};
    for (int i = 0; i < 20; ++i) {
        std::string id = "e";
        id += std::to_string(i);
        update.events.push_back(EntityDelta{id, DeltaKind::Destroy{}});
    }
    const ServerMessage message = update;
    // The exact size is measured first and reserved below, so an encoder that claimed noticeably
    // more than it writes would move the storage and fail the pointer check.
    const std::size_t size = encode_server_message(message).value().size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    const auto* storage = out.data();
    encode_server_message_into(message, out);
    EXPECT_EQ(out.size(), size);
    EXPECT_EQ(out.data(), storage);
    // Clearing a vector keeps its capacity, so the second encoding must fit in the same storage
    // too.
    out.clear();
    encode_server_message_into(message, out);
    EXPECT_EQ(out.data(), storage);
    EXPECT_EQ(out, encode_server_message(message).value());
}

// A reused buffer holds the message's bytes alone, whatever it held before, in the same storage.
TEST(Envelope, ReusingABufferReplacesWhatItHeld) {
    // The first message takes 212 bytes and the second 5, so bytes left over from the first would
    // show in the comparison.
    const ServerMessage big = ServerMessage::Welcome{std::string(200, 'p')};
    const ServerMessage small = ServerMessage::Pong{};
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(encode_server_message_reusing(big, out).ok());
    EXPECT_EQ(out, encode_server_message(big).value());
    const auto* storage = out.data();
    ASSERT_TRUE(encode_server_message_reusing(small, out).ok());
    EXPECT_EQ(out, encode_server_message(small).value());
    EXPECT_EQ(out.data(), storage);
}

}  // namespace

namespace {

// A value with no name (memory that was never a valid enumeration value) fails the message with
// a text instead of sending bytes no client can read.
TEST(Envelope, AValueWithoutANameFailsTheWholeMessage) {
    // The first tile is valid, so the failure comes when part of the message is already written;
    // the result must then be an error, not a shortened message.
    ServerMessage::AreaState area{"m", {}, {{TileKind::Grass, static_cast<TileKind>(9)}}, 2, 1, "", std::nullopt, 0};
    auto bytes = encode_server_message(area);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), "enumeration value 9 has no name");
    EXPECT_FALSE(encode_server_message_shared(area).ok());
    std::vector<std::uint8_t> reused;
    auto in_place = encode_server_message_reusing(area, reused);
    ASSERT_FALSE(in_place.ok());
    EXPECT_EQ(in_place.error(), "enumeration value 9 has no name");
}

}  // namespace

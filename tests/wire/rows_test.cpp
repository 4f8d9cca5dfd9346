/*
 * Fixes the bytes of the rows that server messages carry: item lines, building, plant and recipe
 * info, portals, debug figures, inventory slots, path steps and entity deltas. Each test builds a
 * row by position or by member, packs it and compares the hex. A row is an array of its fields
 * without their names, so a reader knows a field by its position alone. Several tests therefore
 * give neighbouring fields different values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/pawn.hpp"
#include "components/place.hpp"
#include "hex.hpp"
#include "serialized_entity.hpp"
#include "server_messages.hpp"

namespace {

// The last six bytes of a float64 whose set bits all lie in the first two, as in 2.0, which is cb
// 40 00 followed by these.
const std::string z6 = "00 00 00 00 00 00";

TEST(Rows, RequirementPairAndRecipeLine) {
    EXPECT_EQ(packed(ItemCountPair{EntityType("log"), 3}), "92 a3 6c 6f 67 03");
    EXPECT_EQ(packed(RecipeItemLine{"wood", 2, 3, 4, 1, 1}), "96 a4 77 6f 6f 64 02 03 04 01 01");
    // Every field different, so that two swapped fields show.
    EXPECT_EQ(packed(RecipeItemLine{"wood", 2, 3, 4, 5, 6}), "96 a4 77 6f 6f 64 02 03 04 05 06");
}

TEST(Rows, BuildableAndPlantableInfo) {
    // 9d announces 13 fields. The requirement list 91 92 a3 6c 6f 67 04 holds one pair, log and 4;
    // further on, 128 needs cc 80 and 70000 needs ce 00 01 11 70, while the small numbers take one
    // byte each.
    const BuildableInfo b{"hut", "Hut", {{EntityType("log"), 4}}, 3, 2, true, 8, 10, 1, 2, 128, 70000, false};
    EXPECT_EQ(packed(b), "9d a3 68 75 74 a3 48 75 74 91 92 a3 6c 6f 67 04 03 02 c3 08 0a 01 02 cc 80 ce 00 01 11 70 c2");
    EXPECT_EQ(packed(BuildableInfo{}), "9d a0 a0 90 00 00 c2 00 00 00 00 00 00 c2");
    const PlantableInfo p{"berry", "Berry bush", {}, 1, 1, 5, 6, 1, 1, true};
    EXPECT_EQ(packed(p), "9a a5 " + hex_of("berry") + " aa " + hex_of("Berry bush") + " 90 01 01 05 06 01 01 c3");
    // The row above repeats the value 1 in four number fields, which would hide a swap; here the
    // six numbers all differ.
    const PlantableInfo distinct{"berry", "Berry bush", {{EntityType("seed"), 1}}, 2, 3, 5, 6, 7, 8, false};
    EXPECT_EQ(packed(distinct), "9a a5 " + hex_of("berry") + " aa " + hex_of("Berry bush") +
                                    " 91 92 a4 73 65 65 64 01 02 03 05 06 07 08 c2");
}

TEST(Rows, RecipeInfoWritesWorkAsFloatEvenWhenWhole) {
    // Work of 2.0 must be written as a float64 and not as the integer 02. The empty list before it
    // still takes its place as 90.
    const RecipeInfo r{"plank", "Plank", {RecipeItemLine{"log", 1, 0, 0, 1, 1}}, {}, 2.0};
    EXPECT_EQ(packed(r), "95 a5 " + hex_of("plank") + " a5 " + hex_of("Plank") +
                             " 91 96 a3 6c 6f 67 01 00 00 01 01 90 cb 40 00 " + z6);
    EXPECT_EQ(packed(RecipeInfo{"r", "R", {}, {}, 1.5}), "95 a1 72 a1 52 90 90 cb 3f f8 " + z6);
}

TEST(Rows, PortalSummaryAndStatus) {
    const PortalSummary row{"p1", "ann", "m", "Isle", -3, 7, PortalStatus::Linked};
    EXPECT_EQ(packed(row), "97 a2 70 31 a3 61 6e 6e a1 6d a4 49 73 6c 65 fd 07 a6 4c 69 6e 6b 65 64");
    EXPECT_EQ(packed(PortalStatus::Free), "a4 46 72 65 65");
    // The header b5 is a0 plus the name's 21 letters, close to the limit of 31 for a one-byte
    // string header.
    EXPECT_EQ(packed(PortalStatus::PendingIncomingFromMe), "b5 " + hex_of("PendingIncomingFromMe"));
    EXPECT_EQ(packed(PortalStatus::PendingOutgoingToMe), "b3 " + hex_of("PendingOutgoingToMe"));
    // The coordinate takes two or three bytes here, and the fields after it must follow unchanged.
    const std::vector<std::pair<std::int32_t, std::string>> xs = {{-33, "d0 df"}, {-129, "d1 ff 7f"}, {200, "cc c8"}};
    for (const auto& [x, bytes] : xs) {
        PortalSummary s{"p", "o", "a", "d", x, 0, PortalStatus::Free};
        EXPECT_EQ(packed(s), "97 a1 70 a1 6f a1 61 a1 64 " + bytes + " 00 a4 46 72 65 65") << x;
    }
}

TEST(Rows, DebugConnectionInfoAndPerf) {
    EXPECT_EQ(packed(DebugConnectionInfo{"ann", 0, {"map_ann"}}), "93 a3 61 6e 6e 00 91 a7 6d 61 70 5f 61 6e 6e");
    // The second field can hold 2^32, which needs the nine-byte cf form, while the 0 above takes
    // one byte.
    EXPECT_EQ(packed(DebugConnectionInfo{"a", 4294967296u, {}}), "93 a1 61 cf 00 00 00 01 00 00 00 00 90");
    // The 13 default fields are two integers, two floats, a count, the empty map 80 and seven
    // floats.
    std::string perf = "9d 00 00";
    for (int i = 0; i < 2; ++i) perf += " cb 00 00 " + z6;
    perf += " 00 80";
    for (int i = 0; i < 7; ++i) perf += " cb 00 00 " + z6;
    EXPECT_EQ(packed(DebugServerPerf{}), perf);

    // Every field different, so that two swapped fields show.
    DebugServerPerf filled;
    filled.tick_budget_ms = 50;
    filled.window_ticks = 200;
    filled.tick_wall_avg_ms = 1.5;
    filled.tick_wall_max_ms = 2.0;
    filled.tick_over_budget_count = 7;
    filled.systems_ms_per_tick = {{"job", 0.25}};
    filled.broadcast_ticks_with_deltas_per_tick = 0.5;
    filled.broadcast_areas_per_tick = 1.0;
    filled.broadcast_sends_per_tick = 2.5;
    filled.broadcast_serialize_calls_per_tick = 3.0;
    filled.broadcast_payload_bytes_per_tick = 3.5;
    filled.process_cpu_percent = 4.0;
    filled.process_memory_mb = 5.0;
    // The floats after the map are 0.5, 1.0, 2.5, 3.0, 3.5, 4.0 and 5.0 in turn, so each can be
    // recognised by its first two bytes.
    EXPECT_EQ(packed(filled), "9d 32 cc c8 cb 3f f8 " + z6 + " cb 40 00 " + z6 + " 07 81 a3 6a 6f 62 cb 3f d0 " + z6 +
                                  " cb 3f e0 " + z6 + " cb 3f f0 " + z6 + " cb 40 04 " + z6 + " cb 40 08 " + z6 +
                                  " cb 40 0c " + z6 + " cb 40 10 " + z6 + " cb 40 14 " + z6);
}

TEST(Rows, InventorySlot) {
    EXPECT_EQ(packed(InventorySlotSnapshot{"i1", "log", 3, 10, std::nullopt}), "95 a2 69 31 a3 6c 6f 67 03 0a c0");
    // The last field is optional: 500 is written bare as cd 01 f4, and an empty one as c0, so the
    // header stays 95.
    EXPECT_EQ(packed(InventorySlotSnapshot{"i1", "log", 3, 10, 500}), "95 a2 69 31 a3 6c 6f 67 03 0a cd 01 f4");
    EXPECT_EQ(packed(InventorySlotSnapshot{"x", "Unknown", 0, 0, std::nullopt}),
              "95 a1 78 a7 " + hex_of("Unknown") + " 00 00 c0");
}

TEST(Rows, GoalStepsAndGridRow) {
    EXPECT_EQ(packed(FactionGoal{"g", "map_a"}), "92 a1 67 a5 6d 61 70 5f 61");
    // The second field is a list of coordinate pairs: 92 for two steps, then 92 01 02 and 92 02
    // 02.
    EXPECT_EQ(packed(AreaStep{"m", {{1, 2}, {2, 2}}}), "92 a1 6d 92 92 01 02 92 02 02");
    EXPECT_EQ(packed(AreaStep{"m", {}}), "92 a1 6d 90");
    EXPECT_EQ(packed(std::vector<TileKind>{TileKind::Water, TileKind::Grass}),
              "92 a5 57 61 74 65 72 a5 47 72 61 73 73");
    EXPECT_EQ(packed(std::vector<TileKind>{TileKind::Sand, TileKind::Stone, TileKind::DirtPath}),
              "93 a4 " + hex_of("Sand") + " a5 " + hex_of("Stone") + " a8 " + hex_of("DirtPath"));
}

TEST(Rows, Deltas) {
    EXPECT_EQ(packed(EntityDelta{"e1", DeltaKind::Destroy{}}), "92 a2 65 31 a7 44 65 73 74 72 6f 79");
    EXPECT_EQ(packed(EntityDelta{"e1", DeltaKind::Position{Position{-1, 300, "m"}}}),
              "92 a2 65 31 81 a8 50 6f 73 69 74 69 6f 6e 93 ff cd 01 2c a1 6d");
    SerializedEntity snapshot;
    snapshot.id = "e1";
    // A snapshot has 46 fields, more than a one-byte header can count, so its header is dc 00 2e.
    // The id comes first.
    std::string full = "92 a2 65 31 81 a4 46 75 6c 6c dc 00 2e a2 65 31";
    // Fields 2 to 46, counting the id as 1: the 19th is a list and empty as 90, the rest are nil.
    // Adding a field to the snapshot changes both the header and this range.
    for (int i = 2; i <= 46; ++i) full += i == 19 ? " 90" : " c0";
    EXPECT_EQ(packed(EntityDelta{"e1", DeltaKind::Full{snapshot}}), full);
    EXPECT_EQ(DeltaKind(DeltaKind::Full{}).name(), "Full");
    // A default DeltaKind is a Destroy, so a delta whose kind was never set would be written as a
    // removal.
    EXPECT_EQ(DeltaKind().name(), "Destroy");
}

}  // namespace

// Encodes rich messages and has an independent decoder (Debian's python3-msgpack) read them back:
// crosscheck.py holds the structures a client must see and also re-packs what it decoded, which
// gives our bytes back only if every value took its smallest form.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "interior_layout.hpp"
#include "serialized_entity.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"

namespace {

// Every value here also has to stand in crosscheck.py, so a change on one side needs the same
// change on the other. The numbers sit on both sides of MessagePack's size limits, where an
// encoder that picks too wide a form gives bytes that differ from the re-packed ones.
SerializedEntity colonist() {
    SerializedEntity e;
    e.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Negative fixint ends at -32, so -33 needs int 8; 300 is above 255 and needs uint 16.
    e.position = Position{-33, 300, "map_ann"};
    e.render = Render{10, 1, 1, 1, 5};
    // Two-byte UTF-8 characters make the byte length of a text differ from its character count,
    // and the length prefix must hold the bytes.
    e.name = Name{"\xc3\x8ele Lee", "\xc3\x8ele", "Lee"};
    e.pawn = Pawn{87.25, "Working"};
    e.owner_id = "ann";
    e.hunger = Hunger{12.5, 100.0};
    // 0.1 has no exact binary form, so a value narrowed to float 32 on the way would read back as
    // a different number.
    e.tiredness = Tiredness{0.1, 100.0};
    e.mood = Mood{-3.5};
    e.sleeping = Sleeping{};
    e.inventory = Inventory{{"i1", "ghost"}, 2};
    // The slots follow the item ids of the inventory above, in the same order. 4294967296 is 2^32,
    // the first value that needs uint 64, and the second slot leaves its optional empty.
    e.inventory_slots = {InventorySlotSnapshot{"i1", "berry", 3, 10, 4294967296u},
                         InventorySlotSnapshot{"ghost", "Unknown", 0, 0, std::nullopt}};
    e.work_preferences = WorkPreferences{{{"Chop", 3}, {"Haul", 200}}};
    // 70000 is above 65535, so it takes uint 32, while the 200 of the work preferences fits uint
    // 8.
    e.skills = Skills{{{"Mine", 70000}}};
    // -1 is a single byte, but -129 is below the int 8 minimum of -128 and takes int 16.
    e.move_path = MovePath{{AreaStep{"map_ann", {{1, 2}, {2, 2}}}, AreaStep{"map_bob", {{-1, -129}}}}, 1, 0};
    e.vitality = Vitality{100.0, 100.0};
    e.combat_disposition = CombatDisposition::Timid;
    e.pending_portal_offers = PendingPortalOffers{{PortalOfferRef{"p1", "bob"}}, std::nullopt};
    return e;
}

SerializedEntity building() {
    SerializedEntity e;
    e.id = "b";
    e.position = Position{4, 5, "map_ann"};
    e.blocking = true;
    e.teleporter = Teleporter{"interior_map_ann_0f8fad5b", 1, 1, "Go to Hut"};
    e.entity_type = EntityType("hut");
    e.size = Size{3, 2};
    e.buildable = Buildable{{{EntityType("log"), 4}}, 30.0, true, std::pair{1, 2}, std::pair{8u, 10u},
                            std::nullopt, false};
    e.under_construction = UnderConstruction{1.5, {{EntityType("log"), 1}}};
    e.interior_layout = InteriorLayout{{{true, false}, {false, false}}, 1, 1};
    e.workshop = Workshop{"bench", 1, 16};
    e.workshop_state = WorkshopState{{"plank"}, 0.0, 2.0, {{EntityType("log"), 2}}};
    // The largest value that still fits uint 32, one below the 2^32 used in the colonist's slots.
    e.suspended_work_order = SuspendedWorkOrder{4294967295u, "no log"};
    e.portal_link = PortalLink{false};
    return e;
}

SerializedEntity tree() {
    SerializedEntity e;
    e.id = "t";
    e.position = Position{0, 0, "map_ann"};
    e.tile = Tile{TileKind::Grass};
    e.edible = Edible{5.0};
    // Positive fixint ends at 127, so 128 is the first value with a marker byte of its own.
    e.perishable = Perishable{128};
    e.leisure_item = LeisureItem{0.75};
    e.sleepable = Sleepable{1.0};
    e.item_stack = ItemStack{1, 1};
    e.harvestable = Harvestable{true, 20};
    // 65535 is the last value of uint 16 and the 65536 of the next component the first of uint 32,
    // so the pair pins that limit from both sides.
    e.choppable = Choppable{65535};
    e.mineable = Mineable{65536};
    e.haulable = true;
    e.designated = Designated{DesignationKind::Harvest, "ann"};
    e.zone = Zone{ZoneType::Forestry, 16, 15, true};
    e.plantable = Plantable{{}, 0.5};
    e.being_planted = BeingPlanted{0.25, {}};
    e.growable = Growable{0.5, 1.0, 0, 3};
    e.growth_sprites = GrowthSprites{{{1, 2}, {3, 4}}};
    e.hostile = true;
    return e;
}

ServerMessage rich_area_state() {
    ServerMessage::AreaState a;
    a.area_id = "map_ann";
    a.entities = {colonist(), building(), tree()};
    // Two rows of three tiles, in step with the width and height set below.
    a.grid = {{TileKind::Water, TileKind::Grass, TileKind::Sand},
              {TileKind::Stone, TileKind::DirtPath, TileKind::Water}};
    a.map_width = 3;
    a.map_height = 2;
    // A fixstr holds at most 31 bytes, so 40 need the str 8 form.
    a.map_display_name = std::string(40, 'I');
    a.map_owner_id = "ann";
    // 2^32 + 5, which would come back as 5 if the tick were cut to 32 bits.
    a.world_tick = 4294967301u;
    return a;
}

ServerMessage rich_state_update() {
    ServerMessage::StateUpdate u;
    // 300 bytes are more than the 255 of str 8, so this id takes str 16.
    u.area_id = std::string(300, 'm');
    // One event of each delta kind used here: a full entity, a removal and a bare position.
    u.events = {EntityDelta{"t", DeltaKind::Full{tree()}}, EntityDelta{"gone", DeltaKind::Destroy{}},
                EntityDelta{"b", DeltaKind::Position{Position{-1, 300, "m"}}}};
    // With the three events above this makes 16, one more than a fixarray can count, so the list
    // needs the array 16 form.
    for (int i = 0; i < 13; ++i) {
        std::string id = "d";
        id += std::to_string(i);
        u.events.push_back(EntityDelta{id, DeltaKind::Destroy{}});
    }
    return u;
}

// The stream is closed when the function returns, so the bytes are flushed before the script is
// started on the path.
std::string write_temp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The process id keeps concurrent runs of this test from sharing files.
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Removes the files it names when it goes.
struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles() {
        // The result of the removal is ignored, so a file that was never created does no harm.
        for (const auto& p : paths) std::remove(p.c_str());
    }
};

// Runs the script on the files and returns its exit status, with its output in `output`.
int run_python(const std::vector<std::string>& args, std::string& output) {
    std::string command = std::string("/usr/bin/python3 ") + VOSKEL_SOURCE_DIR + "/tests/wire/crosscheck.py";
    // The quotes keep a temporary path with spaces in it a single argument for the shell that
    // popen starts.
    for (const auto& a : args) command += " '" + a + "'";
    // Error output joins the pipe, so a Python traceback shows up in the failure message of the
    // test.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
    // This is the wait status, not the bare exit code: on Linux an exit code of 1 reads as 256.
    // The tests therefore compare it only with zero.
    return pclose(pipe);
}

TEST(CrossCheck, IndependentDecoderReadsTheExpectedStructures) {
    auto area = encode_server_message(rich_area_state());
    auto update = encode_server_message(rich_state_update());
    ASSERT_TRUE(area.ok());
    ASSERT_TRUE(update.ok());
    // The script gets the area state first and the update second. The files are written only after
    // both encodings passed their assertions, and they go when the test's scope ends, whether or
    // not the script agreed.
    TempFiles files{{write_temp("area_state.msgpack", area.value()),
                     write_temp("state_update.msgpack", update.value())}};
    std::string output;
    EXPECT_EQ(run_python(files.paths, output), 0) << output;
}

// The script is not a rubber stamp: one changed value is reported.
TEST(CrossCheck, ScriptRefusesADifferentMessage) {
    ServerMessage changed = rich_area_state();
    // Entity 0 is the colonist, whose energy was 87.25. The pointer is not null, as the message
    // was built from an AreaState.
    changed.get_if<ServerMessage::AreaState>()->entities[0].pawn->energy = 87.0;
    auto area = encode_server_message(changed);
    auto update = encode_server_message(rich_state_update());
    ASSERT_TRUE(area.ok());
    ASSERT_TRUE(update.ok());
    TempFiles files{{write_temp("changed_area.msgpack", area.value()),
                     write_temp("changed_update.msgpack", update.value())}};
    std::string output;
    EXPECT_NE(run_python(files.paths, output), 0);
    // A script that could not start would also give a nonzero status, so the output must name the
    // message that was altered.
    EXPECT_NE(output.find("AreaState"), std::string::npos) << output;
}

}  // namespace

/*
 * Pins down the exact bytes that wire::write produces for a SerializedEntity in the MessagePack
 * format. An entity becomes one array of 46 elements with fixed places, so an absent component
 * still takes a byte and a reader can go by position alone. The tests fill some components, encode
 * the entity and compare the hex text with expected bytes, which snapshot_bytes builds by starting
 * from an empty snapshot and replacing the given places. Those bytes are spelled out here rather
 * than taken from the writer, so a change of layout has to be made in both.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "hex.hpp"
#include "interior_layout.hpp"
#include "serialized_entity.hpp"
#include "server_messages.hpp"
#include "wire/msgpack_writer.hpp"

namespace {

// MessagePack nil, a single byte. It holds the place of an absent field; leaving it out would move
// every later field down by one.
const std::string kNil = "c0";

// The expected bytes of a snapshot with id "e1": every field nil (field 19 the empty list) except the
// fields given, numbered 1..46 as a client counts them.
std::string snapshot_bytes(const std::vector<std::pair<int, std::string>>& fields) {
    // One entry more than there are fields, so that a field number serves directly as the index.
    // Entry 0 is never written out.
    std::vector<std::string> parts(47, kNil);
    parts[1] = "a2 65 31";
    parts[19] = "90";
    // Each number must lie in 1..46, since the index is not checked. A body replaces whatever
    // stood at its place, so {19, ...} takes the place of the empty list.
    for (const auto& [number, body] : fields) parts[number] = body;
    // dc opens an array with a 16-bit length, here 0x002e = 46; the one-byte form ends at 15
    // elements. This length, the loop bound and the size of parts have to change together.
    std::string out = "dc 00 2e";
    for (int i = 1; i <= 46; ++i) out += " " + parts[i];
    return out;
}

// cb marks a 64-bit float, whose eight bytes follow with the highest first: 100.0 is cb 40 59 and
// then six zero bytes.
std::string f64(const char* hex_bytes) { return std::string("cb ") + hex_bytes; }

// The size adds up as 3 bytes of array header, 3 of id, 5 of position, 16 nils, 1 empty list and
// 27 nils, which makes 55.
TEST(Snapshot, OnlyAPositionIsFiftyFiveBytes) {
    SerializedEntity e;
    e.id = "e1";
    e.position = Position{3, -1, "m"};
    std::vector<std::uint8_t> out;
    {
        // The writer has its own block, so it is already destroyed when out is read below.
        wire::MsgpackWriter w(out);
        wire::write(w, e);
    }
    EXPECT_EQ(out.size(), 55u);
    std::string expected = "dc 00 2e a2 65 31 93 03 ff a1 6d";
    // These 16 nils are fields 3 to 18, the 90 is field 19, and the 27 nils after it are fields 20
    // to 46. The text is put together without snapshot_bytes, so a mistake in that helper cannot
    // hide here.
    for (int i = 0; i < 16; ++i) expected += " c0";
    expected += " 90";
    for (int i = 0; i < 27; ++i) expected += " c0";
    EXPECT_EQ(hex(out), expected);
}

TEST(Snapshot, NoComponentAtAllIsFortyFourNilsAndTheEmptySlotList) {
    SerializedEntity e;
    e.id = "e1";
    EXPECT_EQ(packed(e), snapshot_bytes({}));
    SerializedEntity anonymous;
    // An id that was never set is written as an empty string, a0, and not as nil.
    const std::string bytes = packed(anonymous);
    EXPECT_EQ(bytes.substr(0, 11), "dc 00 2e a0");
    // Hex text takes three characters a byte, less the space missing at the end, hence (length +
    // 1) / 3. The count is 3 + 1 + 44 + 1 = 49.
    EXPECT_EQ((bytes.size() + 1) / 3, 49u);  // the shortest snapshot there is
}

// One component and the bytes it must give. fill sets it on an entity that has only an id, and
// label serves only to name the case when the comparison fails.
struct FieldCase {
    const char* label;
    int number;  // position in the snapshot, 1-based
    std::function<void(SerializedEntity&)> fill;
    // Bytes parted by single spaces, with none at either end, because snapshot_bytes puts its own
    // space before each piece.
    std::string body;
};

TEST(Snapshot, EachComponentBodyAtItsPlace) {
    // Six zero bytes, not eight: they complete a float whose first two bytes are written before
    // them, as in 3f f8 + z8 for 1.5.
    const std::string z8 = "00 00 00 00 00 00";
    // The numbers are chosen to reach different integer widths: 40 is the single byte 28, 200 is
    // cc c8, 300 is cd 01 2c and 70000 is ce 00 01 11 70. A field number that occurs twice covers
    // two forms of one field. Position (2) and the slot list (19) have no case here and are
    // checked by the other tests.
    const std::vector<FieldCase> cases = {
        // Neighbouring fields hold different values, so that two swapped fields show.
        {"render", 3, [](auto& e) { e.render = Render{10, 1, 2, 3, 5}; }, "95 0a 01 02 03 05"},
        {"name", 4, [](auto& e) { e.name = Name{"Ann Lee", "Ann", "Lee"}; },
         "93 a7 " + hex_of("Ann Lee") + " a3 41 6e 6e a3 4c 65 65"},
        {"tile", 5, [](auto& e) { e.tile = Tile{TileKind::DirtPath}; }, "91 a8 " + hex_of("DirtPath")},
        {"pawn energy then activity", 6, [](auto& e) { e.pawn = Pawn{100.0, "Idle"}; },
         "92 " + f64("40 59 00 00 00 00 00 00") + " a4 49 64 6c 65"},
        {"blocking", 7, [](auto& e) { e.blocking = true; }, "c3"},
        {"owner_id", 8, [](auto& e) { e.owner_id = "ann"; }, "a3 61 6e 6e"},
        {"teleporter", 9, [](auto& e) { e.teleporter = Teleporter{"m", -2, 300, "Go to Isle"}; },
         "94 a1 6d fe cd 01 2c aa " + hex_of("Go to Isle")},
        {"hunger", 10, [](auto& e) { e.hunger = Hunger{12.5, 100.0}; },
         "92 cb 40 29 00 00 00 00 00 00 cb 40 59 00 00 00 00 00 00"},
        {"tiredness", 11, [](auto& e) { e.tiredness = Tiredness{0.0, 1.5}; },
         "92 cb 00 00 " + z8 + " cb 3f f8 " + z8},
        {"mood", 12, [](auto& e) { e.mood = Mood{2.0}; }, "91 cb 40 00 " + z8},
        {"edible", 13, [](auto& e) { e.edible = Edible{0.5}; }, "91 cb 3f e0 " + z8},
        {"perishable", 14, [](auto& e) { e.perishable = Perishable{500}; }, "91 cd 01 f4"},
        {"leisure_item", 15, [](auto& e) { e.leisure_item = LeisureItem{1.5}; }, "91 cb 3f f8 " + z8},
        {"sleepable", 16, [](auto& e) { e.sleepable = Sleepable{2.0}; }, "91 cb 40 00 " + z8},
        {"sleeping", 17, [](auto& e) { e.sleeping = Sleeping{}; }, "90"},
        {"inventory", 18, [](auto& e) { e.inventory = Inventory{{"i1", "i2"}, 4}; },
         "92 92 a2 69 31 a2 69 32 04"},
        {"item_stack", 20, [](auto& e) { e.item_stack = ItemStack{128, 70000}; }, "92 cc 80 ce 00 01 11 70"},
        {"entity_type", 21, [](auto& e) { e.entity_type = EntityType("log"); }, "a3 6c 6f 67"},
        {"harvestable not ready", 22, [](auto& e) { e.harvestable = Harvestable{false, 40}; }, "92 c2 28"},
        {"harvestable ready", 22, [](auto& e) { e.harvestable = Harvestable{true, 40}; }, "92 c3 28"},
        {"choppable", 23, [](auto& e) { e.choppable = Choppable{200}; }, "91 cc c8"},
        {"mineable", 24, [](auto& e) { e.mineable = Mineable{0}; }, "91 00"},
        {"haulable", 25, [](auto& e) { e.haulable = true; }, "c3"},
        {"designated", 26, [](auto& e) { e.designated = Designated{DesignationKind::Chop, "ann"}; },
         "92 a4 43 68 6f 70 a3 61 6e 6e"},
        {"zone", 27, [](auto& e) { e.zone = Zone{ZoneType::Stockpile, 3, 2, false}; },
         "94 a9 53 74 6f 63 6b 70 69 6c 65 03 02 c2"},
        {"size", 28, [](auto& e) { e.size = Size{2, 3}; }, "92 02 03"},
        {"buildable with interior", 29,
         [](auto& e) {
             // Seven elements whatever is set: the missing optional pair is written as c0 in its
             // place. The next case leaves out the other pair and has negative offsets, where -1
             // is ff but -40 needs two bytes, d0 d8.
             e.buildable = Buildable{{{EntityType("log"), 4}}, 30.0, true, std::pair{1, 2}, std::pair{8u, 10u},
                                     std::nullopt, false};
         },
         "97 91 92 a3 6c 6f 67 04 cb 40 3e 00 00 00 00 00 00 c3 92 01 02 92 08 0a c0 c2"},
        {"buildable door offset", 29,
         [](auto& e) { e.buildable = Buildable{{}, 2.0, false, std::pair{2, -1}, std::nullopt, std::pair{0, -40}, true}; },
         "97 90 cb 40 00 " + z8 + " c2 92 02 ff c0 92 00 d0 d8 c3"},
        {"under_construction", 30,
         [](auto& e) { e.under_construction = UnderConstruction{1.5, {{EntityType("log"), 3}}}; },
         "92 cb 3f f8 " + z8 + " 91 92 a3 6c 6f 67 03"},
        {"plantable", 31, [](auto& e) { e.plantable = Plantable{{}, 0.5}; }, "92 90 cb 3f e0 " + z8},
        {"being_planted", 32,
         [](auto& e) { e.being_planted = BeingPlanted{0.0, {{EntityType("seed"), 1}}}; },
         "92 cb 00 00 " + z8 + " 91 92 a4 73 65 65 64 01"},
        {"interior_layout", 33,
         [](auto& e) { e.interior_layout = InteriorLayout{{{true, false}, {false, false}}, 1, 1}; },
         "93 92 92 c3 c2 92 c2 c2 01 01"},
        {"interior_layout door column then row", 33,
         [](auto& e) { e.interior_layout = InteriorLayout{{{false, true, false}}, 2, 0}; }, "93 91 93 c2 c3 c2 02 00"},
        {"workshop", 34, [](auto& e) { e.workshop = Workshop{"bench", 2, 5}; }, "93 a5 " + hex_of("bench") + " 02 05"},
        {"growable", 35, [](auto& e) { e.growable = Growable{0.5, 1.0, 0, 3}; },
         "94 cb 3f e0 00 00 00 00 00 00 cb 3f f0 00 00 00 00 00 00 00 03"},
        {"growth_sprites", 36, [](auto& e) { e.growth_sprites = GrowthSprites{{{1, 2}, {3, 4}}}; },
         "91 92 92 01 02 92 03 04"},
        {"work_preferences", 37, [](auto& e) { e.work_preferences = WorkPreferences{{{"Chop", 3}}}; },
         "91 81 a4 43 68 6f 70 03"},
        {"skills empty", 38, [](auto& e) { e.skills = Skills{}; }, "91 80"},
        {"move_path", 39,
         [](auto& e) { e.move_path = MovePath{{AreaStep{"m", {{1, 2}, {2, 2}}}}, 0, 1}; },
         "93 91 92 a1 6d 92 92 01 02 92 02 02 00 01"},
        {"move_path wide indices", 39, [](auto& e) { e.move_path = MovePath{{}, 4294967296u, 4294967295u}; },
         "93 90 cf 00 00 00 01 00 00 00 00 ce ff ff ff ff"},
        {"workshop_state", 40,
         [](auto& e) { e.workshop_state = WorkshopState{{"plank"}, 1.5, 2.0, {{EntityType("log"), 2}}}; },
         "94 91 a5 " + hex_of("plank") + " cb 3f f8 " + z8 + " cb 40 00 " + z8 + " 81 a3 6c 6f 67 02"},
        {"vitality", 41, [](auto& e) { e.vitality = Vitality{40.0, 100.0}; },
         "92 cb 40 44 " + z8 + " cb 40 59 " + z8},
        {"combat_disposition brave", 42, [](auto& e) { e.combat_disposition = CombatDisposition::Brave; },
         "a5 " + hex_of("Brave")},
        {"combat_disposition timid", 42, [](auto& e) { e.combat_disposition = CombatDisposition::Timid; },
         "a5 " + hex_of("Timid")},
        {"hostile", 43, [](auto& e) { e.hostile = true; }, "c3"},
        {"suspended_work_order", 44,
         [](auto& e) { e.suspended_work_order = SuspendedWorkOrder{300, "no log"}; },
         "92 cd 01 2c a6 " + hex_of("no log")},
        {"portal_link", 45, [](auto& e) { e.portal_link = PortalLink{true}; }, "91 c3"},
        {"pending_portal_offers none", 46, [](auto& e) { e.pending_portal_offers = PendingPortalOffers{}; },
         "92 90 c0"},
        {"pending_portal_offers both", 46,
         [](auto& e) {
             // The list of offers comes first, then the single optional one, and each offer is an
             // array of two strings. With neither, as in the case before, the list is an empty
             // array (90) while the single offer is nil (c0).
             e.pending_portal_offers = PendingPortalOffers{{PortalOfferRef{"p1", "bob"}}, PortalOfferRef{"p2", "cy"}};
         },
         "92 91 92 a2 70 31 a3 62 6f 62 92 a2 70 32 a2 63 79"},
    };
    for (const auto& c : cases) {
        SerializedEntity e;
        e.id = "e1";
        c.fill(e);
        // The whole snapshot is compared, so a body that lands in the wrong place, or also changes
        // another field, fails as well. A new entity for each case keeps earlier components out.
        EXPECT_EQ(packed(e), snapshot_bytes({{c.number, c.body}})) << c.label;
    }
}

TEST(Snapshot, InventorySlotsOnePerCarriedIdDuplicatesIncluded) {
    SerializedEntity e;
    e.id = "e1";
    // The same id twice must stay twice, in the inventory (field 18) as well as in the slots
    // (field 19). The test fills both lists itself, and they must agree in order and length.
    e.inventory = Inventory{{"i1", "i1"}, 2};
    const InventorySlotSnapshot slot{"i1", "log", 3, 10, std::nullopt};
    e.inventory_slots = {slot, slot};
    const std::string slot_bytes = "95 a2 69 31 a3 6c 6f 67 03 0a c0";
    EXPECT_EQ(packed(e), snapshot_bytes({{18, "92 92 a2 69 31 a2 69 31 02"},
                                         {19, "92 " + slot_bytes + " " + slot_bytes}}));
}

TEST(Snapshot, ARichColonistHasItsFieldsInOrder) {
    SerializedEntity e;
    e.id = "e1";
    // Both coordinates lie just outside the one-byte range of -32 to 127: -33 becomes d0 df and
    // 128 becomes cc 80.
    e.position = Position{-33, 128, "map_ann"};
    e.pawn = Pawn{0.5, "Work"};
    e.owner_id = "ann";
    // Sleeping has nothing to write, so its presence shows as an empty array, 90, which a reader
    // can tell from the nil of an absent component.
    e.sleeping = Sleeping{};
    e.combat_disposition = CombatDisposition::Brave;
    e.hostile = true;
    EXPECT_EQ(packed(e), snapshot_bytes({{2, "93 d0 df cc 80 a7 " + hex_of("map_ann")},
                                         {6, "92 cb 3f e0 00 00 00 00 00 00 a4 " + hex_of("Work")},
                                         {8, "a3 61 6e 6e"},
                                         {17, "90"},
                                         {42, "a5 " + hex_of("Brave")},
                                         {43, "c3"}}));
}

}  // namespace

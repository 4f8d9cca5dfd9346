// Save forms of the map, placement and portal components.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "entity_types.hpp"
#include "interior_layout.hpp"
#include "world/persistence/forms_fixture.hpp"

namespace {

using forms_test::Case;
using forms_test::Naming;
using forms_test::outcome;
using forms_test::read_ok;
using forms_test::text_of;

// Pins the JSON form of the map, placement and portal components from both sides: the exact text
// written, and what the reader accepts, fills in or refuses. The reader is the more lenient side,
// taking objects with keys in any order, arrays by position, an older-style key and some missing
// fields, while the writer has one form for each value. The tests go through the helpers of
// forms_test: text_of writes a value, read_ok reads one that must succeed, and outcome<T> stands
// for reading as T where the error text matters.
TEST(PlacementForms, NameThemselvesInErrors) {
    // Each row gives a type's two names in error texts. The short one appears when the value is of
    // the wrong kind, as in "invalid type: null, expected struct PortalOfferRef"; the one with a
    // count appears when an array is too short. The count includes fields that may be missing, so
    // Zone says 4, and a count of one takes the singular "element". EntityType has no row because
    // it reads as a plain string.
    forms_test::expect_namings({
        {outcome<Position>, "struct Position", "struct Position with 3 elements"},
        {outcome<Render>, "struct Render", "struct Render with 5 elements"},
        {outcome<Tile>, "struct Tile", "struct Tile with 1 element"},
        {outcome<MovementCost>, "struct MovementCost", "struct MovementCost with 1 element"},
        {outcome<Owner>, "struct Owner", "struct Owner with 1 element"},
        {outcome<Teleporter>, "struct Teleporter", "struct Teleporter with 4 elements"},
        {outcome<Designated>, "struct Designated", "struct Designated with 2 elements"},
        {outcome<Zone>, "struct Zone", "struct Zone with 4 elements"},
        {outcome<Size>, "struct Size", "struct Size with 2 elements"},
        {outcome<InteriorLayout>, "struct InteriorLayout", "struct InteriorLayout with 3 elements"},
        {outcome<PortalLink>, "struct PortalLink", "struct PortalLink with 1 element"},
        {outcome<PendingPortalOffers>, "struct PendingPortalOffers", "struct PendingPortalOffers with 2 elements"},
        {outcome<Reserved>, "struct Reserved", "struct Reserved with 1 element"},
        {outcome<PortalOfferRef>, "struct PortalOfferRef", "struct PortalOfferRef with 2 elements"},
    });
}

// The comparison is on the whole text, so a reordered, renamed or added field fails here even if
// it would still read back. Order matters to readers too, since the array form finds fields by
// position.
TEST(PlacementForms, AreWrittenWholeInFieldOrder) {
    EXPECT_EQ(text_of(Position{-3, 4, "map_a"}), R"({"x":-3,"y":4,"area":"map_a"})");
    EXPECT_EQ(text_of(Render{1, 2, 3, 4, 5}), R"({"sprite_x":1,"sprite_y":2,"width":3,"height":4,"layer":5})");
    EXPECT_EQ(text_of(Tile{TileKind::DirtPath}), R"({"kind":"DirtPath"})");
    EXPECT_EQ(text_of(MovementCost{7}), R"({"cost":7})");
    EXPECT_EQ(text_of(Owner{"ann"}), R"({"id":"ann"})");
    EXPECT_EQ(text_of(Teleporter{"map_b", -1, 2, "Go to B"}), R"({"to_area":"map_b","to_x":-1,"to_y":2,"label":"Go to B"})");
    // The only one here written as a bare string, without an object around it.
    EXPECT_EQ(text_of(EntityType{"oak_tree"}), R"("oak_tree")");
    EXPECT_EQ(text_of(Designated{DesignationKind::Mine, "ann"}), R"({"kind":"Mine","owner_id":"ann"})");
    // replant_trees is written even when false, although the reader would fill in false by itself.
    EXPECT_EQ(text_of(Zone{ZoneType::Forestry, 3, 2, false}),
              R"({"zone_type":"Forestry","width":3,"height":2,"replant_trees":false})");
    EXPECT_EQ(text_of(Size{2, 3}), R"({"width":2,"height":3})");
    // Rows keep their own lengths, and an empty row stays as [] instead of being dropped.
    EXPECT_EQ(text_of(InteriorLayout{{{true, false}, {}}, 1, 0}), R"({"walls":[[true,false],[]],"door_x":1,"door_y":0})");
    EXPECT_EQ(text_of(PortalLink{true}), R"({"is_open":true})");
    // An absent outgoing offer is written as null, not left out.
    EXPECT_EQ(text_of(PendingPortalOffers{{{"p1", "bob"}}, std::nullopt}),
              R"({"incoming":[{"portal_id":"p1","player_id":"bob"}],"outgoing":null})");
    EXPECT_EQ(text_of(PendingPortalOffers{{}, PortalOfferRef{"p2", "cy"}}),
              R"({"incoming":[],"outgoing":{"portal_id":"p2","player_id":"cy"}})");
    EXPECT_EQ(text_of(Reserved{"e-1"}), R"({"by":"e-1"})");
}

TEST(PlacementForms, ReadBackWhatWasWritten) {
    // Both ends of the 32-bit signed range. The lowest is spelled as a subtraction because
    // 2147483648 alone does not fit an int. The area name has a non-ASCII letter plus a newline
    // and quotes, which JSON must escape.
    forms_test::expect_round_trip(Position{-2147483647 - 1, 2147483647, "\u00e9\n\"x\""});
    // The highest 32-bit unsigned value, which would come back as -1 or be refused if it passed
    // through a signed 32-bit integer.
    forms_test::expect_round_trip(Render{4294967295u, 0, 1, 2, 3});
    forms_test::expect_round_trip(Tile{TileKind::Water});
    forms_test::expect_round_trip(Teleporter{"", 0, 0, ""});
    forms_test::expect_round_trip(Designated{DesignationKind::Haul, ""});
    forms_test::expect_round_trip(Zone{ZoneType::Stockpile, 0, 0, true});
    forms_test::expect_round_trip(InteriorLayout{{{true}, {false, false, true}}, 9, 0});
    // The same offer twice must come back twice: the list is not reduced to distinct entries.
    forms_test::expect_round_trip(PendingPortalOffers{{{"a", "b"}, {"a", "b"}}, PortalOfferRef{"c", "d"}});
    forms_test::expect_round_trip(PendingPortalOffers{});
    forms_test::expect_round_trip(EntityType{"x"});
}

TEST(PlacementForms, TakeWhatTheyLetBeMissing) {
    EXPECT_EQ(read_ok<Zone>(R"({"zone_type":"Harvest","width":3,"height":2})"), (Zone{ZoneType::Harvest, 3, 2, false}));
    // In an array only the trailing replant_trees may be left off, so three elements are enough
    // and it becomes false.
    EXPECT_EQ(read_ok<Zone>(R"(["Haul",1,2])"), (Zone{ZoneType::Haul, 1, 2, false}));
    EXPECT_EQ(read_ok<Zone>(R"(["Forestry",1,2,true])"), (Zone{ZoneType::Forestry, 1, 2, true}));
    // player_id is accepted as another key for owner_id. The next check shows that it is not kept:
    // writing the value again gives owner_id.
    EXPECT_EQ(read_ok<Designated>(R"({"kind":"Chop","player_id":"ann"})"), (Designated{DesignationKind::Chop, "ann"}));
    EXPECT_EQ(text_of(read_ok<Designated>(R"({"player_id":"ann","kind":"Chop"})")), R"({"kind":"Chop","owner_id":"ann"})");
    EXPECT_EQ(read_ok<PendingPortalOffers>(R"({"incoming":[]})"), PendingPortalOffers{});
    // Object and array forms may be mixed at each level. Here an offer is an array inside an
    // object, portal_id first; in the next check the outer value is the array and the offer an
    // object with its keys swapped.
    EXPECT_EQ(read_ok<PendingPortalOffers>(R"({"incoming":[["p","q"]],"outgoing":null})"),
              (PendingPortalOffers{{{"p", "q"}}, std::nullopt}));
    EXPECT_EQ(read_ok<PendingPortalOffers>(R"([[],{"player_id":"q","portal_id":"p"}])"),
              (PendingPortalOffers{{}, PortalOfferRef{"p", "q"}}));
    // Extra keys are read over; nothing is compared with anything else.
    EXPECT_EQ(read_ok<Position>(R"({"x":-1,"z":[{"a":1}],"y":-2,"area":""})"), (Position{-1, -2, ""}));
    // The door at 40,40 lies far outside walls of two short rows, and the rows differ in length,
    // yet both are taken as they stand.
    EXPECT_EQ(read_ok<InteriorLayout>(R"({"walls":[[true,false],[true]],"door_x":40,"door_y":40})"),
              (InteriorLayout{{{true, false}, {true}}, 40, 40}));
    EXPECT_EQ(read_ok<Size>(R"([0,0])"), (Size{0, 0}));
    // A kind may also be given as an object with the variant name as its single key and null as
    // its value.
    EXPECT_EQ(read_ok<Tile>(R"({"kind":{"Water":null}})"), Tile{TileKind::Water});
    // Null in place of a component: the entity has none.
    EXPECT_FALSE(read_ok<std::optional<Position>>("null").has_value());
    EXPECT_FALSE(read_ok<std::optional<EntityType>>("null").has_value());
}

// Leniency has limits shown here: variant names are case-sensitive, numbers are not wrapped or
// rounded into range, and a field that may be missing from an object is not always optional in an
// array. PendingPortalOffers reads {"incoming":[]} but refuses [[]] for its length.
TEST(PlacementForms, RefuseMalformedValues) {
    // Columns count from 1. A bad value or repeated key is reported at its first character: in
    // {"area":"a","x":1,"x":2} the second "x" opens at column 19. A missing field or short array
    // is only known at the closing bracket, so {"x":1} gives column 7, and for a nested offer it
    // is the inner brace, column 43. A repeat is named by the field, not the key: owner_id
    // followed by player_id, or player_id twice, is a duplicate of `owner_id`.
    forms_test::expect_outcomes({
        {outcome<Position>, R"({"x":1})", "missing field `y` at line 1 column 7"},
        {outcome<Position>, R"({"area":"a","x":1,"x":2})", "duplicate field `x` at line 1 column 19"},
        {outcome<Position>, R"([1,2])", "invalid length 2, expected struct Position with 3 elements at line 1 column 5"},
        {outcome<Position>, R"([1,2,"a",3])", "trailing characters at line 1 column 10"},
        {outcome<Position>, R"({"x":1.5,"y":0,"area":""})", "invalid type: floating point `1.5`, expected i32 at line 1 column 6"},
        {outcome<Render>, R"([0,0,0,0,-1])", "invalid value: integer `-1`, expected u32 at line 1 column 10"},
        {outcome<Render>, R"([0,0,0,0])", "invalid length 4, expected struct Render with 5 elements at line 1 column 9"},
        {outcome<Size>, R"({"width":-1,"height":1})", "invalid value: integer `-1`, expected u32 at line 1 column 10"},
        {outcome<Zone>, R"({"zone_type":"Haul","width":1,"height":-2})",
         "invalid value: integer `-2`, expected u32 at line 1 column 40"},
        {outcome<Zone>, R"(["Haul",1])", "invalid length 2, expected struct Zone with 4 elements at line 1 column 10"},
        {outcome<Zone>, R"({"zone_type":"Farm","width":1,"height":1})",
         "unknown variant `Farm`, expected one of `Harvest`, `Haul`, `Stockpile`, `Forestry` at line 1 column 14"},
        {outcome<Zone>, R"({"zone_type":"Haul","width":1,"height":1,"replant_trees":1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 58"},
        {outcome<MovementCost>, R"({"cost":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
        {outcome<InteriorLayout>, R"({"walls":[],"door_x":-1,"door_y":0})",
         "invalid value: integer `-1`, expected u32 at line 1 column 22"},
        {outcome<InteriorLayout>, R"({"walls":[[1]],"door_x":0,"door_y":0})",
         "invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {outcome<Tile>, R"({"kind":"water"})",
         "unknown variant `water`, expected one of `Water`, `Grass`, `Sand`, `Stone`, `DirtPath` at line 1 column 9"},
        {outcome<Tile>, R"({"kind":5})", "expected value at line 1 column 9"},
        {outcome<Tile>, R"({"kind":{"Water":null,"Sand":null}})", "expected value at line 1 column 22"},
        {outcome<Designated>, R"({"kind":"chop","owner_id":"a"})",
         "unknown variant `chop`, expected one of `Harvest`, `Haul`, `Chop`, `Mine` at line 1 column 9"},
        {outcome<Designated>, R"({"kind":"Chop","owner_id":"a","player_id":"a"})",
         "duplicate field `owner_id` at line 1 column 31"},
        {outcome<Designated>, R"({"kind":"Chop","player_id":"a","player_id":"a"})",
         "duplicate field `owner_id` at line 1 column 32"},
        {outcome<Designated>, R"({"kind":"Chop"})", "missing field `owner_id` at line 1 column 15"},
        {outcome<PendingPortalOffers>, R"({"outgoing":null})", "missing field `incoming` at line 1 column 17"},
        {outcome<PendingPortalOffers>, R"([[]])",
         "invalid length 1, expected struct PendingPortalOffers with 2 elements at line 1 column 4"},
        {outcome<PendingPortalOffers>, R"({"incoming":[null]})",
         "invalid type: null, expected struct PortalOfferRef at line 1 column 14"},
        {outcome<PendingPortalOffers>, R"({"incoming":null})", "invalid type: null, expected a sequence at line 1 column 13"},
        {outcome<PendingPortalOffers>, R"({"incoming":[],"outgoing":{"portal_id":"p"}})",
         "missing field `player_id` at line 1 column 43"},
        {outcome<PortalLink>, R"({"is_open":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 12"},
        {outcome<Owner>, R"({"id":null})", "invalid type: null, expected a string at line 1 column 7"},
        {outcome<EntityType>, R"({"id":"x"})", "invalid type: map, expected a string at line 1 column 1"},
        {outcome<Teleporter>, R"({"to_area":"a","to_x":0,"to_y":0})", "missing field `label` at line 1 column 33"},
    });
}

}  // namespace

// The document: its top-level record, maps and portal edges, the errors of the whole text, and a whole
// world written, read back and written again.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/place.hpp"
#include "world/persistence/forms_fixture.hpp"
#include "world/cartographer.hpp"
#include "world/persistence/snapshot.hpp"

namespace {

using forms_test::Case;
using forms_test::outcome;
using forms_test::read_ok;
using forms_test::text_of;
using world::persistence::WorldSnapshot;

// Gives the error text of a whole document, or "" when it reads, the same convention as
// outcome<T>. It calls read_document and not the reader of a single form, so the cases below go
// through the entry point for complete saves.
std::string document_error(const std::string& text) {
    auto read = world::persistence::read_document(text);
    // The error is asked for only after ok() has said no.
    return read.ok() ? "" : read.error();
}

// Only the tick is set, so the rest of the line shows what an untouched snapshot gives: version 1
// and three empty lists.
TEST(SaveDocument, AnEmptyWorldIsOneCompactLine) {
    WorldSnapshot snapshot;
    snapshot.current_tick = 1234;
    // Empty lists are written, not left out, because the reader requires the keys maps, portals
    // and entities. There is no space or line break, not even at the end.
    EXPECT_EQ(world::persistence::write_document(snapshot),
              R"({"version":1,"current_tick":1234,"maps":[],"portals":[],"entities":[]})");
}

TEST(SaveDocument, ReadsTheTopLevelRecordInEitherForm) {
    // By position the record is version, current_tick, maps, portals, entities. Changing the order
    // of the fields would break this form while leaving the object form readable.
    const WorldSnapshot plain = read_ok<WorldSnapshot>("[1, 0, [], [], []]");
    EXPECT_EQ(plain.version, 1u);
    EXPECT_EQ(plain.current_tick, 0u);
    EXPECT_TRUE(plain.maps.empty() && plain.portals.empty() && plain.entities.empty());
    // Keys in any order, extra keys holding any JSON, white space anywhere.
    const WorldSnapshot shuffled = read_ok<WorldSnapshot>(
        " {\"entities\" : [ ], \"extra\": {\"a\": [1, {\"b\": null}]},\n\t\"portals\":[],\r\n\"maps\":[],"
        "\"current_tick\":77,\"version\":1,\"more\":\"x\"}\n");
    // The tick is the one value here that differs from its default of 0, so finding 77 shows that
    // the field was matched by its key and not by its place.
    EXPECT_EQ(shuffled.current_tick, 77u);
    // The tick is the one field that may be missing, and it then counts as 0. The other four each
    // have a "missing field" case in the next test.
    EXPECT_EQ(read_ok<WorldSnapshot>(R"({"version":1,"maps":[],"portals":[],"entities":[]})").current_tick, 0u);
    EXPECT_EQ(read_ok<WorldSnapshot>(R"({"\u0076ersion":1,"maps":[],"portals":[],"entities":[]})").version, 1u);
    // The reader takes any version; the loader decides what it supports.
    EXPECT_EQ(read_ok<WorldSnapshot>(R"({"version":2,"maps":[],"portals":[],"entities":[]})").version, 2u);
    // -0 is the whole number 0.
    const WorldSnapshot zero = read_ok<WorldSnapshot>(R"({"version":-0,"current_tick":-0,"maps":[],"portals":[],"entities":[]})");
    // The sign alone does not make a number negative for an unsigned field, whereas the -1 of the
    // next test is refused.
    EXPECT_EQ(zero.version, 0u);
    EXPECT_EQ(zero.current_tick, 0u);
}

// Each text is paired with its complete error, position included, so a change in wording or in
// counting columns shows up here.
TEST(SaveDocument, RefusesWhatIsNoSaveDocument) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {" \n ", "EOF while parsing a value at line 2 column 2"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[1]", "invalid length 2, expected struct WorldSnapshot with 5 elements at line 1 column 3"},
        {"[1,0,[],[],[],6]", "trailing characters at line 1 column 15"},
        {"[1,0,[],[],[]] [1,0,[],[],[]]", "trailing characters at line 1 column 16"},
        {R"({"version":1,"maps":[],"portals":[],"entities":[]} x)", "trailing characters at line 1 column 52"},
        {R"({"version":1,"version":1,"maps":[],"portals":[],"entities":[]})", "duplicate field `version` at line 1 column 14"},
        {R"({"maps":[],"portals":[],"entities":[]})", "missing field `version` at line 1 column 38"},
        {R"({"portals":[],"entities":[]})", "missing field `version` at line 1 column 28"},
        {R"({"version":1,"portals":[],"entities":[]})", "missing field `maps` at line 1 column 40"},
        {R"({"version":1,"maps":[],"entities":[]})", "missing field `portals` at line 1 column 37"},
        {R"({"version":1,"maps":[],"portals":[]})", "missing field `entities` at line 1 column 36"},
        {R"({"version":1.0,"maps":[],"portals":[],"entities":[]})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 12"},
        {R"({"version":-1,"maps":[],"portals":[],"entities":[]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {R"({"version":"1","maps":[],"portals":[],"entities":[]})",
         "invalid type: string \"1\", expected u32 at line 1 column 12"},
        {R"({"version":1,"current_tick":-5,"maps":[],"portals":[],"entities":[]})",
         "invalid value: integer `-5`, expected u64 at line 1 column 29"},
        {R"({"version":1,"maps":{},"portals":[],"entities":[]})",
         "invalid type: map, expected a sequence at line 1 column 21"},
        {R"({"version":1,"maps":[],"portals":[],"entities":[5]})",
         "invalid type: integer `5`, expected struct SavedEntity at line 1 column 49"},
        {R"({"version":18446744073709551616,"maps":[],"portals":[],"entities":[]})",
         "invalid value: integer `18446744073709551616`, expected u32 at line 1 column 12"},
        {R"({"version":1,"current_tick":123456789012345678901234567890,"maps":[],"portals":[],"entities":[]})",
         "invalid value: integer `123456789012345678901234567890`, expected u64 at line 1 column 29"},
        {R"({"version":1,"maps":[{"id":"\ud800x","grid":[],"width":1,"height":1,"display_name":""}],"portals":[],"entities":[]})",
         "lone leading surrogate in hex escape at line 1 column 35"},
        {R"({"version":1,"maps":[{"id":"\u12","grid":[],"width":1,"height":1,"display_name":""}],"portals":[],"entities":[]})",
         "unexpected end of hex escape at line 1 column 33"},
        {R"({"version":1,)", "EOF while parsing an object at line 1 column 14"},
        {R"({"version":1,"maps":[],"portals":[],"entities":[{"id":"a"},)", "EOF while parsing a list at line 1 column 60"},
        {"\"x\"", "invalid type: string \"x\", expected struct WorldSnapshot at line 1 column 1"},
        {"null", "invalid type: null, expected struct WorldSnapshot at line 1 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"{\"version\":1,\n\"maps\":[\n{\"id\":\"m\",\"grid\":[[\"water\"]]}]}",
         "unknown variant `water`, expected one of `Water`, `Grass`, `Sand`, `Stone`, `DirtPath` at line 3 column 20"},
    };
    // The text is added to the failure message because several cases share nearly the same error,
    // which alone would not tell which one failed.
    for (const auto& [text, error] : cases) EXPECT_EQ(document_error(text), error) << text;
}

// One map is written and read in full, then the looser forms and the refusals follow.
TEST(SaveDocument, MapsAreReadAsWritten) {
    Carte map;
    map.id = "map_ann";
    // Two rows of three tiles, in agreement with the width and height below. Between them the rows
    // use all five kinds of tile, so each name is checked in both directions.
    map.grid = {{TileKind::Water, TileKind::Grass, TileKind::Sand}, {TileKind::Stone, TileKind::DirtPath, TileKind::Grass}};
    map.width = 3;
    map.height = 2;
    // The quotes inside the name make the writer escape them, and the reader has to undo it for
    // the maps to be equal again.
    map.display_name = "Ann's \"isle\"";
    map.owner_id = "ann";
    const std::string text = text_of(map);
    EXPECT_EQ(text, R"({"id":"map_ann","grid":[["Water","Grass","Sand"],["Stone","DirtPath","Grass"]],"width":3,)"
                    R"("height":2,"display_name":"Ann's \"isle\"","owner_id":"ann"})");
    // Compares the whole map, so a field that was written but not read back would fail here.
    EXPECT_EQ(read_ok<Carte>(text), map);
    // With the owner gone, the key must stay in the text with the value null.
    map.owner_id.reset();
    // The ending "owner_id":null} is 16 characters long, hence the 16. Looking at the tail alone
    // avoids repeating the whole text.
    EXPECT_EQ(text_of(map).substr(text_of(map).size() - 16), R"("owner_id":null})");

    // No owner: the key missing or null. The grid is taken as it stands, whatever the sizes say.
    const Carte ragged = read_ok<Carte>(
        R"({"id":"m","grid":[["Water"],[],[{"Grass":null},"Sand"]],"width":7,"height":1,"display_name":""})");
    EXPECT_FALSE(ragged.owner_id.has_value());
    // ASSERT stops the test here if the count is wrong, since the next lines index rows 1 and 2
    // and would reach outside a shorter grid.
    ASSERT_EQ(ragged.grid.size(), 3u);
    // An empty row keeps its place. Dropping it would shift the rows below it up by one.
    EXPECT_TRUE(ragged.grid[1].empty());
    // The first tile was given as {"Grass":null}, and both spellings may stand side by side in one
    // row.
    EXPECT_EQ(ragged.grid[2], (std::vector<TileKind>{TileKind::Grass, TileKind::Sand}));
    // In the array form the owner must be given, if only as null. The same array without its sixth
    // element is the first refusal below.
    EXPECT_FALSE(read_ok<Carte>(R"(["m",[],1,1,"",null])").owner_id.has_value());

    // The object form may leave out owner_id, but the array of five is refused with length 5. An
    // owner that is present must be a string or null, so 5 fails. A tile given as an object must
    // carry null, and a bare number is no tile at all, which gives "expected value" without naming
    // a type.
    forms_test::expect_outcomes({
        {outcome<Carte>, R"(["m",[],1,1,""])", "invalid length 5, expected struct Carte with 6 elements at line 1 column 15"},
        {outcome<Carte>, R"({"id":"m","grid":[],"width":1,"height":1})", "missing field `display_name` at line 1 column 41"},
        {outcome<Carte>, R"({"id":"m","grid":[["water"]],"width":1,"height":1,"display_name":""})",
         "unknown variant `water`, expected one of `Water`, `Grass`, `Sand`, `Stone`, `DirtPath` at line 1 column 20"},
        {outcome<Carte>, R"({"id":"m","grid":[[{"Water":1}]],"width":1,"height":1,"display_name":""})",
         "invalid type: integer `1`, expected unit at line 1 column 29"},
        {outcome<Carte>, R"({"id":"m","grid":[[5]],"width":1,"height":1,"display_name":""})",
         "expected value at line 1 column 20"},
        {outcome<Carte>, R"({"id":"m","grid":[],"width":-1,"height":1,"display_name":""})",
         "invalid value: integer `-1`, expected u32 at line 1 column 29"},
        {outcome<Carte>, R"({"id":"m","grid":[],"width":1,"height":1,"display_name":"","owner_id":5})",
         "invalid type: integer `5`, expected a string at line 1 column 71"},
        {outcome<Carte>, "5", "invalid type: integer `5`, expected struct Carte at line 1 column 1"},
    });
}

// An edge joins a tile in one area to a tile in another, and all four fields are required in both
// forms.
TEST(SaveDocument, PortalEdgesHoldTwoTiles) {
    // Each position has one negative coordinate, at a different place, so a lost sign or a swapped
    // pair would show.
    const PortalEdge edge{"map_a", {-1, 2}, "map_b", {3, -4}};
    const std::string text = text_of(edge);
    EXPECT_EQ(text, R"({"area_a":"map_a","pos_a":[-1,2],"area_b":"map_b","pos_b":[3,-4]})");
    EXPECT_EQ(read_ok<PortalEdge>(text), edge);
    // The positions are arrays inside the outer array, so the record has four elements and not
    // six.
    EXPECT_EQ(read_ok<PortalEdge>(R"(["map_a",[-1,2],"map_b",[3,-4]])"), edge);
    // The wording tells which level failed. A position of the wrong length is "a tuple of size 2",
    // while a short outer array names struct PortalEdge with 4 elements. A third coordinate is
    // reported where it stands, and a position that is too short at its closing bracket: [1]
    // starts at column 23 and fails at column 25.
    forms_test::expect_outcomes({
        {outcome<PortalEdge>, R"({"area_a":"a","pos_a":[1,2,3],"area_b":"b","pos_b":[0,0]})",
         "trailing characters at line 1 column 28"},
        {outcome<PortalEdge>, R"({"area_a":"a","pos_a":[1],"area_b":"b","pos_b":[0,0]})",
         "invalid length 1, expected a tuple of size 2 at line 1 column 25"},
        {outcome<PortalEdge>, R"({"area_a":"a","pos_a":{},"area_b":"b","pos_b":[0,0]})",
         "invalid type: map, expected a tuple of size 2 at line 1 column 23"},
        {outcome<PortalEdge>, R"({"area_a":"a","pos_a":[0,0],"area_b":"b"})", "missing field `pos_b` at line 1 column 41"},
        {outcome<PortalEdge>, R"(["a",[0,0],"b"])", "invalid length 3, expected struct PortalEdge with 4 elements at line 1 column 15"},
        {outcome<PortalEdge>, "[]", "invalid length 0, expected struct PortalEdge with 4 elements at line 1 column 2"},
        {outcome<PortalEdge>, "true", "invalid type: boolean `true`, expected struct PortalEdge at line 1 column 1"},
    });
}

}  // namespace

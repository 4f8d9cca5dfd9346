// Save forms of the colonist components.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/pawn.hpp"
#include "world/persistence/forms_fixture.hpp"

namespace {

using forms_test::outcome;
using forms_test::read_ok;
using forms_test::text_of;

// These shapes are checked apart from the other tests because expect_namings sends every row's
// reader the same three texts: 5, "x" and []. The second column is what must follow "expected" for
// the first two, and the third is what must follow it for the empty array.
TEST(ColonistForms, NameThemselvesInErrors) {
    // The element count takes in fields that may be left out: Pawn says 2 although a text without
    // activity reads. A new field therefore changes the number here. Sleeping and
    // CombatDisposition have no row because they answer differently: [] gives Sleeping an error of
    // type, not of length, and a number gives CombatDisposition a bare "expected value".
    forms_test::expect_namings({
        {outcome<Name>, "struct Name", "struct Name with 3 elements"},
        {outcome<Pawn>, "struct Pawn", "struct Pawn with 2 elements"},
        {outcome<Hunger>, "struct Hunger", "struct Hunger with 2 elements"},
        {outcome<Tiredness>, "struct Tiredness", "struct Tiredness with 2 elements"},
        {outcome<Mood>, "struct Mood", "struct Mood with 1 element"},
        {outcome<Vitality>, "struct Vitality", "struct Vitality with 2 elements"},
        {outcome<Inventory>, "struct Inventory", "struct Inventory with 2 elements"},
        {outcome<WorkPreferences>, "struct WorkPreferences", "struct WorkPreferences with 1 element"},
        {outcome<Skills>, "struct Skills", "struct Skills with 1 element"},
        {outcome<MovePath>, "struct MovePath", "struct MovePath with 3 elements"},
        {outcome<AreaStep>, "struct AreaStep", "struct AreaStep with 2 elements"},
        {outcome<Eyes>, "struct Eyes", "struct Eyes with 1 element"},
    });
}

// The texts are compared character by character, so key order, spacing and the spelling of numbers
// are all part of the save form.
TEST(ColonistForms, AreWrittenWholeInFieldOrder) {
    EXPECT_EQ(text_of(Name{"Ash Beaucart", "Ash", "Beaucart"}), R"({"full":"Ash Beaucart","first":"Ash","last":"Beaucart"})");
    // A double that is a whole number keeps its ".0", and an empty activity is still written
    // although the reader could do without it.
    EXPECT_EQ(text_of(Pawn{100.0, ""}), R"({"energy":100.0,"activity":""})");
    EXPECT_EQ(text_of(Hunger{0.5, 100.0}), R"({"current":0.5,"max":100.0})");
    // Large values go over to an exponent with a plus sign, and negative zero keeps its sign.
    EXPECT_EQ(text_of(Tiredness{1e16, -0.0}), R"({"current":1e+16,"max":-0.0})");
    // This value and the 1e-6 of the next line stand on either side of the switch to exponents for
    // small numbers: 0.00001 is spelled out, 0.000001 is not.
    EXPECT_EQ(text_of(Mood{0.00001}), R"({"current":0.00001})");
    EXPECT_EQ(text_of(Vitality{0.000001, 50.0}), R"({"current":1e-6,"max":50.0})");
    // Sleeping has no fields to write, so its whole form is null, the same text an empty optional
    // reads from.
    EXPECT_EQ(text_of(Sleeping{}), "null");
    EXPECT_EQ(text_of(Inventory{{"e-1", "e-2"}, 4}), R"({"items":["e-1","e-2"],"capacity":4})");
    // The nine preferences come out in alphabetical order, each at 3. A new default preference or
    // another default value changes this text.
    EXPECT_EQ(text_of(WorkPreferences::make_default()),
              R"({"preferences":{"Attack":3,"Chop":3,"Construction":3,"Craft":3,"Flee":3,"Growing":3,"Harvest":3,)"
              R"("Haul":3,"Mine":3}})");
    EXPECT_EQ(text_of(Skills{}), R"({"xp":{}})");
    // A step is an array of two numbers, not an object with keys, and an area without steps still
    // writes its empty list.
    EXPECT_EQ(text_of(MovePath{{AreaStep{"map_a", {{1, -2}, {3, 4}}}, AreaStep{"map_b", {}}}, 1, 0}),
              R"({"segments":[{"area":"map_a","steps":[[1,-2],[3,4]]},{"area":"map_b","steps":[]}],"seg_idx":1,"step_idx":0})");
    EXPECT_EQ(text_of(CombatDisposition::Timid), R"("Timid")");
    EXPECT_EQ(text_of(Eyes{10}), R"({"radius_tiles":10})");
}

// expect_round_trip writes the value, reads the text and compares with ==, so the values are
// picked where a lossy writer or a narrow reader would show.
TEST(ColonistForms, ReadBackWhatWasWritten) {
    forms_test::expect_round_trip(Name{"", "a", "b"});
    // The number has 17 significant digits, as many as a double may need to come back exactly.
    forms_test::expect_round_trip(Pawn{-12.345678901234567, "Sleeping"});
    // The sum is 0.30000000000000004 as a double. Written as 0.3 it would read back as a different
    // value.
    forms_test::expect_round_trip(Hunger{0.1 + 0.2, 1e300});
    // This is the smallest positive double, so rounding it down anywhere on the way would give
    // zero.
    forms_test::expect_round_trip(Mood{5e-324});
    // The list must keep the repeated "a" and the empty string, and the capacity is the largest
    // 32-bit unsigned number.
    forms_test::expect_round_trip(Inventory{{"a", "a", ""}, 4294967295u});
    forms_test::expect_round_trip(Skills{{{"Chop", 0}, {"Mine", 4294967295u}}});
    // 4294967296 is one more than 32 bits hold and would become 0 if cut to them. The second index
    // is the largest 64-bit value, which a double cannot hold exactly, so neither may pass through
    // a smaller type or a double.
    forms_test::expect_round_trip(MovePath{{AreaStep{"a", {{-5, 7}}}}, 4294967296ull, 18446744073709551615ull});
    forms_test::expect_round_trip(CombatDisposition::Brave);
    forms_test::expect_round_trip(Eyes{0});
}

// Besides missing fields, this covers the looser spellings the readers accept: arrays in place of
// objects, unknown keys, repeated map keys and null.
TEST(ColonistForms, TakeWhatTheyLetBeMissing) {
    EXPECT_EQ(read_ok<Pawn>(R"({"energy":5})"), (Pawn{5.0, ""}));
    // In the array form the fields go by position, and a default fills the end that is left off.
    EXPECT_EQ(read_ok<Pawn>(R"([5])"), (Pawn{5.0, ""}));
    EXPECT_EQ(read_ok<Hunger>(R"({"max":2,"current":1})"), (Hunger{1.0, 2.0}));
    // Whole numbers and exponents both read as doubles. A negative max is taken too, so the reader
    // does not check that the values make sense together.
    EXPECT_EQ(read_ok<Hunger>(R"({"current":80,"max":-3e2})"), (Hunger{80.0, -300.0}));
    EXPECT_EQ(read_ok<Mood>(R"({"other":[{"a":[1,{}]}],"current":1})"), Mood{1.0});
    // In a map the later of two equal keys wins, giving 2. A repeated field of a record is an
    // error instead, as the Vitality row of the next test shows.
    EXPECT_EQ(read_ok<Skills>(R"({"xp":{"Chop":1,"Chop":2}})"), (Skills{{{"Chop", 2}}}));
    EXPECT_EQ(read_ok<Skills>(R"({"xp":{}})"), Skills{});
    EXPECT_EQ(read_ok<Name>(R"(["Not joined","a","b"])"), (Name{"Not joined", "a", "b"}));
    // Index 7 into an empty list of segments still reads, so a path that was read without error
    // may have indices outside its lists.
    EXPECT_EQ(read_ok<MovePath>(R"({"segments":[],"seg_idx":7,"step_idx":9})"), (MovePath{{}, 7, 9}));
    // A variant without data may also be written as an object with one key whose value is null.
    EXPECT_EQ(read_ok<CombatDisposition>(R"({"Timid":null})"), CombatDisposition::Timid);
    // When a read fails, read_ok returns T{}, which is also an empty optional. Its own check of
    // ok() is what tells an accepted null from an error here.
    EXPECT_FALSE(read_ok<std::optional<CombatDisposition>>("null").has_value());
    EXPECT_FALSE(read_ok<std::optional<Hunger>>("null").has_value());
    // Null is also how a Sleeping is written, and the empty optional wins. A null alone therefore
    // cannot say that the component is present.
    EXPECT_TRUE(read_ok<std::optional<Sleeping>>("null") == std::nullopt);
}

TEST(ColonistForms, RefuseMalformedValues) {
    // Columns count from 1, and the place depends on the kind of error. A wrong value is reported
    // where it starts, a missing field at the closing brace, a short array at its closing bracket,
    // and a repeated field at its second key. In [1,2,3] for Hunger the surplus 3 stands at column
    // 6. Numbers are not converted to fit: 4.0 is no u32 although it is whole, and 2147483648 is
    // one too many for an i32. Variant names must match exactly, in case and in spaces.
    forms_test::expect_outcomes({
        {outcome<Pawn>, R"({"activity":"x"})", "missing field `energy` at line 1 column 16"},
        {outcome<Pawn>, R"({"energy":"5"})", "invalid type: string \"5\", expected f64 at line 1 column 11"},
        {outcome<Hunger>, R"({"max":1})", "missing field `current` at line 1 column 9"},
        {outcome<Hunger>, R"([1])", "invalid length 1, expected struct Hunger with 2 elements at line 1 column 3"},
        {outcome<Hunger>, R"([1,2,3])", "trailing characters at line 1 column 6"},
        {outcome<Vitality>, R"({"current":1,"current":1,"max":2})", "duplicate field `current` at line 1 column 14"},
        {outcome<Name>, R"({"full":"a","first":null,"last":""})", "invalid type: null, expected a string at line 1 column 21"},
        {outcome<Inventory>, R"({"items":[],"capacity":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
        {outcome<Inventory>, R"({"items":[],"capacity":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 24"},
        {outcome<Inventory>, R"({"items":[],"capacity":4.0})",
         "invalid type: floating point `4.0`, expected u32 at line 1 column 24"},
        {outcome<Inventory>, R"({"items":"a","capacity":1})", "invalid type: string \"a\", expected a sequence at line 1 column 10"},
        {outcome<Inventory>, R"({"items":[1],"capacity":1})", "invalid type: integer `1`, expected a string at line 1 column 11"},
        {outcome<Skills>, R"({"xp":[]})", "invalid type: sequence, expected a map at line 1 column 7"},
        {outcome<Skills>, R"({"xp":{"a":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {outcome<WorkPreferences>, R"({"preferences":{"a":1.5}})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 21"},
        {outcome<MovePath>, R"({"segments":[null],"seg_idx":0,"step_idx":0})",
         "invalid type: null, expected struct AreaStep at line 1 column 14"},
        {outcome<MovePath>, R"({"segments":[],"seg_idx":-1,"step_idx":0})",
         "invalid value: integer `-1`, expected u64 at line 1 column 26"},
        {outcome<AreaStep>, R"({"area":"a","steps":[[1]]})", "invalid length 1, expected a tuple of size 2 at line 1 column 24"},
        {outcome<AreaStep>, R"({"area":"a","steps":[[]]})", "invalid length 0, expected a tuple of size 2 at line 1 column 23"},
        {outcome<AreaStep>, R"({"area":"a","steps":[[1,2,3]]})", "trailing characters at line 1 column 27"},
        {outcome<AreaStep>, R"({"area":"a","steps":[5]})", "invalid type: integer `5`, expected a tuple of size 2 at line 1 column 22"},
        {outcome<AreaStep>, R"({"area":"a","steps":[[1,2147483648]]})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 25"},
        {outcome<Eyes>, R"({"radius_tiles":true})", "invalid type: boolean `true`, expected u32 at line 1 column 17"},
        {outcome<Sleeping>, "true", "invalid type: boolean `true`, expected unit struct Sleeping at line 1 column 1"},
        {outcome<Sleeping>, "[]", "invalid type: sequence, expected unit struct Sleeping at line 1 column 1"},
        {outcome<CombatDisposition>, R"("timid")", "unknown variant `timid`, expected `Brave` or `Timid` at line 1 column 1"},
        {outcome<CombatDisposition>, R"("Timid ")", "unknown variant `Timid `, expected `Brave` or `Timid` at line 1 column 1"},
        {outcome<CombatDisposition>, "1", "expected value at line 1 column 1"},
        {outcome<CombatDisposition>, R"({"Timid":0})", "invalid type: integer `0`, expected unit at line 1 column 10"},
        {outcome<CombatDisposition>, R"({"Timid":null,"Brave":null})", "expected value at line 1 column 14"},
    });
}

}  // namespace

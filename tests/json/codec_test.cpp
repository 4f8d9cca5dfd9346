// Typed forms over the descriptions: records in both forms, optional and defaulted fields, aliases,
// enums and variants by name, tuples, maps and lists, and write -> read round trips.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "json/json_records.hpp"

namespace {

using jt::Schema;

// Gives the error text of a failed read. A read that succeeds gives a fixed phrase that matches no
// expected error, so a text wrongly accepted shows up as an ordinary mismatch, and error() is not
// asked of a good result.
template <class T>
std::string error_of(const std::string& text) {
    auto result = json::from_text<Schema, T>(text);
    if (result.ok()) return "(read without error)";
    return result.error();
}

// A failed read is recorded but does not stop the test: the caller gets T{} and its comparison
// still runs. The recorded failure matters where the expected value is itself T{}, as for the map
// read from `{}`, because that comparison would pass either way. T must be default constructible.
template <class T>
T read_ok(const std::string& text) {
    auto result = json::from_text<Schema, T>(text);
    EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error());
    return result.ok() ? *result : T{};
}

// Fills the members with values that are easy to get wrong: the largest unsigned numbers,
// characters that need escaping, an empty inner list, and optionals both held and absent. The
// literal text in the write test mirrors these values, so the two have to change together.
jt::Everything sample() {
    jt::Everything e;
    e.flag = true;
    e.u32 = 4294967295u;
    // 2^64 - 1 has no exact double; a path through floating point would turn it into
    // 18446744073709551616.
    e.u64 = 18446744073709551615ull;
    e.i32 = -17;
    e.f64 = 0.1;
    e.text = "t\"x\n";
    e.terrain = jt::Terrain::Sand;
    e.point = jt::Point{-1, 2, "map_a"};
    e.grid = {{jt::Terrain::Water, jt::Terrain::Grass}, {}, {jt::Terrain::Sand}};
    // Given as b, a; std::map orders its keys, so the text has a first.
    e.counts = {{"b", 2}, {"a", 1}};
    e.pos = {-3, 4};
    e.rect = {-1, -2, 3, 4};
    e.step = jt::step::Walk{5, 6, std::nullopt};
    e.plots = {jt::Plot{"p", std::nullopt, 3, true}, jt::Plot{"q", "ann", 0, false}};
    return e;
}

// Field order comes from the list in BOOST_DESCRIBE_STRUCT, so reordering that list changes this
// text. The adjacent raw literals join into one string with nothing between them. Absent optionals
// are written as null here, as `limit` and the first plot's `owner` show.
TEST(JsonCodec, WritesRecordsAsObjectsInFieldOrderWithoutWhiteSpace) {
    EXPECT_EQ(json::to_text<Schema>(sample()),
              R"({"flag":true,"u32":4294967295,"u64":18446744073709551615,"i32":-17,"f64":0.1,"text":"t\"x\n",)"
              R"("terrain":"Sand","point":{"x":-1,"y":2,"area":"map_a"},"grid":[["Water","Grass"],[],["Sand"]],)"
              R"("counts":{"a":1,"b":2},"pos":[-3,4],"rect":[-1,-2,3,4],"step":{"Walk":{"x":5,"ticks":6,"limit":null}},)"
              R"("plots":[{"name":"p","owner":null,"size":3,"fenced":true},{"name":"q","owner":"ann","size":0,"fenced":false}]})");
}

TEST(JsonCodec, ReadsBackWhatItWrote) {
    const jt::Everything e = sample();
    const std::string text = json::to_text<Schema>(e);
    EXPECT_EQ(read_ok<jt::Everything>(text), e);
    // Writing the value that was read must give the same bytes again, which also covers
    // differences that operator== would not see.
    EXPECT_EQ(json::to_text<Schema>(read_ok<jt::Everything>(text)), text);
}

// In the array form elements are matched to fields by position, in the described order, so no keys
// are needed but gaps must be filled with null.
TEST(JsonCodec, ReadsARecordFromAnArrayOfItsFields) {
    EXPECT_EQ(read_ok<jt::Point>(R"([1,-2,"a"])"), (jt::Point{1, -2, "a"}));
    // `fenced` may be left off the end because its bit is set in Plot's `defaulted` mask; `owner`
    // has no such bit and needs its null.
    EXPECT_EQ(read_ok<jt::Plot>(R"(["n",null,1])"), (jt::Plot{"n", std::nullopt, 1, false}));
    EXPECT_EQ(read_ok<jt::Plot>(R"(["n","o",1,true])"), (jt::Plot{"n", "o", 1, true}));
    // An optional field may be missing from an object, not from an array.
    EXPECT_EQ(read_ok<jt::Plot>(R"({"size":1,"name":"n"})"), (jt::Plot{"n", std::nullopt, 1, false}));
    // The length error counts the elements found and is placed at the closing bracket, here the
    // fifth character.
    EXPECT_EQ(error_of<jt::Plot>(R"(["n"])"), "invalid length 1, expected struct Plot with 4 elements at line 1 column 5");
    EXPECT_EQ(error_of<jt::Plot>(R"(["n",1])"), "invalid type: integer `1`, expected a string at line 1 column 6");
    // `name` and `size` are both missing; only the first in field order is named, at the closing
    // brace.
    EXPECT_EQ(error_of<jt::Plot>(R"({"owner":null})"), "missing field `name` at line 1 column 14");
    EXPECT_EQ(error_of<jt::Plot>(R"({"name":"n"})"), "missing field `size` at line 1 column 12");
    // The record is full after `true`. The comma is column 17 and the error points just past it,
    // at the surplus element.
    EXPECT_EQ(error_of<jt::Plot>(R"(["n",null,1,true,false])"), "trailing characters at line 1 column 18");
}

TEST(JsonCodec, FieldsWithDefaultsTakeThemAndTheNextFieldMeetsTheSameEnd) {
    // The 1 comes from Order's initial(), not from the member initializer, which is 0.
    EXPECT_EQ(read_ok<jt::Order>(R"({"kind":"k","owner_id":"o"})"), (jt::Order{"k", "o", 1}));
    EXPECT_EQ(read_ok<jt::Order>(R"(["k","o"])"), (jt::Order{"k", "o", 1}));
    // An explicit 0 must win over the initial 1, so a zero is not taken for a missing value.
    EXPECT_EQ(read_ok<jt::Order>(R"(["k","o",0])"), (jt::Order{"k", "o", 0}));
    // `player_id` is an alias for the field at index 1, so it fills owner_id.
    EXPECT_EQ(read_ok<jt::Order>(R"({"kind":"k","player_id":"p","units":7})"), (jt::Order{"k", "p", 7}));
    // The alias and the main key count as the same field. The message uses the main name, while
    // the column is that of the second key.
    EXPECT_EQ(error_of<jt::Order>(R"({"kind":"k","owner_id":"o","player_id":"p"})"),
              "duplicate field `owner_id` at line 1 column 28");
    EXPECT_EQ(error_of<jt::Order>(R"({"player_id":"p","player_id":"p"})"), "duplicate field `owner_id` at line 1 column 18");
    EXPECT_EQ(error_of<jt::Order>(R"({"kind":"k"})"), "missing field `owner_id` at line 1 column 12");
    EXPECT_EQ(error_of<jt::Order>(R"({"owner_id":"k"})"), "missing field `kind` at line 1 column 16");
    // Missing fields are named in field order, whatever the keys' order.
    EXPECT_EQ(error_of<jt::Point>(R"({"area":"a"})"), "missing field `x` at line 1 column 12");
}

// Sparse3 sets omit_absent, so an empty optional leaves no key at all instead of a null. `reading`
// stays empty throughout and appears in neither text.
TEST(JsonCodec, LeavesOutAbsentMembersWhereTheRecordSaysSo) {
    jt::Sparse3 s{"a", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(json::to_text<Schema>(s), R"({"id":"a"})");
    s.point = jt::Point{1, 2, "m"};
    s.blocking = true;
    // A marker has no fields and is written as null; with absent members left out, the key alone
    // tells that it is present.
    s.sleeping = jt::Marker{};
    s.cooldown = 5;
    const std::string text = json::to_text<Schema>(s);
    EXPECT_EQ(text, R"({"id":"a","point":{"x":1,"y":2,"area":"m"},"blocking":true,"sleeping":null,"cooldown":5})");
    EXPECT_EQ(read_ok<jt::Sparse3>(text), s);
}

TEST(JsonCodec, AMarkerIsPresentUnderItsKeyAndAbsentAsANullElement) {
    EXPECT_TRUE(read_ok<jt::Sparse3>(R"({"id":"a","sleeping":null})").sleeping.has_value());
    EXPECT_FALSE(read_ok<jt::Sparse3>(R"({"id":"a"})").sleeping.has_value());
    // An array has no keys to show presence, so null in the marker's place means absent, the
    // opposite of null under the key.
    EXPECT_FALSE(read_ok<jt::Sparse3>(R"(["a",null,null,null,null,null])").sleeping.has_value());
    EXPECT_EQ(error_of<jt::Sparse3>(R"({"id":"a","sleeping":true})"),
              "invalid type: boolean `true`, expected unit struct Marker at line 1 column 22");
    EXPECT_EQ(error_of<jt::Sparse3>(R"(["a",null,null,null,[]])"),
              "invalid type: sequence, expected unit struct Marker at line 1 column 21");
    // Compares an optional with false: an absent member would not be equal, so this also proves
    // that false is kept as a present value.
    EXPECT_EQ(read_ok<jt::Sparse3>(R"({"blocking":false,"id":"a"})").blocking, false);
    // The mask ~1 sets every bit but that of `id`, so a single element is enough.
    EXPECT_EQ(read_ok<jt::Sparse3>(R"(["a"])"), (jt::Sparse3{"a", {}, {}, {}, {}, {}}));
    EXPECT_EQ(error_of<jt::Sparse3>("[]"), "invalid length 0, expected struct Sparse3 with 6 elements at line 1 column 2");
    EXPECT_EQ(error_of<jt::Sparse3>(R"(["a",null,null,null,null,null,null])"), "trailing characters at line 1 column 31");
    // The first null leaves `point` absent yet still marks it as seen; the duplicate check cannot
    // rest on the optional holding a value.
    EXPECT_EQ(error_of<jt::Sparse3>(R"({"point":null,"id":"a","point":null})"),
              "duplicate field `point` at line 1 column 24");
    EXPECT_EQ(error_of<jt::Sparse3>(R"({"point":null})"), "missing field `id` at line 1 column 14");
}

TEST(JsonCodec, ReadsEnumsByNameInBothForms) {
    EXPECT_EQ(read_ok<jt::Terrain>(R"("Grass")"), jt::Terrain::Grass);
    EXPECT_EQ(read_ok<jt::Terrain>(R"( { "Sand" : null } )"), jt::Terrain::Sand);
    // High has the value 9 but is the second enumerator, so this fails if a name's position is
    // taken for its value.
    EXPECT_EQ(read_ok<jt::Sparse>(R"("High")"), jt::Sparse::High);
    EXPECT_EQ(json::to_text<Schema>(jt::Sparse::High), R"("High")");
    // Pairs of input and full error. The object form holds exactly one key with a null, so a comma
    // after the null is already an error. At the end of input the column is one past the last
    // character: `{"Water":null` has 13 characters and fails at column 14.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"("water")", "unknown variant `water`, expected one of `Water`, `Grass`, `Sand` at line 1 column 1"},
        {R"("a\nb")", "unknown variant `a\\nb`, expected one of `Water`, `Grass`, `Sand` at line 1 column 1"},
        {R"({"water":null})", "unknown variant `water`, expected one of `Water`, `Grass`, `Sand` at line 1 column 2"},
        {R"({"Water":0})", "invalid type: integer `0`, expected unit at line 1 column 10"},
        {R"({"Water":null,"x":1})", "expected value at line 1 column 14"},
        {R"({"Water":null "x"})", "expected value at line 1 column 15"},
        {R"({"Water":null)", "EOF while parsing an object at line 1 column 14"},
        {R"({"Water" null})", "expected `:` at line 1 column 10"},
        {R"({"Water":)", "EOF while parsing a value at line 1 column 10"},
        {"{}", "expected value at line 1 column 2"},
        {"{5:null}", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
        {"{", "EOF while parsing a value at line 1 column 2"},
        {"5", "expected value at line 1 column 1"},
        {"null", "expected value at line 1 column 1"},
        {"[\"Water\"]", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 1"},
    };
    // Several inputs share one error text, so the input is added to tell which row failed.
    for (const auto& [text, error] : refused) EXPECT_EQ(error_of<jt::Terrain>(text), error) << text;
    // With two names the message joins them by `or`; with three it lists them after `one of`.
    EXPECT_EQ(error_of<jt::Mood>(R"("brave")"), "unknown variant `brave`, expected `Brave` or `Timid` at line 1 column 1");
}

TEST(JsonCodec, ReadsVariantsByNameWithTheirContent) {
    EXPECT_EQ(read_ok<jt::Step>(R"("Idle")"), jt::Step{jt::step::Idle{}});
    EXPECT_EQ(read_ok<jt::Step>(R"({"Idle":null})"), jt::Step{jt::step::Idle{}});
    // Stuck is marked as a newtype: its single field is the content itself, without an object
    // around it.
    EXPECT_EQ(read_ok<jt::Step>(R"({"Stuck":"why"})"), jt::Step{jt::step::Stuck{"why"}});
    // Keys may come in any order, the unknown `other` is read over with its nested content, and
    // `limit` may be missing because of its `defaulted` bit.
    EXPECT_EQ(read_ok<jt::Step>(R"({"Walk":{"ticks":2,"x":1,"other":[{}]}})"),
              (jt::Step{jt::step::Walk{1, 2, std::nullopt}}));
    EXPECT_EQ(read_ok<jt::Step>(R"({"Walk":[1,2]})"), (jt::Step{jt::step::Walk{1, 2, std::nullopt}}));
    EXPECT_EQ(read_ok<jt::Step>(R"({"Walk":[1,2,3]})"), (jt::Step{jt::step::Walk{1, 2, 3}}));
    EXPECT_EQ(json::to_text<Schema>(jt::Step{jt::step::Idle{}}), R"("Idle")");
    EXPECT_EQ(json::to_text<Schema>(jt::Step{jt::step::Stuck{"r"}}), R"({"Stuck":"r"})");
    EXPECT_EQ(json::to_text<Schema>(jt::Step{jt::step::Walk{1, 2, 3}}), R"({"Walk":{"x":1,"ticks":2,"limit":3}})");
    // A bare string only fits a variant without content. The `Step` in `Step::Walk` comes from the
    // variant_family specialization, and the length error says 3 elements although the last one
    // may be left off.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"("Stuck")", "invalid type: unit variant, expected newtype variant at line 1 column 1"},
        {R"("Walk")", "invalid type: unit variant, expected struct variant at line 1 column 1"},
        {R"("Run")", "unknown variant `Run`, expected one of `Idle`, `Stuck`, `Walk` at line 1 column 1"},
        {R"({"Stuck":null})", "invalid type: null, expected a string at line 1 column 10"},
        {R"({"Walk":5})", "invalid type: integer `5`, expected struct variant Step::Walk at line 1 column 9"},
        {R"({"Walk":[1]})", "invalid length 1, expected struct variant Step::Walk with 3 elements at line 1 column 11"},
        {R"({"Walk":{"x":1}})", "missing field `ticks` at line 1 column 15"},
        {R"({"Walk":[1,2],"Idle":null})", "expected value at line 1 column 14"},
        {R"({"Idle":[]})", "invalid type: sequence, expected unit at line 1 column 9"},
    };
    for (const auto& [text, error] : refused) EXPECT_EQ(error_of<jt::Step>(text), error) << text;
}

TEST(JsonCodec, TuplesHoldExactlyTheirElements) {
    using Pair = std::pair<std::int32_t, std::int32_t>;
    using Rect = std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;
    EXPECT_EQ(read_ok<Pair>("[-5,7]"), (Pair{-5, 7}));
    EXPECT_EQ(read_ok<Rect>("[-3,4,2,2]"), (Rect{-3, 4, 2, 2}));
    EXPECT_EQ(error_of<Pair>("[1]"), "invalid length 1, expected a tuple of size 2 at line 1 column 3");
    EXPECT_EQ(error_of<Pair>("[]"), "invalid length 0, expected a tuple of size 2 at line 1 column 2");
    // A third element is refused as soon as it is reached, at column 6, so surplus elements are
    // not reported as a wrong length.
    EXPECT_EQ(error_of<Pair>("[1,2,3]"), "trailing characters at line 1 column 6");
    EXPECT_EQ(error_of<Pair>(R"("x")"), "invalid type: string \"x\", expected a tuple of size 2 at line 1 column 1");
    // The third element is unsigned, so -1 fails there although the first two places take negative
    // numbers.
    EXPECT_EQ(error_of<Rect>("[0,0,-1,2]"), "invalid value: integer `-1`, expected u32 at line 1 column 6");
    EXPECT_EQ(error_of<Rect>("[1,2,3]"), "invalid length 3, expected a tuple of size 4 at line 1 column 7");
    EXPECT_EQ(error_of<Rect>("{}"), "invalid type: map, expected a tuple of size 4 at line 1 column 1");
}

TEST(JsonCodec, MapsKeepTheLastValueOfARepeatedKeyAndListsKeepTheirOrder) {
    using Counts = std::map<std::string, std::uint32_t>;
    // Unlike a record, a map accepts a repeated key: `a` is first 1, then overwritten by 3.
    EXPECT_EQ(read_ok<Counts>(R"({"a":1,"b":2,"a":3})"), (Counts{{"a", 3}, {"b", 2}}));
    EXPECT_EQ(read_ok<Counts>("{}"), Counts{});
    // Only records have an array form; a map refuses it.
    EXPECT_EQ(error_of<Counts>("[]"), "invalid type: sequence, expected a map at line 1 column 1");
    EXPECT_EQ(error_of<Counts>(R"({"a":-1})"), "invalid value: integer `-1`, expected u32 at line 1 column 6");
    using Names = std::vector<std::string>;
    EXPECT_EQ(read_ok<Names>(R"(["b","a","b",""])"), (Names{"b", "a", "b", ""}));
    EXPECT_EQ(error_of<Names>("{}"), "invalid type: map, expected a sequence at line 1 column 1");
    EXPECT_EQ(error_of<Names>("null"), "invalid type: null, expected a sequence at line 1 column 1");
    EXPECT_EQ(error_of<std::vector<jt::Plot>>("[null]"), "invalid type: null, expected struct Plot at line 1 column 2");
    // The elements of std::vector<bool> are proxies, not bool references, so reading into this
    // list needs a path that does not bind a bool&.
    EXPECT_EQ(read_ok<jt::Mixed>(R"({"sparse":"Low","mood":"Timid","cells":[true,false,true]})"),
              (jt::Mixed{jt::Sparse::Low, jt::Mood::Timid, {true, false, true}}));
}

TEST(JsonCodec, WritesUnorderedContainersSorted) {
    jt::Bag bag;
    // The keys are inserted out of order, so sorted output cannot come from the insertion order.
    for (const char* k : {"m", "c", "x", "a", "q"}) {
        // The count is the key's character code, so each key has its own value: `a` gives 97.
        bag.counts.emplace(k, static_cast<std::uint32_t>(k[0]));
        bag.tags.emplace(std::string(k) + "t");
    }
    const std::string text = json::to_text<Schema>(bag);
    EXPECT_EQ(text, R"({"counts":{"a":97,"c":99,"m":109,"q":113,"x":120},"tags":["at","ct","mt","qt","xt"]})");
    EXPECT_EQ(read_ok<jt::Bag>(text), bag);
}

TEST(JsonCodec, TypeNamesAreUnqualified) {
    // The namespaces jt and step are dropped; error texts such as `expected struct Point` show the
    // same short form.
    EXPECT_EQ(json::type_name<jt::step::Walk>(), "Walk");
    EXPECT_EQ(json::type_name<jt::Point>(), "Point");
}

}  // namespace

// The reader's syntax: what it accepts, and the text, line and column of each error.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "json/json_records.hpp"

namespace {

// Reads with the test schema and gives the whole message, position included. The phrase for a
// successful read stands in for an error, so an input that should be refused but reads well fails
// the comparison instead of passing unnoticed.
template <class T>
std::string error_of(const std::string& text) {
    auto result = json::from_text<jt::Schema, T>(text);
    if (result.ok()) return "(read without error)";
    return result.error();
}

// One row of the table: the input, and the complete message it must give. Wording, line and column
// are compared as one string, so a change to any of them has to be carried into the rows.
struct Case {
    std::string text;
    std::string error;
};

// Every case reads a `Point`, whose unknown keys ("z") are read over.
const std::vector<Case> kPointCases = {
    {"", "EOF while parsing a value at line 1 column 1"},
    {"   ", "EOF while parsing a value at line 1 column 4"},
    {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    {R"({"x":1,"y":2,"area":"a"} x)", "trailing characters at line 1 column 26"},
    {R"({"x":1,"y":2,"area":"a"}{"x":1,"y":2,"area":"a"})", "trailing characters at line 1 column 25"},
    {R"({"x":1,"y":2,"area":"a",})", "trailing comma at line 1 column 25"},
    {R"({"x":1 "y":2})", "expected `,` or `}` at line 1 column 8"},
    {R"({"x" 1})", "expected `:` at line 1 column 6"},
    {R"({"x":1,)", "EOF while parsing an object at line 1 column 8"},
    {R"({"x":1)", "EOF while parsing an object at line 1 column 7"},
    {R"({"x":)", "EOF while parsing a value at line 1 column 6"},
    {R"({"x")", "EOF while parsing an object at line 1 column 5"},
    {R"({"x)", "EOF while parsing a string at line 1 column 4"},
    {"{", "EOF while parsing an object at line 1 column 2"},
    {"{1:2}", "key must be a string at line 1 column 2"},
    {"{,}", "key must be a string at line 1 column 2"},
    {R"({"x":tru})", "expected ident at line 1 column 9"},
    {R"({"x":nul)", "EOF while parsing a value at line 1 column 9"},
    {R"({"z":nulL})", "expected ident at line 1 column 9"},
    {R"({"x":-})", "invalid number at line 1 column 7"},
    {R"({"x":-)", "invalid number at line 1 column 7"},
    {R"({"x":01})", "invalid number at line 1 column 7"},
    {R"({"x":1.})", "invalid number at line 1 column 8"},
    {R"({"x":1.e3})", "invalid number at line 1 column 8"},
    {R"({"x":1e})", "invalid number at line 1 column 8"},
    {R"({"x":1e+})", "invalid number at line 1 column 9"},
    {R"({"z":-x})", "invalid number at line 1 column 7"},
    {R"({"z":00})", "invalid number at line 1 column 7"},
    {R"({"x":+1})", "expected value at line 1 column 6"},
    {R"({"x":.5})", "expected value at line 1 column 6"},
    {R"({"x":NaN})", "expected value at line 1 column 6"},
    {R"({"z":Infinity})", "expected value at line 1 column 6"},
    {R"({"x":1e400})", "number out of range at line 1 column 6"},
    {R"({"z":"\q"})", "invalid escape at line 1 column 8"},
    {R"({"area":"\q"})", "invalid escape at line 1 column 11"},
    {R"({"area":"\u12"})", "unexpected end of hex escape at line 1 column 14"},
    {R"({"z":"\u12G4"})", "invalid escape at line 1 column 11"},
    {R"({"area":"\u12)", "EOF while parsing a string at line 1 column 14"},
    {R"({"area":"\)", "EOF while parsing a string at line 1 column 11"},
    {R"({"area":"\uDC00"})", "invalid unicode code point at line 1 column 10"},
    {R"({"area":"\uD800"})", "lone leading surrogate in hex escape at line 1 column 16"},
    {R"({"area":"\uD800x"})", "lone leading surrogate in hex escape at line 1 column 16"},
    {R"({"area":"\uD800\n"})", "lone leading surrogate in hex escape at line 1 column 16"},
    {R"({"area":"\uD800)", "EOF while parsing a string at line 1 column 16"},
    {R"({"area":"\uD800\)", "EOF while parsing a string at line 1 column 16"},
    {R"({"area":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 16"},
    {"{\"area\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
    {"{\"z\":\"abcdefghijkl\nm\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 19"},
    {"{\"area\":\"abcdefghijklmnop\tq\"}",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
    {R"({"area":"abc)", "EOF while parsing a string at line 1 column 13"},
    {R"({"z":"abcdefghijklmnopqrstu)", "EOF while parsing a string at line 1 column 28"},
    {R"({"z":[1,2})", "expected `,` or `]` at line 1 column 10"},
    {R"({"z":[1,]})", "trailing comma at line 1 column 9"},
    {R"({"z":[1)", "EOF while parsing a list at line 1 column 8"},
    {R"({"z":[)", "EOF while parsing a list at line 1 column 7"},
    {R"({"z":[1,)", "EOF while parsing a list at line 1 column 9"},
    {R"({"z":{"a" 1}})", "expected `:` at line 1 column 11"},
    {R"({"z":{"a":1,}})", "trailing comma at line 1 column 13"},
    {R"({"z":{1:1}})", "key must be a string at line 1 column 7"},
    {R"({"z":{"a":1)", "EOF while parsing an object at line 1 column 12"},
    {R"({"z":@})", "expected value at line 1 column 6"},
    {"{\n  \"x\": 1,\n  \"y\": true\n}", "invalid type: boolean `true`, expected i32 at line 3 column 8"},
    {"{\r\n\t\"x\" :\r\n 1 ,\n\n  \"x\":2}", "duplicate field `x` at line 5 column 3"},
    {R"({"x":1,"y":2,"area":"a","x":3})", "duplicate field `x` at line 1 column 25"},
    {R"({"x":1,"y":2,"area":"a","x":})", "duplicate field `x` at line 1 column 25"},
    {R"({"y":2,"area":"a"})", "missing field `x` at line 1 column 18"},
    {R"({"x":1})", "missing field `y` at line 1 column 7"},
    {"[1,2]", "invalid length 2, expected struct Point with 3 elements at line 1 column 5"},
    {"[]", "invalid length 0, expected struct Point with 3 elements at line 1 column 2"},
    {R"([1,2,"a",4])", "trailing characters at line 1 column 10"},
    {R"([1,2,"a",])", "trailing comma at line 1 column 10"},
    {R"([1,2,"a",)", "trailing characters at line 1 column 10"},
    {R"([1,2,"a")", "EOF while parsing a list at line 1 column 9"},
    {R"([1,2,"a" 4])", "trailing characters at line 1 column 10"},
    {R"([1 2])", "expected `,` or `]` at line 1 column 4"},
    {R"("x")", "invalid type: string \"x\", expected struct Point at line 1 column 1"},
    {R"("a\"b\n\u0007")", "invalid type: string \"a\\\"b\\n\\u{7}\", expected struct Point at line 1 column 1"},
    {"5", "invalid type: integer `5`, expected struct Point at line 1 column 1"},
    {"-5.0", "invalid type: floating point `-5.0`, expected struct Point at line 1 column 1"},
    {"null", "invalid type: null, expected struct Point at line 1 column 1"},
    {"false", "invalid type: boolean `false`, expected struct Point at line 1 column 1"},
    {"fals", "EOF while parsing a value at line 1 column 5"},
    {R"({"x":1.0})", "invalid type: floating point `1.0`, expected i32 at line 1 column 6"},
    {R"({"x":5.0e0})", "invalid type: floating point `5.0`, expected i32 at line 1 column 6"},
    {R"({"x":3000000000})", "invalid value: integer `3000000000`, expected i32 at line 1 column 6"},
    {R"({"x":-3000000000})", "invalid value: integer `-3000000000`, expected i32 at line 1 column 6"},
    {R"({"x":-0})", "missing field `y` at line 1 column 8"},
    {R"({"x":1e3})", "invalid type: floating point `1000.0`, expected i32 at line 1 column 6"},
    {R"({"x":99999999999999999999})", "invalid value: integer `99999999999999999999`, expected i32 at line 1 column 6"},
    {R"({"x":-99999999999999999999})", "invalid value: integer `-99999999999999999999`, expected i32 at line 1 column 6"},
    {R"({"area":18446744073709551616})", "invalid type: integer `18446744073709551616`, expected a string at line 1 column 9"},
    {R"({"x":[]})", "invalid type: sequence, expected i32 at line 1 column 6"},
    {R"({"x":{}})", "invalid type: map, expected i32 at line 1 column 6"},
    {R"({"area":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
    {R"({"area":null})", "invalid type: null, expected a string at line 1 column 9"},
};

TEST(JsonReader, ReportsEachErrorWithItsLineAndColumn) {
    // Goes on after a mismatch, so one run shows all failing rows. The rows also fix which error
    // wins: a repeated key is reported at the key, before its value is looked at, so `"x":}` after
    // an earlier `x` is a duplicate and not a missing value. `{"x":-0}` complains about `y`, which
    // shows that -0 was taken as an integer.
    for (const Case& c : kPointCases) EXPECT_EQ(error_of<jt::Point>(c.text), c.error) << c.text;
}

// The same point in compact and spaced form, as an object and as an array. Space, tab, carriage
// return and line feed may stand before and after each token, also between a key and its colon and
// after the final bracket.
TEST(JsonReader, ReadsWhiteSpaceOfEveryKindLikeTheCompactText) {
    const jt::Point expected{-4, 7, "map_a"};
    for (const std::string text : {R"({"x":-4,"y":7,"area":"map_a"})",
                                   " \t\r\n{ \"x\" : -4 ,\n\t\"y\":\r7 , \"area\"\n:\n\"map_a\" } \n\t ",
                                   R"([-4,7,"map_a"])", " [ -4 , 7 , \"map_a\" ] "}) {
        auto read = json::from_text<jt::Schema, jt::Point>(text);
        // Has to stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(read.ok()) << text << ": " << read.error();
        EXPECT_EQ(*read, expected) << text;
    }
}

// Values under unknown keys are checked for syntax but not stored. The unknown keys stand between
// the known ones, so reading has to resume at the right place after each of them.
TEST(JsonReader, ReadsOverUnknownKeysWhateverTheyHold) {
    // 1e400 is too large for a double and is an error in the field `x`, yet it passes under `v`: a
    // number that is read over only has to be well formed. Malformed ones such as `-x` or `00` are
    // still refused there, and so is a bad escape.
    const std::string text = R"({"z":[1,-2.5e-3,{"a":[true,false,null],"b":{"c":"\u00e9\n"}}],"x":1,)"
                             R"("w":"\uD83D\uDE00","y":2,"v":1e400,"area":"a","u":{}})";
    auto read = json::from_text<jt::Schema, jt::Point>(text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, (jt::Point{1, 2, "a"}));
}

TEST(JsonReader, DecodesEveryEscapeOfStringsAndKeys) {
    auto read = json::from_text<jt::Schema, jt::Point>(
        R"({"\u0078":1,"\u0079":2,"ar\u0065a":"\"\\\/\b\f\n\r\t\u00e9\u20ac\uD83D\uDE00\u0000é"})");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->x, 1);
    EXPECT_EQ(read->y, 2);
    EXPECT_EQ(read->area, std::string("\"\\/\b\f\n\r\t\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\0\xc3\xa9", 20));
}

// Wraps `inner` in balanced brackets: nested(2, "x") gives [[x]]. `levels` must not be negative,
// since the cast would turn it into a huge length.
std::string nested(int levels, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(levels), '[') + inner + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonReader, ReadsNestingUpTo127LevelsAndRefusesTheNext) {
    // The object itself is the first level.
    const std::string ok = R"({"z":)" + nested(126) + R"(,"x":1,"y":2,"area":""})";
    // One object and 126 arrays make 127 levels, the deepest text accepted, even though the
    // nesting sits under an unknown key.
    EXPECT_TRUE((json::from_text<jt::Schema, jt::Point>(ok).ok()));
    const std::string deep = R"({"z":)" + nested(127) + R"(,"x":1,"y":2,"area":""})";
    // The prefix `{"z":` takes 5 columns, so bracket number k is at column 5 + k. The 127th
    // bracket opens level 128 and is reported at 132.
    EXPECT_EQ(error_of<jt::Point>(deep), "recursion limit exceeded at line 1 column 132");
    std::string objects = R"({"z":)";
    // The objects are never closed, so the depth error has to come before the end of input is
    // noticed.
    for (int i = 0; i < 200; ++i) objects += R"({"a":)";
    // Each `{"a":` is 5 characters long, so inner brace number k is at column 5 + 5 * (k - 1) + 1.
    // For k = 127 that is 636: objects and arrays count towards the same limit.
    EXPECT_EQ(error_of<jt::Point>(objects), "recursion limit exceeded at line 1 column 636");
    // Very deep input fails at the limit without running down the stack.
    EXPECT_EQ(error_of<jt::Point>(R"({"z":)" + nested(100000)), "recursion limit exceeded at line 1 column 132");
}

// Reads a bare value of type T: "" when it reads, else the error.
template <class T>
std::string outcome(const std::string& text) {
    // Reads T as the whole document, without a record around it, so the columns in the expected
    // errors count from the start of the number itself.
    auto result = json::from_text<jt::Schema, T>(text);
    return result.ok() ? "" : result.error();
}

// An integer field takes only whole-number notation: 4.0 and 1e3 are refused as floating point
// although their values are whole. Integers outside the field's range are reported with all their
// digits, even 400 of them, so the message does not depend on the number fitting 64 bits.
TEST(JsonReader, NumbersReadAsTheirFieldWidthAllows) {
    struct Wide {
        // Points at one instance of `outcome`, which lets rows for different field types share a
        // table.
        std::string (*read)(const std::string&);
        std::string text;
        std::string error;  // empty: reads
    };
    // The rows sit on both sides of each limit, such as 4294967295 and 4294967296 for 32 unsigned
    // bits. For double the value decides and not the exponent: -123456789e301 is about -1.2e309
    // and out of range, while 400 zeros after the point, then 1e400, come to 0.1 and read.
    const std::vector<Wide> cases = {
        {outcome<std::uint32_t>, "4294967295", ""},
        {outcome<std::uint32_t>, "0", ""},
        {outcome<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 1"},
        {outcome<std::uint32_t>, "-1", "invalid value: integer `-1`, expected u32 at line 1 column 1"},
        {outcome<std::uint32_t>, "4.0", "invalid type: floating point `4.0`, expected u32 at line 1 column 1"},
        {outcome<std::uint32_t>, " 1e3", "invalid type: floating point `1000.0`, expected u32 at line 1 column 2"},
        {outcome<std::uint64_t>, "18446744073709551615", ""},
        {outcome<std::uint64_t>, "18446744073709551616",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 1"},
        {outcome<std::uint32_t>, std::string(400, '9'),
         "invalid value: integer `" + std::string(400, '9') + "`, expected u32 at line 1 column 1"},
        {outcome<std::uint32_t>, "-0", ""},
        {outcome<std::int32_t>, "-0", ""},
        {outcome<std::uint64_t>, "-9223372036854775808",
         "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 1"},
        {outcome<std::uint64_t>, "-9223372036854775809",
         "invalid value: integer `-9223372036854775809`, expected u64 at line 1 column 1"},
        {outcome<std::int32_t>, "-2147483648", ""},
        {outcome<std::int32_t>, "2147483647", ""},
        {outcome<std::int32_t>, "2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 1"},
        {outcome<std::int32_t>, "-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 1"},
        {outcome<double>, "\"1\"", "invalid type: string \"1\", expected f64 at line 1 column 1"},
        {outcome<double>, "null", "invalid type: null, expected f64 at line 1 column 1"},
        {outcome<double>, "1e309", "number out of range at line 1 column 1"},
        {outcome<double>, "-123456789e301", "number out of range at line 1 column 1"},
        {outcome<double>, std::string(400, '9'), "number out of range at line 1 column 1"},
        {outcome<double>, "0." + std::string(400, '0') + "1e400", ""},
        {outcome<bool>, "1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
        {outcome<bool>, "true", ""},
        {outcome<std::string>, "true", "invalid type: boolean `true`, expected a string at line 1 column 1"},
        {outcome<std::string>, "\"a\" \"b\"", "trailing characters at line 1 column 5"},
    };
    for (const Wide& c : cases) EXPECT_EQ(c.read(c.text), c.error) << c.text;
}

// A float field takes whole numbers as well as fractions and exponents. Numbers too small for a
// double become zero without an error, while numbers too large are refused.
TEST(JsonReader, FloatFieldsTakeEveryNumberForm) {
    struct F {
        std::string text;
        double value;
    };
    // Includes the ends of the double range: 5e-324 is the smallest positive value and
    // 1.7976931348623157e308 the largest finite one. 18446744073709551616 is 2^64, one more than a
    // 64-bit integer holds but exact as a double.
    for (const F& c : std::vector<F>{{"80", 80.0},
                                     {"-5", -5.0},
                                     {"0.1", 0.1},
                                     {"1E2", 100.0},
                                     {"2.5e-7", 2.5e-7},
                                     {"1e-400", 0.0},
                                     {"18446744073709551616", 18446744073709551616.0},
                                     {"5e-324", 5e-324},
                                     {"1.7976931348623157e308", 1.7976931348623157e308}}) {
        jt::Reading reading;
        // Uses the array form of Reading; the 0 fills `max`, which would otherwise be missing.
        const std::string text = "[" + c.text + ",0]";
        // Drives the reader directly instead of through from_text, so its error_text() is at hand
        // for the message. The text is a named local declared first and therefore outlives the
        // reader.
        json::Reader r(text);
        ASSERT_TRUE((json::read<jt::Schema>(r, reading))) << c.text << ": " << r.error_text();
        // An exact comparison on purpose: the number read must be the very double the compiler
        // gives for the literal, not one next to it.
        EXPECT_EQ(reading.current, c.value) << c.text;
    }
    // -0 is the whole number 0 to an integer field and keeps its sign in a float field.
    auto zero_u32 = json::from_text<jt::Schema, std::uint32_t>("-0");
    ASSERT_TRUE(zero_u32.ok());
    // Unsigned fields accept -0 although they refuse -1.
    EXPECT_EQ(*zero_u32, 0u);
    auto zero_i32 = json::from_text<jt::Schema, std::int32_t>("-0");
    ASSERT_TRUE(zero_i32.ok());
    EXPECT_EQ(*zero_i32, 0);
    // The message shows 0 without its sign, as -0 counts as an integer here.
    EXPECT_EQ(outcome<std::string>("-0"), "invalid type: integer `0`, expected a string at line 1 column 1");
    // Two ways to a negative zero: -1e-400 underflows to it, and -0 is a whole number that a float
    // field must still give its sign.
    auto negative_zero = json::from_text<jt::Schema, jt::Reading>("[-1e-400,-0]");
    ASSERT_TRUE(negative_zero.ok());
    // signbit is needed because -0.0 == 0.0 holds, so a plain comparison would not notice a lost
    // sign.
    EXPECT_TRUE(std::signbit(negative_zero->current));
    EXPECT_TRUE(std::signbit(negative_zero->max));
}

}  // namespace

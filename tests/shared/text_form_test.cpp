/*
 * Checks the three ways a double is printed and the way a string is quoted, using tables of inputs
 * with their exact expected text. A further test parses the printed numbers back, which shows that
 * no digit needed to recover the value was dropped.
 */
#include "text_form.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expected results are held as text, which lets the table cover NaN, which is unequal to itself,
// and -0.0, which compares equal to 0.0.
struct FloatRow {
    double value;
    std::string fixed;             // plain positional form
    std::string fixed_with_point;  // as found-value texts print it
    std::string debug;             // as the message text form prints it
};

// Several rows sit on both sides of the points where the debug form switches to an exponent:
// 0.0001 stays positional and 9.999e-5 does not, 9999999999999998.0 stays positional and 1e16 does
// not. The long rows count their zeros: -1.5e300 is 15 followed by 299 zeros, and 5e-324 has 323
// zeros between the point and the 5.
const FloatRow kFloats[] = {
    {400.0, "400", "400.0", "400.0"},
    {1.0, "1", "1.0", "1.0"},
    {0.75, "0.75", "0.75", "0.75"},
    {-2.5, "-2.5", "-2.5", "-2.5"},
    {0.0, "0", "0.0", "0.0"},
    {-0.0, "-0", "-0.0", "-0.0"},
    {0.1, "0.1", "0.1", "0.1"},
    {static_cast<double>(0.1f), "0.10000000149011612", "0.10000000149011612", "0.10000000149011612"},
    {1e-7, "0.0000001", "0.0000001", "1e-7"},
    {2.5e-5, "0.000025", "0.000025", "2.5e-5"},
    {0.0001, "0.0001", "0.0001", "0.0001"},
    {9.999e-5, "0.00009999", "0.00009999", "9.999e-5"},
    {1e16, "10000000000000000", "10000000000000000.0", "1e16"},
    {9999999999999998.0, "9999999999999998", "9999999999999998.0", "9999999999999998.0"},
    {123456789012345680.0, "123456789012345680", "123456789012345680.0", "1.2345678901234568e17"},
    {-1.5e300, "-15" + std::string(299, '0'), "-15" + std::string(299, '0') + ".0", "-1.5e300"},
    {5e-324, "0." + std::string(323, '0') + "5", "0." + std::string(323, '0') + "5", "5e-324"},
    {1.7976931348623157e308, "17976931348623157" + std::string(292, '0'), "17976931348623157" + std::string(292, '0') + ".0",
     "1.7976931348623157e308"},
    {kInf, "inf", "inf", "inf"},
    {-kInf, "-inf", "-inf", "-inf"},
    {kNaN, "NaN", "NaN", "NaN"},
};

TEST(TextFormFloat, FixedWithPointAndDebugForms) {
    for (const FloatRow& row : kFloats) {
        SCOPED_TRACE(row.debug);
        EXPECT_EQ(text_form::fixed(row.value), row.fixed);
        EXPECT_EQ(text_form::fixed_with_point(row.value), row.fixed_with_point);
        EXPECT_EQ(text_form::debug_float(row.value), row.debug);
    }
}

// Text that cannot be parsed leaves v at 0, which equals none of the values tested below, so it
// fails the comparison.
double read_back(const std::string& text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

TEST(TextFormFloat, FormsReadBackAsTheSameValue) {
    // The comparison is exact on purpose, since a neighbouring double would mean lost digits. The
    // last two values are subnormal.
    for (double v : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-9, 6.02214076e23, 1e15 + 0.3, 4.35, 1e21, 1e22, 5e-324, -7e-310}) {
        EXPECT_EQ(read_back(text_form::fixed(v)), v) << text_form::fixed(v);
        EXPECT_EQ(read_back(text_form::debug_float(v)), v) << text_form::debug_float(v);
    }
}

struct QuoteRow {
    std::string text;
    std::string quoted;
};

const QuoteRow kQuotes[] = {
    {"", "\"\""},
    {"plain text", "\"plain text\""},
    {"a\"b\\c", "\"a\\\"b\\\\c\""},
    {"tab\tcr\rlf\nnul" + std::string(1, '\0'), "\"tab\\tcr\\rlf\\nnul\\0\""},
    {"\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
    {"it's", "\"it's\""},
    {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\""},  // printable: é, 中, 😀
    {"e\xcc\x81", "\"e\\u{301}\""},                 // combining acute accent
    {"a\xe2\x80\x8d" "b", "\"a\\u{200d}b\""},       // zero-width joiner
    {"\xc2\xa0", "\"\\u{a0}\""},                    // no-break space
    {"\xc2\x85", "\"\\u{85}\""},                    // C1 control
    {"\xe2\x80\xa8", "\"\\u{2028}\""},              // line separator
    {"\xee\x80\x80", "\"\\u{e000}\""},              // private use
    {"\xf4\x8f\xbf\xbf", "\"\\u{10ffff}\""},        // unassigned
    {"\xcd\xb8", "\"\\u{378}\""},                   // unassigned in Greek
    {"\xef\xbb\xbf", "\"\\u{feff}\""},              // byte order mark (format)
    {"\xe3\x80\x80", "\"\\u{3000}\""},              // ideographic space
    {"\xd8\xa7", "\"\xd8\xa7\""},                   // Arabic alef
    {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},         // invalid byte shown as U+FFFD
};

TEST(TextFormQuoted, EscapesLikeADebugStringLiteral) {
    for (const QuoteRow& row : kQuotes) {
        EXPECT_EQ(text_form::quoted(row.text), row.quoted);
    }
}

}  // namespace

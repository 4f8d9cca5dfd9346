// The writer's text: compact, numbers and strings in their save forms, and what it does with a float
// that JSON cannot hold.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "json/json_records.hpp"
#include "json/writer.hpp"
#include "text_form.hpp"

namespace {

// The inner scope destroys the writer before out is returned, so a test compares the text only
// once the writer is finished with it. Starting from "prefix:" makes a writer that overwrote the
// string fail. Since write is a plain function pointer, only lambdas without captures can be
// passed.
std::string written(void (*write)(json::Writer&)) {
    std::string out = "prefix:";
    {
        json::Writer w(out);
        write(w);
    }
    return out;
}

TEST(JsonWriter, WritesFloatsInTheShortestFixedOrExponentForm) {
    struct F {
        double value;
        const char* text;
    };
    // The rows pin both switches between the forms: 1e15 is still fixed while 1e16 takes an
    // exponent, and 0.00001 is fixed while 0.000001 becomes 1e-6. Whole numbers keep ".0",
    // negative zero keeps its sign, and 0.1 + 0.2 needs all 17 digits to differ from 0.3.
    for (const F& f : std::vector<F>{{0.0, "0.0"},
                                     {-0.0, "-0.0"},
                                     {0.1, "0.1"},
                                     {0.1 + 0.2, "0.30000000000000004"},
                                     {3.0, "3.0"},
                                     {-2.5, "-2.5"},
                                     {100.0, "100.0"},
                                     {123.45, "123.45"},
                                     {1e15, "1000000000000000.0"},
                                     {1e16, "1e+16"},
                                     {1.5e20, "1.5e+20"},
                                     {0.00001, "0.00001"},
                                     {0.000012, "0.000012"},
                                     {0.000001, "1e-6"},
                                     {2.5e-7, "2.5e-7"},
                                     {-1.25e-100, "-1.25e-100"},
                                     {5e-324, "5e-324"},
                                     {std::numeric_limits<double>::max(), "1.7976931348623157e+308"}}) {
        // Both ways of forming the text are held to the same row, so neither can drift from the
        // other unnoticed.
        EXPECT_EQ(text_form::json_float(f.value), f.text);
        EXPECT_EQ((json::to_text<jt::Schema>(f.value)), f.text);
    }
}

TEST(JsonWriter, FloatsReadBackBitForBit) {
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        double v = 0;
        const std::uint64_t bits = rng();
        // Random bits, rather than random values, reach both signs and the whole range of
        // exponents, subnormals included.
        std::memcpy(&v, &bits, sizeof v);
        // Infinities and NaNs are written as a substitute and so cannot read back as themselves.
        if (!std::isfinite(v)) continue;
        const std::string text = json::to_text<jt::Schema>(v);
        auto back = json::from_text<jt::Schema, double>(text);
        ASSERT_TRUE(back.ok()) << text;
        // Comparing bytes also catches a lost sign of zero, which == would let through.
        EXPECT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << text;
    }
}

TEST(JsonWriter, WritesIntegersInPlainDecimal) {
    // The limits matter here: the largest unsigned value does not fit a signed type, and the
    // smallest signed one has no positive counterpart in 64 bits.
    EXPECT_EQ(written([](json::Writer& w) {
                  w.uint(0);
                  w.raw(',');
                  w.uint(18446744073709551615ull);
                  w.raw(',');
                  w.sint(-2147483648LL);
                  w.raw(',');
                  w.sint(std::numeric_limits<std::int64_t>::min());
              }),
              "prefix:0,18446744073709551615,-2147483648,-9223372036854775808");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    struct S {
        std::string in;
        std::string out;
    };
    // The control-character row passes its length of 4 because the first byte is NUL, where a
    // plain literal would end. Slash, 0x7f and UTF-8 bytes stay unescaped. The last rows place
    // escapes after 16 plain bytes, after 8, and ahead of 8.
    for (const S& s : std::vector<S>{
             {"", R"("")"},
             {"plain text that is long", R"("plain text that is long")"},
             {"a\"b\\c/", R"("a\"b\\c/")"},
             {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
             {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
             {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
             {"0123456789abcdef\"0123456789abcdef\\", R"("0123456789abcdef\"0123456789abcdef\\")"},
             {"01234567\n", R"("01234567\n")"},
             {"\n01234567", R"("\n01234567")"},
         }) {
        EXPECT_EQ((json::to_text<jt::Schema>(s.in)), s.out);
        // Reading starts from the expected text, not the written one, so the reader is checked on
        // its own.
        auto back = json::from_text<jt::Schema, std::string>(s.out);
        ASSERT_TRUE(back.ok()) << s.out;
        EXPECT_EQ(*back, s.in);
    }
}

struct Reported {
    std::string subject;
    std::string path;
    double value = 0;
    std::string written;
};
// Reports pile up here across calls, so it must be cleared before each write whose reports are
// counted.
std::vector<Reported> g_reported;

void record_report(std::string_view subject, std::string_view path, double value, std::string_view text) {
    // The views are copied into strings, so the entries stay valid whatever happens to the viewed
    // text after the call.
    g_reported.push_back(Reported{std::string(subject), std::string(path), value, std::string(text)});
}

TEST(JsonWriter, WritesTheNearestNumberForAFloatJsonCannotHoldAndReportsIt) {
    g_reported.clear();
    const double inf = std::numeric_limits<double>::infinity();
    // The empty optionals leave no key in the text; only id and reading appear.
    jt::Sparse3 record{"e-1", std::nullopt, jt::Reading{std::nan(""), inf}, std::nullopt, std::nullopt, std::nullopt};
    const std::string text = json::to_text<jt::Schema>(record, record_report);
    EXPECT_EQ(text, R"({"id":"e-1","reading":{"current":0.0,"max":1.7976931348623157e+308}})");
    ASSERT_EQ(g_reported.size(), 2u);
    EXPECT_EQ(g_reported[0].subject, "e-1");
    EXPECT_EQ(g_reported[0].path, "reading.current");
    // NaN is unequal even to itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(g_reported[0].value));
    EXPECT_EQ(g_reported[0].written, "0.0");
    EXPECT_EQ(g_reported[1].path, "reading.max");
    EXPECT_EQ(g_reported[1].written, "1.7976931348623157e+308");
    // The outer parentheses keep the macro from splitting its argument at the template's comma.
    EXPECT_TRUE((json::from_text<jt::Schema, jt::Sparse3>(text).ok()));

    g_reported.clear();
    EXPECT_EQ((json::to_text<jt::Schema>(-inf, record_report)), "-1.7976931348623157e+308");
    ASSERT_EQ(g_reported.size(), 1u);
    // A bare value belongs to no record or field, so the report names neither.
    EXPECT_EQ(g_reported[0].subject, "");
    EXPECT_EQ(g_reported[0].path, "");
    // Without a report function the substitute is written all the same.
    EXPECT_EQ((json::to_text<jt::Schema>(std::nan(""))), "0.0");
}

TEST(JsonWriter, AppendsToWhatTheStringHolds) {
    std::string out = "[";
    {
        json::Writer w(out);
        for (int i = 0; i < 10000; ++i) {
            if (i) w.raw(',');
            w.string("some text");
        }
        w.raw(']');
    }
    // The opening bracket, 10000 strings of 9 characters plus two quotes, 9999 commas and the
    // closing bracket make 120001.
    EXPECT_EQ(out.size(), 1 + 10000 * 11 + 9999 + 1);
    EXPECT_EQ(out.substr(0, 13), "[\"some text\",");
    EXPECT_EQ(out.back(), ']');
}

}  // namespace

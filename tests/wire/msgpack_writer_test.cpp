/*
 * Checks the MessagePack writer from single values up to records and variants, then its handling
 * of the buffer it writes into. Most tests go through packed, which writes one value into a fresh
 * vector and returns its hex; the later ones drive a MsgpackWriter by hand. While a writer is at
 * work its vector may be longer than what is written, so size() tells the written length, and
 * finish() or the writer's destruction trims the vector. That is why the tests read a buffer after
 * one of these two.
 */
#include "wire/msgpack_writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "hex.hpp"

namespace {

// The value is held as 64 bits so that one table serves both the 32-bit and the 64-bit signed
// check.
struct IntCase {
    std::int64_t value;
    const char* bytes;
};

// The cases sit on both sides of each change of form: 127 is the last value in one byte and 128
// the first to need cc, 255 and 256 part cc from cd, 65535 and 65536 part cd from ce, and 2^32 is
// the first to need cf.
TEST(MsgpackWriter, UnsignedTakesTheSmallestForm) {
    const std::vector<std::pair<std::uint64_t, const char*>> cases = {
        {0, "00"},
        {5, "05"},
        {127, "7f"},
        {128, "cc 80"},
        {255, "cc ff"},
        {256, "cd 01 00"},
        {65535, "cd ff ff"},
        {65536, "ce 00 01 00 00"},
        {70000, "ce 00 01 11 70"},
        {4294967295u, "ce ff ff ff ff"},
        {4294967296u, "cf 00 00 00 01 00 00 00 00"},
        {std::numeric_limits<std::uint64_t>::max(), "cf ff ff ff ff ff ff ff ff"},
    };
    for (const auto& [value, bytes] : cases) {
        EXPECT_EQ(packed(value), bytes) << value;
        // Values that fit are written again as 32-bit integers: the bytes must depend on the
        // value, not on the C++ type. Larger ones are skipped because the cast would change them.
        if (value <= 0xffffffffu) {
            EXPECT_EQ(packed(static_cast<std::uint32_t>(value)), bytes) << "u32 " << value;
        }
    }
}

// From -32 to -1 the value is one byte, its two's complement: -1 is ff and -32 is e0. From -33 on
// a type byte comes first, so -33 is d0 df, -129 needs d1 and -32769 needs d2.
TEST(MsgpackWriter, SignedNonNegativeUsesUnsignedFormsAndNegativeTheSmallestIntForm) {
    const std::vector<IntCase> cases = {
        {0, "00"},
        {127, "7f"},
        {128, "cc 80"},
        {200, "cc c8"},
        {300, "cd 01 2c"},
        {65536, "ce 00 01 00 00"},
        {2147483647, "ce 7f ff ff ff"},
        {-1, "ff"},
        {-32, "e0"},
        {-33, "d0 df"},
        {-128, "d0 80"},
        {-129, "d1 ff 7f"},
        {-32768, "d1 80 00"},
        {-32769, "d2 ff ff 7f ff"},
        {-2147483648LL, "d2 80 00 00 00"},
    };
    for (const auto& c : cases) {
        // Each value in the table fits 32 bits, so the cast loses nothing and both widths must
        // give the same bytes.
        EXPECT_EQ(packed(static_cast<std::int32_t>(c.value)), c.bytes) << c.value;
        EXPECT_EQ(packed(c.value), c.bytes) << "i64 " << c.value;
    }
    EXPECT_EQ(packed(std::numeric_limits<std::int64_t>::min()), "d3 80 00 00 00 00 00 00 00");
}

// A whole number such as 2.0 keeps the cb form, so a reader can tell a float field from an integer
// one. The sign of -0.0 survives as the top bit, 80.
TEST(MsgpackWriter, FloatsAreAlwaysFloat64) {
    const std::vector<std::pair<double, const char*>> cases = {
        {1.5, "cb 3f f8 00 00 00 00 00 00"},
        {0.0, "cb 00 00 00 00 00 00 00 00"},
        {-0.0, "cb 80 00 00 00 00 00 00 00"},
        {2.0, "cb 40 00 00 00 00 00 00 00"},
        {12.5, "cb 40 29 00 00 00 00 00 00"},
        {100.0, "cb 40 59 00 00 00 00 00 00"},
        {30.0, "cb 40 3e 00 00 00 00 00 00"},
        {0.5, "cb 3f e0 00 00 00 00 00 00"},
        {std::numeric_limits<double>::infinity(), "cb 7f f0 00 00 00 00 00 00"},
    };
    for (const auto& [value, bytes] : cases) EXPECT_EQ(packed(value), bytes) << value;
}

// A filled optional is written as its bare value, with no wrapper, so an optional holding false is
// c2 and stays distinct from the c0 of an empty one.
TEST(MsgpackWriter, BooleansAndNil) {
    EXPECT_EQ(packed(false), "c2");
    EXPECT_EQ(packed(true), "c3");
    EXPECT_EQ(packed(std::optional<std::uint32_t>{}), "c0");
    EXPECT_EQ(packed(std::optional<std::uint32_t>{500}), "cd 01 f4");
    EXPECT_EQ(packed(std::optional<bool>{false}), "c2");
    EXPECT_EQ(packed(std::optional<std::string>{"m"}), "a1 6d");
}

// Header bytes and total size of a string of each boundary length; the text follows unchanged.
TEST(MsgpackWriter, StringHeadersByLength) {
    const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> cases = {
        {0, {0xa0}},
        {1, {0xa1}},
        {31, {0xbf}},
        {32, {0xd9, 0x20}},
        {255, {0xd9, 0xff}},
        {256, {0xda, 0x01, 0x00}},
        {65535, {0xda, 0xff, 0xff}},
        {65536, {0xdb, 0x00, 0x01, 0x00, 0x00}},
    };
    for (const auto& [length, header] : cases) {
        std::string text(length, 'q');
        // The last letter differs from the rest, so a text that is cut short or shifted shows. The
        // check on length is needed because back() on an empty string is undefined.
        if (length > 0) text.back() = 'z';
        std::vector<std::uint8_t> out;
        {
            // The inner block ends the writer before the vector is looked at; until then the
            // vector may hold claimed room past the text.
            wire::MsgpackWriter w(out);
            wire::write(w, text);
        }
        // This must be an ASSERT: the iterators below step past the header and would leave a
        // shorter vector.
        ASSERT_EQ(out.size(), header.size() + length) << length;
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + header.size()), header) << length;
        EXPECT_EQ(std::string(out.begin() + header.size(), out.end()), text) << length;
    }
}

// The first text has three characters but five bytes, as each accented letter takes two, so its
// header is a5. A string literal is written without its closing null: three bytes for log.
TEST(MsgpackWriter, StringLengthCountsUtf8Bytes) {
    EXPECT_EQ(packed(std::string("\xc3\xa9t\xc3\xa9")), "a5 c3 a9 74 c3 a9");
    EXPECT_EQ(packed(std::string_view("x")), "a1 78");
    EXPECT_EQ(packed("log"), "a3 6c 6f 67");
}

TEST(MsgpackWriter, ArrayAndMapHeadersByCount) {
    const std::vector<std::pair<std::size_t, const char*>> arrays = {
        {0, "90"}, {15, "9f"}, {16, "dc 00 10"}, {65535, "dc ff ff"}, {65536, "dd 00 01 00 00"},
    };
    for (const auto& [count, header] : arrays) {
        // The value 7 is written as one byte, which lets the size check below work from the count
        // alone.
        std::vector<std::uint32_t> list(count, 7);
        const std::string bytes = packed(list);
        const std::string expected_header = header;
        ASSERT_EQ(bytes.substr(0, expected_header.size()), expected_header) << count;
        // Each element is one byte: "07" plus its separating space.
        EXPECT_EQ(bytes.size(), expected_header.size() + 3 * count) << count;
    }
    const std::vector<std::pair<std::size_t, const char*>> maps = {
        {0, "80"}, {15, "8f"}, {16, "de 00 10"}, {65536, "df 00 01 00 00"},
    };
    for (const auto& [count, header] : maps) {
        std::map<std::uint32_t, bool> m;
        // The keys are distinct, so the map holds exactly count entries. Their lengths vary with
        // the key, so just the header is compared.
        for (std::uint32_t i = 0; i < count; ++i) m.emplace(i, true);
        const std::string bytes = packed(m);
        EXPECT_EQ(bytes.substr(0, std::string(header).size()), header) << count;
    }
}

TEST(MsgpackWriter, ListsOfFifteenAndSixteenStrings) {
    std::vector<std::string> fifteen(15, "a");
    std::vector<std::string> sixteen(16, "a");
    std::string expected15 = "9f";
    for (int i = 0; i < 15; ++i) expected15 += " a1 61";
    std::string expected16 = "dc 00 10";
    for (int i = 0; i < 16; ++i) expected16 += " a1 61";
    EXPECT_EQ(packed(fifteen), expected15);
    EXPECT_EQ(packed(sixteen), expected16);
}

// The largest header form has a 32-bit count, so 2^32 must throw instead of wrapping to 0. A
// refused header leaves size() at 0 and the writer usable. The shifts need a 64-bit std::size_t.
TEST(MsgpackWriter, LengthsBeyondThirtyTwoBitsAreRefused) {
    std::vector<std::uint8_t> out;
    wire::MsgpackWriter w(out);
    EXPECT_THROW(w.array_header(std::size_t{1} << 32), wire::EncodeError);
    EXPECT_THROW(w.map_header(std::size_t{1} << 33), wire::EncodeError);
    EXPECT_EQ(w.size(), 0u);
    // The largest count that fits is accepted. A header does not wait for its elements, so writing
    // exactly that many is up to the caller.
    w.array_header(0xffffffffu);
    w.finish();
    EXPECT_EQ(hex(out), "dd ff ff ff ff");
}

TEST(MsgpackWriter, PairsTuplesAndNestedLists) {
    EXPECT_EQ(packed(std::pair<std::int32_t, std::int32_t>{2, -1}), "92 02 ff");
    EXPECT_EQ(packed(std::tuple<std::string, std::uint32_t, bool>{"a", 1, true}), "93 a1 61 01 c3");
    EXPECT_EQ(packed(std::optional<std::pair<std::uint32_t, std::uint32_t>>{}), "c0");
    // The elements of a vector of bool are proxy objects, not bools, yet must still come out as c3
    // and c2.
    const std::vector<std::vector<bool>> walls = {{true, false}, {false, false}};
    EXPECT_EQ(packed(walls), "92 92 c3 c2 92 c2 c2");
    EXPECT_EQ(packed(std::array<std::uint32_t, 2>{1, 2}), "92 01 02");
    EXPECT_EQ(packed(std::deque<bool>{}), "90");
    EXPECT_EQ(packed(std::unordered_map<std::string, std::uint32_t>{}), "80");
    EXPECT_EQ(packed(std::map<std::string, std::uint32_t>{{"Chop", 3}}), "81 a4 43 68 6f 70 03");
}

// A list of integer pairs (a path's steps) is written in one piece: the same bytes as the list's
// header followed by each pair written on its own, for every form of each integer.
TEST(MsgpackWriter, IntegerPairListsMatchTheirPairsOneByOne) {
    // Builds the reference bytes by sending each pair through the writer separately, so that a
    // faster route for whole lists has something to be measured against.
    const auto one_by_one = [](const auto& pairs) {
        std::vector<std::uint8_t> out;
        wire::MsgpackWriter w(out);
        w.array_header(pairs.size());
        for (const auto& pair : pairs) wire::write(w, pair);
        w.finish();
        return hex(out);
    };
    const std::vector<std::int64_t> values = {0,      1,      127,         128,         255,          256,
                                              65535,  65536,  2147483647,  -1,          -32,          -33,
                                              -128,   -129,   -32768,      -32769,      -2147483648LL};
    std::vector<std::pair<std::int32_t, std::int32_t>> steps;
    std::vector<std::pair<std::int64_t, std::uint16_t>> mixed;
    // Pairs each of the 17 values with each other and itself, 289 pairs in all, so that each form
    // is followed by each other form.
    for (std::int64_t a : values) {
        for (std::int64_t b : values) {
            steps.emplace_back(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
            // Multiplying by 2^32 pushes the non-zero values into the nine-byte forms; the
            // smallest, -2^31, becomes exactly -2^63 and still fits. The cast to 16 bits wraps, so
            // -1 becomes 65535 and 65536 becomes 0.
            mixed.emplace_back(a * 4294967296LL, static_cast<std::uint16_t>(b));
        }
    }
    EXPECT_EQ(packed(steps), one_by_one(steps));
    EXPECT_EQ(packed(mixed), one_by_one(mixed));
    EXPECT_EQ(packed(std::vector<std::pair<std::int32_t, std::int32_t>>{{2, -1}, {128, -33}}),
              "92 92 02 ff 92 cc 80 d0 df");
    EXPECT_EQ(packed(std::vector<std::pair<std::int32_t, std::int32_t>>{}), "90");
    EXPECT_EQ(packed(std::vector<std::pair<std::uint64_t, std::int8_t>>{{std::numeric_limits<std::uint64_t>::max(), -128}}),
              "91 92 cf ff ff ff ff ff ff ff ff d0 80");
}

// A long list written after other values, in a buffer that must grow on the way, leaves exactly its
// bytes; so does a path (the list inside its segment) among other fields.
TEST(MsgpackWriter, IntegerPairListsGrowTheBufferAndTrimIt) {
    std::vector<std::pair<std::int32_t, std::int32_t>> steps;
    // The first number runs from -150 to 149 and the second from 0 down to -4999, so the integers
    // take one, two or three bytes and the list's size cannot be told from its count.
    for (std::int32_t i = 0; i < 5000; ++i) steps.emplace_back(i % 300 - 150, -i);
    std::vector<std::uint8_t> whole;
    std::vector<std::uint8_t> parts;
    {
        wire::MsgpackWriter w(whole);
        w.str("before");
        wire::write(w, steps);
        // A value after the list shows that writing goes on right behind the last pair, not behind
        // room claimed for longer ones.
        w.uint(7);
        w.finish();
    }
    {
        wire::MsgpackWriter w(parts);
        w.str("before");
        w.array_header(steps.size());
        for (const auto& step : steps) {
            w.array_header(2);
            w.sint(step.first);
            w.sint(step.second);
        }
        w.uint(7);
        w.finish();
    }
    EXPECT_EQ(hex(whole), hex(parts));
    EXPECT_EQ(whole.size(), parts.size());
}

// Map entries are each written once, key then value, whatever the iteration order.
TEST(MsgpackWriter, HashMapEntriesAppearOnceEach) {
    const std::unordered_map<std::string, std::uint32_t> m = {{"a", 1}, {"b", 2}, {"c", 3}};
    const std::string bytes = packed(m);
    EXPECT_EQ(bytes.substr(0, 2), "83");
    // The iteration order of a hash map is unspecified, so each entry is searched for by itself;
    // the exact total length below then leaves no space for a repeated one.
    for (const char* entry : {"a1 61 01", "a1 62 02", "a1 63 03"}) {
        EXPECT_NE(bytes.find(entry), std::string::npos) << entry;
    }
    EXPECT_EQ(bytes.size(), std::string("83 a1 61 01 a1 62 02 a1 63 03").size());
}

// The fixed underlying type makes the cast of 7 in the test below well defined, although no
// enumerator has that value.
enum class Colour : std::uint8_t { Red, DarkGreen };
BOOST_DESCRIBE_ENUM(Colour, Red, DarkGreen)

struct Marker {};
BOOST_DESCRIBE_STRUCT(Marker, (), ())

struct Sample {
    std::string label;
    std::int32_t x = 0;
    std::optional<Colour> colour;
    Marker marker;
    std::vector<std::pair<std::string, std::uint32_t>> needs;
};
// Boost.Describe knows the members listed here and no others, so a new field must be added to this
// list as well. The listed order is the order the record test expects on the wire.
BOOST_DESCRIBE_STRUCT(Sample, (), (label, x, colour, marker, needs))

struct Bare {
    static constexpr std::string_view variant_name = "Bare";
};
BOOST_DESCRIBE_STRUCT(Bare, (), ())
struct Wrapped {
    static constexpr std::string_view variant_name = "Wrapped";
    // Marks a variant whose single member is written directly under its name. Fields lacks the
    // mark, so its one member still sits in an array, with 91 before it.
    static constexpr bool newtype = true;
    Sample sample;
};
BOOST_DESCRIBE_STRUCT(Wrapped, (), (sample))
struct Fields {
    static constexpr std::string_view variant_name = "Fields";
    std::uint64_t tick = 0;
};
BOOST_DESCRIBE_STRUCT(Fields, (), (tick))

struct Union {
    using variant_type = std::variant<Bare, Wrapped, Fields>;
    // The tests write both this struct and its bare variant, and both must give the same bytes.
    variant_type value;
};

TEST(MsgpackWriter, EnumerationsByName) {
    EXPECT_EQ(packed(Colour::Red), "a3 52 65 64");
    EXPECT_EQ(packed(Colour::DarkGreen), fixstr("DarkGreen"));
    EXPECT_THROW(packed(static_cast<Colour>(7)), wire::EncodeError);
}

TEST(MsgpackWriter, RecordsAreArraysOfTheirFieldsInOrder) {
    const Sample s{"log", -3, Colour::Red, {}, {{"log", 3}}};
    // 95 announces five fields: the label, fd for -3, the colour's name, 90 for the empty Marker,
    // and 91 92 for a list of one pair. An empty record keeps its place, so later fields do not
    // shift.
    EXPECT_EQ(packed(s), "95 a3 6c 6f 67 fd a3 52 65 64 90 91 92 a3 6c 6f 67 03");
    EXPECT_EQ(packed(Sample{}), "95 a0 00 c0 90 90");
    EXPECT_EQ(packed(Marker{}), "90");
}

TEST(MsgpackWriter, VariantsByName) {
    EXPECT_EQ(packed(Union{Bare{}}), fixstr("Bare"));
    EXPECT_EQ(packed(Union{Fields{200}}), "81 " + fixstr("Fields") + " 91 cc c8");
    // A newtype variant maps its name straight to the wrapped value, with no array around it.
    EXPECT_EQ(packed(Union{Wrapped{Sample{}}}), "81 " + fixstr("Wrapped") + " 95 a0 00 c0 90 90");
    EXPECT_EQ(packed(Union::variant_type{Bare{}}), fixstr("Bare"));
}

TEST(MsgpackWriter, AppendsToWhatTheBufferHolds) {
    std::vector<std::uint8_t> out = {0x01, 0x02};
    wire::MsgpackWriter w(out);
    wire::write(w, std::uint32_t{300});
    w.nil();
    w.finish();
    EXPECT_EQ(hex(out), "01 02 cd 01 2c c0");
    // finish() does not end the writer's life: it can go on where it stopped, but then needs
    // another finish() before the buffer is read.
    w.boolean(true);
    w.finish();
    EXPECT_EQ(hex(out), "01 02 cd 01 2c c0 c3");
}

// Written over, a buffer ends with exactly the new bytes, whether what it held was shorter, as long or
// longer than they are, and a write that fails leaves the bytes written before it.
TEST(MsgpackWriter, WritingOverABufferLeavesOnlyTheNewBytes) {
    const std::string fresh = "92 a2 6f 6b cd 01 2c";  // [ "ok", 300 ]
    // The new bytes number seven, so the four lengths cover a buffer that is empty, shorter, as
    // long and longer.
    for (std::size_t held : {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{200}}) {
        std::vector<std::uint8_t> out(held, 0xee);
        {
            wire::MsgpackWriter w(out, wire::MsgpackWriter::WriteOver{});
            w.array_header(2);
            w.str("ok");
            w.uint(300);
        }
        EXPECT_EQ(hex(out), fresh) << held << " bytes held";
    }
    std::vector<std::uint8_t> out(50, 0xee);
    try {
        wire::MsgpackWriter w(out, wire::MsgpackWriter::WriteOver{});
        w.str("ok");
        w.map_header(std::size_t{1} << 32);
        ADD_FAILURE() << "no exception";
    } catch (const wire::EncodeError&) {
    }
    // Three bytes remain of the 50 held: unwinding destroys the writer, which trims the vector to
    // what it had written.
    EXPECT_EQ(hex(out), "a2 6f 6b");
}

// A writer ended by an exception leaves exactly the bytes written before it.
TEST(MsgpackWriter, AFailedWriteLeavesTheBytesBeforeIt) {
    std::vector<std::uint8_t> out;
    try {
        wire::MsgpackWriter w(out);
        w.array_header(2);
        w.str("ok");
        w.map_header(std::size_t{1} << 32);
        ADD_FAILURE() << "no exception";
    } catch (const wire::EncodeError&) {
    }
    // The header 92 promises two elements and one follows, so what a failed write leaves behind is
    // not a complete value, and a caller must not pass it on as one.
    EXPECT_EQ(hex(out), "92 a2 6f 6b");
}

// Claimed room is value-initialised, so a writer must claim in proportion to what it writes: a
// writer that claimed a large buffer's whole spare capacity would make many writers appending in
// turn to that buffer quadratic, and room claimed but never written is a pass over memory for
// nothing (a few lines at most).
TEST(MsgpackWriter, RoomClaimedStaysInProportionToWhatIsWritten) {
    const std::vector<std::size_t> reserves = {0, 100, 1 << 20};
    const std::vector<std::size_t> prefixes = {0, 5000};
    for (std::size_t reserve : reserves) {
        for (std::size_t prefix : prefixes) {
            std::vector<std::uint8_t> out(prefix, 0x07);
            out.reserve(prefix + reserve);
            wire::MsgpackWriter w(out);
            for (int i = 0; i < 300; ++i) {
                // The text takes 25 bytes with its header and the number 5, so room is claimed in
                // uneven steps.
                i % 3 == 0 ? w.str("some text of a few bytes") : w.uint(70000);
                const std::size_t written = w.size() - prefix;
                // Before finish() the vector's size includes claimed room. After the first text,
                // 25 bytes are written and at most 114 may be in the vector.
                ASSERT_LE(out.size() - prefix, 2 * written + 64)
                    << "reserve " << reserve << ", prefix " << prefix << ", value " << i;
                ASSERT_LE(out.size() - w.size(), 256u)
                    << "reserve " << reserve << ", prefix " << prefix << ", value " << i;
            }
            w.finish();
            EXPECT_EQ(out.size(), w.size());
        }
    }
}

// Room claimed at once changes no byte: less written than claimed is trimmed, more grows on, and
// the claim is made once, after what the buffer held.
TEST(MsgpackWriter, RoomClaimedAtOnceGivesTheSameBytes) {
    // Ten values come to 40 bytes, far below a claim of 500, while 300 values go far beyond a
    // claim of 20 or 1; so both trimming and further growth are reached.
    const auto write_values = [](wire::MsgpackWriter& w, int n) {
        for (int i = 0; i < n; ++i) i % 2 == 0 ? w.str("text") : w.uint(static_cast<std::uint64_t>(i) * 1000);
    };
    struct Case {
        std::size_t prefix, claimed;
        int values;
    };
    for (const Case c : {Case{0, 0, 10}, Case{0, 500, 10}, Case{3, 500, 10}, Case{0, 20, 300}, Case{7, 1, 300}}) {
        std::vector<std::uint8_t> plain(c.prefix, 0x07);
        std::vector<std::uint8_t> claimed = plain;
        {
            wire::MsgpackWriter w(plain);
            write_values(w, c.values);
        }
        wire::MsgpackWriter w(claimed);
        w.reserve(c.claimed);
        EXPECT_GE(claimed.size(), c.prefix + c.claimed) << "the room is claimed at once";
        // A claim enlarges the vector but not size(), which counts written bytes, including those
        // held before the writer began.
        EXPECT_EQ(w.size(), c.prefix);
        write_values(w, c.values);
        // This writer is still alive at the comparison, so the claimed room must be trimmed by
        // hand.
        w.finish();
        EXPECT_EQ(claimed, plain) << "prefix " << c.prefix << ", claimed " << c.claimed << ", values " << c.values;
    }
}

// Many writers appending in turn to one buffer give the bytes of one writer writing it all.
TEST(MsgpackWriter, WritersAppendingInTurnMatchOneWriter) {
    std::vector<std::uint8_t> one;
    std::vector<std::uint8_t> many;
    // The texts add up to more than 40,000 bytes, so the appending writers first find spare
    // capacity and later have to grow the buffer.
    many.reserve(3000);
    {
        wire::MsgpackWriter whole(one);
        for (int i = 0; i < 2000; ++i) {
            const std::string text(static_cast<std::size_t>(i % 40), 'x');
            whole.str(text);
            // Each part is destroyed at the end of its round, which trims the buffer before the
            // next writer takes its end as the starting point. Two live writers on one buffer
            // would break this.
            wire::MsgpackWriter part(many);
            part.str(text);
        }
    }
    EXPECT_EQ(many, one);
}

}  // namespace

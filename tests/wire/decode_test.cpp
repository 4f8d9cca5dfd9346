/*
 * Checks that a msgpack payload decodes to the exact client message or is refused with the exact
 * error text and kind. One parameterized test serves the case tables, and each table is attached
 * to it by an instantiation, here or in another source file built on the same fixture. A second
 * table lists the message variants in wire order, and the tests that walk it use the row position
 * as the wire index. The remaining tests cover marker names, the cap on memory reserved for
 * announced counts, and the independence of a decoded message from its payload.
 */
#include "wire/decode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "decode_cases.hpp"
#include "payload.hpp"

// The table's test, its parts on the envelope and the bodies (the other parts are in
// decode_fields_test.cpp and decode_records_test.cpp), and the decoder's other properties.
namespace decode_cases {

// Runs once per table row. The type held by the row's expected value picks the branch: a
// ClientMessage means the payload must decode, a Fail means it must be refused.
TEST_P(DecodeTable, DecodesOrRefusesWithTheExactText) {
    const Case& c = GetParam();
    auto result = decode_client_message(c.payload);
    // get_if gives null when the row holds a Fail, so the else branch can take the Fail with
    // std::get without it throwing.
    if (const auto* message = std::get_if<ClientMessage>(&c.expected)) {
        // A failed ASSERT leaves the test, so value() below is reached only for a decoded message.
        // The streamed error text is evaluated only on failure, when there is an error to read.
        ASSERT_TRUE(result.ok()) << result.error().text;
        EXPECT_EQ(result.value(), *message);
    } else {
        const Fail& fail = std::get<Fail>(c.expected);
        // The same in reverse: the streamed name is evaluated only if the payload decoded after
        // all, so value() has a message to give.
        ASSERT_FALSE(result.ok()) << "decoded as " << result.value().name();
        // Text and kind are both EXPECT checks, so a row that differs in both reports both. The
        // kind matters on its own because callers can branch on it without parsing the text.
        EXPECT_EQ(result.error().text, fail.text);
        EXPECT_EQ(result.error().kind, fail.kind) << fail.text;
    }
}

namespace {

// The envelope and the variant identifier.
const Case kEnvelope[] = {
    {"canonical Connect", kConnectP1, kConnect},
    {"trailing bytes ignored", kConnectP1 + H("ff c1 00"), kConnect},
    {"variant by index", H("81 00 91 a2 70 31"), kConnect},
    {"variant by uint 8 index", H("81 cc 00 91 a2 70 31"), kConnect},
    {"variant by uint 64 index", H("81 cf 00 00 00 00 00 00 00 00 91 a2 70 31"), kConnect},
    {"variant name as bin", H("81") + B("Connect") + H("91 a2 70 31"), kConnect},
    {"index 40", H("81 28 91 a2 65 31"), CM{CM::ResumeSuspendedWork{"e1"}}},
    {"index 41", H("81 29 91 a2 70 31"), invalid_value("integer `41`", "variant index 0 <= i < 41")},
    {"huge index", H("cf ff ff ff ff ff ff ff ff"),
     invalid_value("integer `18446744073709551615`", "variant index 0 <= i < 41")},
    {"signed index", H("81 d0 00 91 a2 70 31"), invalid_type("integer `0`", "variant identifier")},
    {"negative fixint index", H("ff"), invalid_type("integer `-1`", "variant identifier")},
    {"bare Ping", H("a4 50 69 6e 67"), CM{CM::Ping{}}},
    {"bare index 1", H("01"), CM{CM::Ping{}}},
    {"bare uint 8 index 1", H("cc 01"), CM{CM::Ping{}}},
    {"Ping mapped to nil", H("81 a4 50 69 6e 67 c0"), CM{CM::Ping{}}},
    {"index 1 mapped to nil", H("81 01 c0"), CM{CM::Ping{}}},
    {"Ping mapped to an empty array", H("81 a4 50 69 6e 67 90"), Fail{K::WrongMarker, "wrong msgpack marker FixArray(0)"}},
    {"Ping mapped to 0", H("81 a4 50 69 6e 67 00"), Fail{K::WrongMarker, "wrong msgpack marker FixPos(0)"}},
    {"Ping mapped to -1", H("81 a4 50 69 6e 67 ff"), Fail{K::WrongMarker, "wrong msgpack marker FixNeg(-1)"}},
    {"Ping mapped to a str 8", H("81 a4 50 69 6e 67 d9"), Fail{K::WrongMarker, "wrong msgpack marker Str8"}},
    {"Ping value missing", H("81 a4 50 69 6e 67"), marker_read()},
    {"bare CheckPlayer", S("CheckPlayer"), CM{CM::CheckPlayer{}}},
    {"bare SaveGame by index", H("26"), CM{CM::SaveGame{}}},
    {"bare Connect", H("a7 43 6f 6e 6e 65 63 74"), invalid_type("unit variant", "struct variant")},
    {"lower-case name", S("connect"), Fail{K::UnknownVariant, "unknown variant `connect`, expected " + kMessageNames}},
    {"misspelt name", msg("Pinc", H("c0")), Fail{K::UnknownVariant, "unknown variant `Pinc`, expected " + kMessageNames}},
    {"unknown bin name with invalid UTF-8", H("81 c4 03 50 ff 67 c0"),
     Fail{K::UnknownVariant, "unknown variant `P\xef\xbf\xbdg`, expected " + kMessageNames}},
    {"unknown name with a line break", S("Pi\nng"),
     Fail{K::UnknownVariant, "unknown variant `Pi\\nng`, expected " + kMessageNames}},
    {"name with invalid UTF-8", H("a3 50 ff 67"),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"}},
    {"empty payload", H(""), marker_read()},
    {"empty map", H("80"), Fail{K::LengthMismatch, "array had incorrect length, expected 0"}},
    {"two-entry map", H("82 a4 50 69 6e 67 c0 a4 50 69 6e 67 c0"),
     Fail{K::LengthMismatch, "array had incorrect length, expected 2"}},
    {"map 16 of 3 entries", H("de 00 03"), Fail{K::LengthMismatch, "array had incorrect length, expected 3"}},
    {"map 16 with its count cut", H("de 00"), data_read_number()},
    {"map 32 with its count cut", H("df 00 00"), data_read_number()},
    {"bare nil", H("c0"), invalid_type("unit value", "variant identifier")},
    {"bare false", H("c2"), invalid_type("boolean `false`", "variant identifier")},
    {"bare float", H("cb 3f f0 00 00 00 00 00 00"), invalid_type("floating point `1.0`", "variant identifier")},
    {"bare float 32", H("ca 3f c0 00 00"), invalid_type("floating point `1.5`", "variant identifier")},
    {"bare array", H("92 01 02"), invalid_type("sequence", "variant identifier")},
    {"bare ext", H("d4 01 00"), invalid_type("newtype struct", "variant identifier")},
    {"map as the variant key", H("81 80 c0"), invalid_type("map", "variant identifier")},
    {"reserved byte", H("c1"), Fail{K::WrongMarker, "wrong msgpack marker Reserved"}},
    {"reserved byte as key", H("81 c1"), Fail{K::WrongMarker, "wrong msgpack marker Reserved"}},
    {"name text cut short", H("81 aa 43 6f 6e"), data_read_bytes()},
    {"str 8 name without its length", H("81 d9"), data_read_number()},
    {"int 8 index cut", H("d0"), data_read_number()},
};

// Bodies: array, map and bin forms.
const Case kBodies[] = {
    {"Connect array too long", msg("Connect", H("92") + S("p1") + S("x")),
     Fail{K::LengthMismatch, "array had incorrect length, expected 1"}},
    {"Connect array too long, surplus unread", msg("Connect", H("92") + S("p1") + H("c1")),
     Fail{K::LengthMismatch, "array had incorrect length, expected 1"}},
    {"Connect empty array", msg("Connect", H("90")),
     Fail{K::InvalidLength, "invalid length 0, expected struct variant ClientMessage::Connect with 1 element"}},
    {"Connect keyed by name, unknown key skipped",
     msg("Connect", H("82") + S("player_name") + S("p1") + S("extra") + H("93 01 02 03")), kConnect},
    {"Connect keyed by index", msg("Connect", H("81 00") + S("p1")), kConnect},
    {"Connect keyed by bin name", msg("Connect", H("81") + B("player_name") + S("p1")), kConnect},
    {"Connect with an unknown index key only", msg("Connect", H("81 05") + S("p1")),
     Fail{K::MissingField, "missing field `player_name`"}},
    {"Connect key with invalid UTF-8 skipped", msg("Connect", H("82 a2 ff fe 01") + S("player_name") + S("p1")), kConnect},
    {"Connect duplicate field", msg("Connect", H("82") + S("player_name") + S("a") + S("player_name") + S("b")),
     Fail{K::DuplicateField, "duplicate field `player_name`"}},
    {"duplicate by name and index, value unread", msg("Connect", H("82 00") + S("a") + S("player_name") + H("c1")),
     Fail{K::DuplicateField, "duplicate field `player_name`"}},
    {"Connect empty map", msg("Connect", H("80")), Fail{K::MissingField, "missing field `player_name`"}},
    {"key nil", msg("Connect", H("81 c0") + S("p1")), invalid_type("unit value", "field identifier")},
    {"key signed", msg("Connect", H("81 d0 00") + S("p1")), invalid_type("integer `0`", "field identifier")},
    {"key float", msg("Connect", H("81 ca 00 00 00 00") + S("p1")), invalid_type("floating point `0.0`", "field identifier")},
    {"key array", msg("Connect", H("81 90") + S("p1")), invalid_type("sequence", "field identifier")},
    {"key true", msg("Connect", H("81 c3") + S("p1")), invalid_type("boolean `true`", "field identifier")},
    {"body true", msg("Connect", H("c3")), invalid_type("boolean `true`", "struct variant ClientMessage::Connect")},
    {"body text", msg("Connect", S("abc")), invalid_type("string \"abc\"", "struct variant ClientMessage::Connect")},
    {"body text with escapes", msg("Connect", S("a\"\\\t\x01")),
     invalid_type("string \"a\\\"\\\\\\t\\u{1}\"", "struct variant ClientMessage::Connect")},
    {"body text with invalid UTF-8", msg("Connect", H("a2 61 ff")),
     Fail{K::InvalidUtf8, "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"}},
    {"body integer", msg("Connect", H("05")), invalid_type("integer `5`", "struct variant ClientMessage::Connect")},
    {"body negative integer", msg("Connect", H("d1 ff 00")), invalid_type("integer `-256`", "struct variant ClientMessage::Connect")},
    {"body nil", msg("Connect", H("c0")), invalid_type("unit value", "struct variant ClientMessage::Connect")},
    {"body float", msg("Connect", H("cb 3f f8 00 00 00 00 00 00")),
     invalid_type("floating point `1.5`", "struct variant ClientMessage::Connect")},
    {"body ext", msg("Connect", H("c7 01 05 00")), invalid_type("newtype struct", "struct variant ClientMessage::Connect")},
    {"body missing", msg("Connect", H("")), marker_read()},
    {"body non-empty bin", msg("Connect", B("a")), invalid_type("integer `97`", "a string")},
    {"body empty bin", msg("Connect", B("")),
     Fail{K::InvalidLength, "invalid length 0, expected struct variant ClientMessage::Connect with 1 element"}},
    {"array 16 body", msg("Connect", H("dc 00 01") + S("p1")), kConnect},
    {"map 32 body", msg("Connect", H("df 00 00 00 01 00") + S("p1")), kConnect},
};

}  // namespace

// A message is a bare identifier or a one-entry map from identifier to body. An unsigned index may
// have any width: 00, cc 00 and cf with eight zero bytes all select Connect, but d0 00 is refused
// as signed. The entry count is checked before any entry, so de 00 03 fails with 3 although
// nothing follows. A unit variant mapped to a value accepts nil alone and judges it by the marker:
// d9 is reported as Str8 without its missing length being read. Decoding stops at the end of the
// message, so the trailing ff c1 00 is ignored.
INSTANTIATE_TEST_SUITE_P(Envelope, DecodeTable, ::testing::ValuesIn(kEnvelope), case_name);
INSTANTIATE_TEST_SUITE_P(Bodies, DecodeTable, ::testing::ValuesIn(kBodies), case_name);

namespace {

// Every variant by name and by index: a unit variant decodes bare; a variant with fields given an empty
// array either decodes (all fields defaulted) or names its element count.
struct VariantRow {
    // The variant's wire name, sent as it stands in payloads and compared with what name()
    // returns, so case matters.
    const char* name;
    // The text starts with a space because it is appended straight to the variant name in the
    // expected error.
    const char* too_short;  // nullptr: a unit variant; "" : every field has a default
};

// Row position is the wire index: Connect is 0, Ping is 1 and ResumeSuspendedWork is 40. A row
// inserted in the middle shifts the index of every later one, so the order must match the
// alternatives of CM::Value. The count covers optional fields as well: CreateConstruction says 5
// although its layout may be left out.
const VariantRow kVariants[] = {
    {"Connect", " with 1 element"},          {"Ping", nullptr},
    {"SubscribeToArea", " with 1 element"},  {"UnsubscribeFromArea", " with 1 element"},
    {"FetchAreaState", " with 1 element"},   {"Move", " with 4 elements"},
    {"CheckPlayer", nullptr},                {"InitializeNewPlayer", " with 2 elements"},
    {"GoToArea", " with 1 element"},         {"CreateDesignation", " with 2 elements"},
    {"TagLeisure", " with 2 elements"},      {"UntagLeisure", " with 1 element"},
    {"CreateZone", " with 7 elements"},      {"CreateConstruction", " with 5 elements"},
    {"CancelConstruction", " with 1 element"}, {"CreatePlanting", " with 4 elements"},
    {"CancelPlanting", " with 1 element"},   {"GetBuildables", nullptr},
    {"GetPlantables", nullptr},              {"GetMyColonists", nullptr},
    {"QueueRecipe", " with 2 elements"},     {"GetRecipes", " with 1 element"},
    {"SetWorkPreferences", " with 2 elements"}, {"UpdateWorkshopRadius", " with 2 elements"},
    {"RemoveZone", " with 1 element"},       {"DebugSpawnGoblin", " with 3 elements"},
    {"DebugSpawnFaction", ""},               {"AddFactionGoal", " with 2 elements"},
    {"GetMyFactionGoals", nullptr},          {"RemoveFactionGoal", " with 2 elements"},
    {"ListAvailablePortals", nullptr},       {"OfferPortalLink", " with 2 elements"},
    {"CancelPortalOffer", " with 1 element"}, {"AcceptPortalLink", " with 2 elements"},
    {"RejectPortalLink", " with 2 elements"}, {"BreakPortalLink", " with 1 element"},
    {"SetPortalOpen", " with 2 elements"},   {"GetDebugWorldMeta", nullptr},
    {"SaveGame", nullptr},                   {"RenameOwnedMap", " with 2 elements"},
    {"ResumeSuspendedWork", " with 1 element"},
};

// The table holds one row per alternative, in wire order: each alternative, held by a message, gives the
// name of its row.
TEST(DecodeVariants, EachAlternativeHasItsName) {
    // Must come first and must be an ASSERT: the loop below indexes kVariants by alternative
    // number and would run past its end if an alternative had no row.
    ASSERT_EQ(std::size(kVariants), std::variant_size_v<CM::Value>);
    // variant_alternative_t needs a compile-time index, so an index sequence is expanded here
    // instead of looping. This requires each alternative to be default-constructible.
    const auto names = []<std::size_t... I>(std::index_sequence<I...>) {
        // The temporary messages are gone once the array is built, while the views stay in use, so
        // name() must return text that is not stored inside the message.
        return std::array<std::string_view, sizeof...(I)>{CM{std::variant_alternative_t<I, CM::Value>{}}.name()...};
    }(std::make_index_sequence<std::variant_size_v<CM::Value>>{});
    for (std::size_t i = 0; i < names.size(); ++i) {
        // An EXPECT, so a shifted table shows each wrong index in one run.
        EXPECT_EQ(names[i], kVariants[i].name) << "index " << i;
    }
}

// Sends each variant in its accepted forms, then checks the refusals. A unit variant needs no
// body; a variant with fields is given an empty array, which makes the decoder name its element
// count.
TEST(DecodeVariants, EveryVariantByNameAndIndex) {
    ASSERT_EQ(std::size(kVariants), std::variant_size_v<CM::Value>);
    for (std::size_t i = 0; i < std::size(kVariants); ++i) {
        const VariantRow& row = kVariants[i];
        SCOPED_TRACE(row.name);
        // Null has to be handled before the code below builds a std::string from too_short, which
        // is undefined for a null pointer.
        if (row.too_short == nullptr) {
            // For Ping these are a4 50 69 6e 67, then 81 a4 50 69 6e 67 c0, then the single byte
            // 01. An index up to 127 is its own msgpack encoding, so the cast to one byte works
            // for the 41 rows here.
            for (const Bytes& payload : {S(row.name), H("81") + S(row.name) + H("c0"), Bytes{static_cast<std::uint8_t>(i)}}) {
                auto result = decode_client_message(payload);
                ASSERT_TRUE(result.ok()) << result.error().text;
                // Comparing the index as well as the name catches a payload that lands on the
                // wrong alternative.
                EXPECT_EQ(result.value().index(), i);
                EXPECT_EQ(result.value().name(), row.name);
            }
            // Skips the bare-name check at the end of the loop, which expects a refusal and would
            // fail for a unit variant.
            continue;
        }
        // The same empty array by name and by index. For Move, at index 5, the second payload is
        // 81 05 90.
        for (const Bytes& payload : {msg(row.name, H("90")), H("81") + Bytes{static_cast<std::uint8_t>(i)} + H("90")}) {
            auto result = decode_client_message(payload);
            // An empty suffix marks DebugSpawnFaction, whose fields all have defaults, so zero
            // elements are enough for it.
            if (std::string(row.too_short).empty()) {
                ASSERT_TRUE(result.ok()) << result.error().text;
                EXPECT_EQ(result.value().index(), i);
                continue;
            }
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, K::InvalidLength);
            // For Move this gives "expected struct variant ClientMessage::Move with 4 elements";
            // the rows carry "1 element" in the singular themselves.
            const std::string suffix = std::string("expected struct variant ClientMessage::") + row.name + row.too_short;
            // Compares the ending only; the leading "invalid length 0" is pinned in full by the
            // Connect rows of the Bodies table.
            EXPECT_TRUE(result.error().text.ends_with(suffix)) << result.error().text;
        }
        // A missing body is not an empty body: even DebugSpawnFaction, which accepts an empty
        // array, is refused as a bare name.
        auto bare = decode_client_message(S(row.name));
        ASSERT_FALSE(bare.ok());
        EXPECT_EQ(bare.error().text, "invalid type: unit variant, expected struct variant");
    }
}

// An empty bin body acts as an empty array: only the variant whose fields all have defaults accepts it.
TEST(DecodeVariants, EmptyBinBodyOnlyForAllDefaults) {
    for (std::size_t i = 0; i < std::size(kVariants); ++i) {
        // Unit variants take nil and have no fields, so the question of defaults does not arise
        // for them.
        if (kVariants[i].too_short == nullptr) continue;
        SCOPED_TRACE(kVariants[i].name);
        // c4 00 is a bin 8 of length zero.
        auto by_index = decode_client_message(H("81") + Bytes{static_cast<std::uint8_t>(i)} + H("c4 00"));
        // One comparison checks both directions: the row with the empty suffix must decode and the
        // other rows with fields must be refused.
        EXPECT_EQ(by_index.ok(), std::string(kVariants[i].too_short).empty());
    }
}

TEST(DecodeMarkers, FormatNamesOfEveryFirstByte) {
    // Holds both ends of each range that packs a value into the marker, and every byte from c0 to
    // df. The packed part is what the name shows: 8f is FixMap(15) from its low four bits, bf is
    // FixStr(31) from its low five, and e0 is FixNeg(-32).
    const std::pair<std::uint8_t, const char*> rows[] = {
        {0x00, "FixPos(0)"},   {0x7f, "FixPos(127)"}, {0x80, "FixMap(0)"},    {0x8f, "FixMap(15)"},
        {0x90, "FixArray(0)"}, {0x9f, "FixArray(15)"}, {0xa0, "FixStr(0)"},   {0xbf, "FixStr(31)"},
        {0xc0, "Null"},        {0xc1, "Reserved"},    {0xc2, "False"},        {0xc3, "True"},
        {0xc4, "Bin8"},        {0xc5, "Bin16"},       {0xc6, "Bin32"},        {0xc7, "Ext8"},
        {0xc8, "Ext16"},       {0xc9, "Ext32"},       {0xca, "F32"},          {0xcb, "F64"},
        {0xcc, "U8"},          {0xcd, "U16"},         {0xce, "U32"},          {0xcf, "U64"},
        {0xd0, "I8"},          {0xd1, "I16"},         {0xd2, "I32"},          {0xd3, "I64"},
        {0xd4, "FixExt1"},     {0xd5, "FixExt2"},     {0xd6, "FixExt4"},      {0xd7, "FixExt8"},
        {0xd8, "FixExt16"},    {0xd9, "Str8"},        {0xda, "Str16"},        {0xdb, "Str32"},
        {0xdc, "Array16"},     {0xdd, "Array32"},     {0xde, "Map16"},        {0xdf, "Map32"},
        {0xe0, "FixNeg(-32)"}, {0xff, "FixNeg(-1)"},
    };
    for (const auto& [byte, name] : rows) {
        EXPECT_EQ(wire::marker_name(byte), name);
    }
    // And as a refused bool field sees them, nothing after the marker being read.
    for (std::uint8_t byte : {0xc4, 0xc7, 0xd8, 0xdb, 0xdd, 0xdf}) {
        // The second element of SetPortalOpen is the bool, and the payload ends right after its
        // marker. Reading a length or data before judging the type would give a read error instead
        // of the marker error expected here.
        auto r = decode_client_message(msg("SetPortalOpen", H("92") + S("p") + Bytes{byte}));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, "wrong msgpack marker " + wire::marker_name(byte));
    }
}

TEST(DecodeLimits, HugeDeclaredCountsDoNotAllocateAhead) {
    // A colonists list announcing 2^32-1 entries with one real entry: refused when the payload ends,
    // and the reservation stays small (AddressSanitizer would report an allocation of tens of GiB).
    auto r = decode_client_message(init_with(H("dd ff ff ff ff 94") + S("Ann") + S("Lee") + H("02 00")));
    ASSERT_FALSE(r.ok());
    // The first colonist decodes in full; the failure is the marker of the second, where the
    // payload has ended.
    EXPECT_EQ(r.error().text, "IO error while reading marker: failed to fill whole buffer");
    wire::MsgpackReader reader(Bytes(100, 0));
    // An entry takes at least one byte, so 100 remaining bytes cannot hold more than 100 entries.
    // At 64 bytes each that is 6400 bytes, below the fixed cap, so the payload size decides.
    EXPECT_EQ(reader.reserve_count(0xffffffffu, 64), 100u);
    wire::MsgpackReader big(Bytes(4u << 20, 0));
    // With 4 MiB of payload the fixed cap decides instead: 1 MiB divided by 64 bytes gives 16384
    // entries, far below the 4194304 the payload alone would allow.
    EXPECT_EQ(big.reserve_count(0xffffffffu, 64), (1u << 20) / 64);
}

TEST(DecodeOwnership, MessageOutlivesThePayload) {
    // Declared outside the inner block so that it is still alive after the payload and the result
    // are destroyed.
    ClientMessage message;
    {
        // A copy, because the bytes are overwritten below and kConnectP1 is shared with other
        // cases.
        Bytes payload = kConnectP1;
        auto r = decode_client_message(payload);
        ASSERT_TRUE(r.ok());
        message = std::move(r).value();
        // Zeroing the bytes before they are freed means a message still pointing into them would
        // no longer be backed by the text p1.
        std::fill(payload.begin(), payload.end(), 0);
    }
    // Compared after the block ends, so the message must hold its own copy of the player name.
    EXPECT_EQ(message, kConnect);
}

}  // namespace
}  // namespace decode_cases

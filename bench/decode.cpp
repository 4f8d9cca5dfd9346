// Decoding speed of client messages: a typical mix of commands, one payload after another, and the text
// form written for each decoded message's log line.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.hpp"
#include "wire/debug_text.hpp"
#include "wire/decode.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// MessagePack's short string form: one header byte with the length in its low five bits, then the
// text, so "Move" becomes 0xa4 and four letters. It holds at most 31 bytes; a length of 32 would
// vanish into the 0xa0 bits and read as an empty string.
Bytes str(std::string_view s) {
    Bytes out(s.size() + 1);
    out[0] = static_cast<std::uint8_t>(0xa0 | s.size());
    std::copy(s.begin(), s.end(), out.begin() + 1);
    return out;
}

// Joins the parts as they are and adds no headers, so the count in each array or map header must
// match the parts the caller puts after it.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes raw(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

// 36 characters, too long for the header str() writes, hence the separate id() with a length byte
// of its own (0xd9, 0x24).
const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

Bytes id() {
    Bytes out(kId.size() + 2);
    out[0] = 0xd9;
    out[1] = static_cast<std::uint8_t>(kId.size());
    std::copy(kId.begin(), kId.end(), out.begin() + 2);
    return out;
}

// What clients send most: moves, pings, zones, designations, subscriptions; now and then a new player.
std::vector<Bytes> command_mix() {
    // A command with fields is a one-entry map (0x81) from its name to an array of them; one
    // without is just its name or its index. The first Move carries 12 and -5 (0xd0 marks a signed
    // byte), and the last entry gives its field by name in a map instead of by position.
    return {
        cat({raw({0x81}), str("Move"), raw({0x94}), id(), raw({0x0c, 0xd0, 0xfb}), str("map_player1")}),
        str("Ping"),
        cat({raw({0x81}), str("Move"), raw({0x94}), id(), raw({0x2f, 0x05}), str("map_player1")}),
        cat({raw({0x81}), str("CreateZone"), raw({0x97}), str("map_player1"), raw({0x04, 0x05, 0x06, 0x03}),
             str("Stockpile"), raw({0xc2})}),
        cat({raw({0x81}), str("CreateDesignation"), raw({0x92}), id(), str("Chop")}),
        cat({raw({0x81}), str("SubscribeToArea"), raw({0x91}), str("map_player1")}),
        cat({raw({0x81}), str("TagLeisure"), raw({0x92}), id(), raw({0xcb, 0x3f, 0xe8, 0, 0, 0, 0, 0, 0})}),
        cat({raw({0x81}), str("CreateConstruction"), raw({0x95}), str(""), str("wooden_hut"), raw({0x0a, 0x0b}),
             raw({0x93, 0x92, 0x92, 0xc3, 0xc3, 0x92, 0xc3, 0xc2, 0x01, 0x01})}),
        cat({raw({0x81}), str("SetWorkPreferences"), raw({0x92}), id(), raw({0x83}), str("Haul"), raw({0x01}),
             str("Chop"), raw({0x05}), str("Craft"), raw({0x02})}),
        cat({raw({0x81}), str("InitializeNewPlayer"), raw({0x92}), str("Sunny Isle"), raw({0x93}),
             raw({0x94}), str("Ann"), str("Lee"), raw({0x02, 0x00}),
             raw({0x94}), str("Bo"), str("Ray"), raw({0x01, 0x01}),
             raw({0x94}), str("Cy"), str("Moss"), raw({0x03, 0x00})}),
        raw({0x13}),  // GetMyColonists by index
        cat({raw({0x81}), str("Connect"), raw({0x81}), str("player_name"), str("player1")}),
    };
}

void BM_DecodeCommandMix(benchmark::State& state) {
    const std::vector<Bytes> mix = command_mix();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const Bytes& payload : mix) {
            auto result = decode_client_message(payload);
            benchmark::DoNotOptimize(result);
            // Summed over all iterations, since SetBytesProcessed wants the total of the whole
            // run.
            bytes += payload.size();
        }
    }
    // Counts messages rather than passes over the mix: twelve per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mix.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DecodeCommandMix);

void BM_DecodeAndTextForm(benchmark::State& state) {
    const std::vector<Bytes> mix = command_mix();
    for (auto _ : state) {
        for (const Bytes& payload : mix) {
            auto result = decode_client_message(payload);
            // value() is taken without asking whether decoding succeeded, so every payload of the
            // mix has to be one that decodes.
            std::string text = debug_text(result.value(), base::limits::kLoggedMessageChars);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mix.size()));
}
BENCHMARK(BM_DecodeAndTextForm);

// The largest message a client may send (1 MiB) of the smallest colonist records: what it costs the
// connection's thread to decode it and to write its capped log line (the rest of the text form is
// only counted).
void BM_LargestMessage(benchmark::State& state) {
    Bytes payload = cat({raw({0x81}), str("InitializeNewPlayer"), raw({0x92, 0xa0})});
    // Five bytes go to the array header below and five to each record. With a limit of 1 MiB and
    // the 23 bytes so far, n is 1048548 / 5 = 209709; rounding down leaves the payload three bytes
    // under the limit.
    const std::size_t n = (base::limits::kMaxMessageBytes - payload.size() - 5) / 5;
    // The count needs the 32-bit array header, as the 16-bit one ends at 65535. Its bytes go
    // highest first: 00 03 33 2d for 209709.
    payload.insert(payload.end(), {0xdd, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                   static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    // Two empty strings and two zeros behind a four-field header, five bytes in all.
    for (std::size_t i = 0; i < n; ++i) payload.insert(payload.end(), {0x94, 0xa0, 0xa0, 0x00, 0x00});
    const bool with_text = state.range(0) != 0;
    for (auto _ : state) {
        auto result = decode_client_message(payload);
        if (with_text) {
            std::string text = debug_text(result.value(), base::limits::kLoggedMessageChars);
            benchmark::DoNotOptimize(text);
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_LargestMessage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A refused payload costs its error text: the unknown-variant text lists all 41 names.
void BM_DecodeErrors(benchmark::State& state) {
    // In order: a name in the wrong case, a Move with a float where the mix has an integer and
    // nothing after it, a Connect with no fields, and an empty payload.
    const std::vector<Bytes> bad = {
        str("ping"),
        cat({raw({0x81}), str("Move"), raw({0x94}), id(), raw({0xca, 0x3f, 0x80, 0, 0})}),
        cat({raw({0x81}), str("Connect"), raw({0x90})}),
        raw({}),
    };
    for (auto _ : state) {
        for (const Bytes& payload : bad) {
            auto result = decode_client_message(payload);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bad.size()));
}
BENCHMARK(BM_DecodeErrors);

// The largest bodies: a new player with many colonists (one allocation pattern per record).
void BM_DecodeManyColonists(benchmark::State& state) {
    const auto count = static_cast<std::uint16_t>(state.range(0));
    Bytes payload = cat({raw({0x81}), str("InitializeNewPlayer"), raw({0x92}), str("Isle"),
                         raw({0xdc, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)})});
    // Copies the whole payload for every record, so building takes quadratic time, but this
    // happens before the timed loop.
    for (std::uint16_t i = 0; i < count; ++i) {
        payload = cat({payload, raw({0x94}), str("Ann"), str("Lee"), raw({0x02, 0x00})});
    }
    for (auto _ : state) {
        auto result = decode_client_message(payload);
        benchmark::DoNotOptimize(result);
    }
    // Items are colonists here, not messages, so the rates of the different sizes compare the cost
    // per record.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_DecodeManyColonists)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

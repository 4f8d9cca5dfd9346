/*
 * Fixes the exact output of a ChaCha-based generator, from the raw block function up to bounded
 * ranges. The block function is compared with published vectors, then serves as the reference for
 * the generator's word stream. The other outputs are checked by running two generators from the
 * same seed, one drawing raw words and the other the derived form. Such pairs agree only if both
 * use up the same number of words, so a change in consumption fails as surely as a wrong value.
 */
#include "chacha12.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Builds the 16-word input state: four constants, eight key words, the counter and three nonce
// words. Key bytes are packed lowest first, so bytes 4, 5, 6 and 7 become 0x07060504.
std::array<std::uint32_t, 16> rfc_input(std::uint32_t counter, std::array<std::uint32_t, 3> nonce) {
    std::array<std::uint32_t, 16> s{0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t b = std::uint8_t(4 * i);
        s[4 + i] = std::uint32_t(b) | (std::uint32_t(b + 1) << 8) | (std::uint32_t(b + 2) << 16) |
                   (std::uint32_t(b + 3) << 24);
    }
    s[12] = counter;
    s[13] = nonce[0];
    s[14] = nonce[1];
    s[15] = nonce[2];
    return s;
}

// The round count is an argument, so the published 20-round vector also covers the code that the
// generator uses with 12.
TEST(ChaCha12, BlockFunctionMatchesRfc8439With20Rounds) {
    // RFC 8439, 2.3.2: key 00..1f, nonce 00:00:00:09:00:00:00:4a:00:00:00:00, block counter 1.
    const auto out = ChaCha12::block(rfc_input(1, {0x09000000u, 0x4a000000u, 0u}), 20);
    const std::array<std::uint32_t, 16> expected = {
        0xe4e7f110u, 0x15593bd1u, 0x1fdd0f50u, 0xc47120a3u, 0xc7f4d1c7u, 0x0368c033u, 0x9aaa2204u, 0x4e6cd4c3u,
        0x466482d2u, 0x09aa9f07u, 0x05d7c214u, 0xa2028bd9u, 0xd19c12b5u, 0xb94e16deu, 0xe883d0cbu, 0x4e3c50a2u,
    };
    EXPECT_EQ(out, expected);
}

TEST(ChaCha12, GeneratorWithZeroKeyGivesTheKnownTwelveRoundKeystream) {
    // The all-zero key and nonce keystream of ChaCha with 12 rounds, first 32 bytes.
    ChaCha12 rng(ChaCha12::Key{});
    std::array<std::uint8_t, 32> bytes{};
    // The 32 bytes are the first eight words of the stream, so this covers key setup, round count
    // and byte order together.
    rng.fill_bytes(bytes);
    const std::array<std::uint8_t, 32> expected = {
        0x9b, 0xf4, 0x9a, 0x6a, 0x07, 0x55, 0xf9, 0x53, 0x81, 0x1f, 0xce, 0x12, 0x5f, 0x26, 0x83, 0xd5,
        0x04, 0x29, 0xc3, 0xbb, 0x49, 0xe0, 0x74, 0x14, 0x7e, 0x00, 0x89, 0xa5, 0x2e, 0xae, 0x15, 0x5f,
    };
    EXPECT_EQ(bytes, expected);
}

TEST(ChaCha12, StreamIsFourBlocksPerRefillWithARunningCounter) {
    ChaCha12::Key key{};
    // Gives 1, 8, 15 and so on up to 218. All 32 bytes differ, so a swapped or misplaced key byte
    // changes the result.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = std::uint8_t(i * 7 + 1);
    ChaCha12 rng(key);
    std::array<std::uint32_t, 16> in{0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
    for (int i = 0; i < 8; ++i) {
        in[4 + i] = std::uint32_t(key[4 * i]) | (std::uint32_t(key[4 * i + 1]) << 8) |
                    (std::uint32_t(key[4 * i + 2]) << 16) | (std::uint32_t(key[4 * i + 3]) << 24);
    }
    // Eight blocks: two refills of the 64-word buffer.
    for (std::uint32_t blk = 0; blk < 8; ++blk) {
        // Only the counter word changes between blocks; the words after it stay zero.
        in[12] = blk;
        const auto expected = ChaCha12::block(in, 12);
        for (int w = 0; w < 16; ++w) ASSERT_EQ(rng.next_u32(), expected[w]) << "block " << blk << " word " << w;
    }
    // The counter moves by four per refill. A value of 8 after 128 words also shows that the next
    // refill waits until another word is asked for.
    EXPECT_EQ(rng.block_counter(), 8u);
}

TEST(ChaCha12, SixtyFourBitOutputsTakeTheLowWordFirstAlsoAcrossARefill) {
    // The buffer holds 64 words. After skipping 63, the low half is the last word of one refill
    // and the high half the first of the next; 62 ends exactly on the boundary, and 1 shows that
    // pairs need no alignment.
    for (std::size_t skip : {0u, 1u, 62u, 63u, 64u}) {
        ChaCha12 words = ChaCha12::from_seed_u64(42);
        ChaCha12 pairs = ChaCha12::from_seed_u64(42);
        for (std::size_t i = 0; i < skip; ++i) {
            words.next_u32();
            pairs.next_u32();
        }
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t lo = words.next_u32();
            const std::uint64_t hi = words.next_u32();
            EXPECT_EQ(pairs.next_u64(), (hi << 32) | lo) << "after skipping " << skip;
        }
    }
}

TEST(ChaCha12, BytesAreWordsInLittleEndianOrder) {
    ChaCha12 words = ChaCha12::from_seed_u64(7);
    ChaCha12 bytes = ChaCha12::from_seed_u64(7);
    std::array<std::uint8_t, 16> b{};
    bytes.fill_bytes(b);
    for (int w = 0; w < 4; ++w) {
        const std::uint32_t v = words.next_u32();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b[4 * w + i], std::uint8_t(v >> (8 * i)));
    }
    // Both consumed exactly four words.
    EXPECT_EQ(words.next_u32(), bytes.next_u32());
}

TEST(ChaCha12, FloatsAreTheTop53BitsOverTwoToThe53) {
    ChaCha12 a = ChaCha12::from_seed_u64(3);
    ChaCha12 b = ChaCha12::from_seed_u64(3);
    for (int i = 0; i < 1000; ++i) {
        const double f = a.next_f64();
        const std::uint64_t u = b.next_u64();
        // Exact comparison is right here: a 53-bit integer fits a double without rounding, and
        // scaling by a power of two keeps it exact. The largest result is (2^53 - 1) / 2^53, still
        // below 1.
        ASSERT_EQ(f, std::ldexp(double(u >> 11), -53));
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
    }
}

TEST(ChaCha12, RangesStayInsideAndReachEveryValue) {
    struct Case {
        std::int32_t lo, hi;
    };
    for (Case c : {Case{0, 0}, Case{-2, 2}, Case{0, 39}, Case{-12, 12}, Case{3, 44}, Case{-5, -3}}) {
        ChaCha12 rng = ChaCha12::from_seed_u64(11);
        std::set<std::int32_t> seen;
        // The widest case, 3 to 44, has 42 values, so each is expected about 95 times. The fixed
        // seed makes the outcome repeatable.
        for (int i = 0; i < 4000; ++i) {
            const std::int32_t v = rng.gen_range_i32(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), std::size_t(c.hi - c.lo + 1)) << c.lo << ".." << c.hi;
    }
    ChaCha12 rng = ChaCha12::from_seed_u64(5);
    bool negative = false, positive = false;
    for (int i = 0; i < 64; ++i) {
        // The full range has 2^32 values, a count that wraps to 0 in 32 bits and so can't go
        // through the ordinary multiplication.
        const std::int32_t v = rng.gen_range_i32(INT32_MIN, INT32_MAX);
        negative |= v < 0;
        positive |= v > 0;
    }
    EXPECT_TRUE(negative && positive);
    const std::uint64_t big = rng.gen_range_u64(std::uint64_t(1) << 63, UINT64_MAX);
    EXPECT_GE(big, std::uint64_t(1) << 63);
    EXPECT_EQ(rng.gen_range_i64(-9, -9), -9);
    EXPECT_EQ(rng.gen_range_i32(4, 1), 4);  // reversed: the low end
}

TEST(ChaCha12, RangesTakeTheHighHalfOfAWideningProductAndRejectAboveTheZone) {
    // The exact draws are part of the contract (island shapes, wandering and fleeing depend on them):
    // one word v per try, m = v * range in 64 bits, the try is used up when the low half of m exceeds
    // (range << leading_zeros(range)) - 1, else the value is low + the high half of m.
    struct Case {
        std::int32_t lo, hi;
    };
    const Case cases[] = {{-2, 2}, {0, 39}, {-12, 12}, {3, 44}, {0, 0}, {-1000, (1 << 30) + 5}, {0, 1 << 30}};
    for (const Case& c : cases) {
        ChaCha12 rng = ChaCha12::from_seed_u64(21);
        ChaCha12 words = ChaCha12::from_seed_u64(21);
        // Unsigned arithmetic gives the right count for negative bounds and avoids signed
        // overflow: -2 to 2 gives 5.
        const std::uint32_t range = std::uint32_t(c.hi) - std::uint32_t(c.lo) + 1u;
        std::uint32_t zone = range;
        while ((zone & 0x80000000u) == 0) zone <<= 1;
        // For a range of 5 the shifted value is 0xA0000000, so the zone is 0x9FFFFFFF. A word of
        // 0x80000000 gives m = 0x280000000: the low half is inside the zone and the high half is
        // 2, so the draw is -2 + 2 = 0.
        zone -= 1;
        int rejected = 0;
        for (int i = 0; i < 300; ++i) {
            std::int32_t expected = 0;
            for (;;) {
                const std::uint64_t m = std::uint64_t(words.next_u32()) * range;
                if (std::uint32_t(m) <= zone) {
                    expected = std::int32_t(std::uint32_t(c.lo) + std::uint32_t(m >> 32));
                    break;
                }
                ++rejected;
            }
            ASSERT_EQ(rng.gen_range_i32(c.lo, c.hi), expected) << c.lo << ".." << c.hi << " draw " << i;
        }
        // Both used up the same words, the rejected ones included.
        EXPECT_EQ(rng.next_u32(), words.next_u32()) << c.lo << ".." << c.hi;
        // In these cases the zone covers about half of all low halves, so 300 draws should reject
        // roughly 300 words. The bound proves that the rejection path ran. Even a range of one
        // value uses up words.
        if (range == 1 || range > (1u << 30)) {
            EXPECT_GT(rejected, 50) << c.lo << ".." << c.hi;
        }
    }
}

TEST(ChaCha12, SmallRangesAreUnbiased) {
    // A range that divides 2^32 badly (3 * 2^30 + 1 values) shows modulo bias as a skew of about a
    // third between the lower and the upper part; the widening multiply with rejection has none.
    ChaCha12 rng = ChaCha12::from_seed_u64(99);
    const std::uint32_t hi = 3u * (1u << 30);
    int lower = 0;
    const int n = 60000;
    for (int i = 0; i < n; ++i) lower += rng.gen_range_u32(0, hi) < (1u << 30) ? 1 : 0;
    // With a plain modulo, nearly all values below 2^30 would be hit by two words each, giving
    // about 1/2 instead of 1/3. The tolerance is around ten standard deviations.
    EXPECT_NEAR(double(lower) / n, 1.0 / 3.0, 0.02);

    std::array<int, 6> counts{};
    for (int i = 0; i < 60000; ++i) ++counts[std::size_t(rng.gen_range_i32(0, 5))];
    // The standard deviation of each count is about 91, so 450 allows nearly five of them.
    for (int c : counts) EXPECT_NEAR(c, 10000, 450);
}

TEST(ChaCha12, EntropySeededGeneratorsDiffer) {
    auto a = ChaCha12::from_entropy();
    auto b = ChaCha12::from_entropy();
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    // Four 64-bit outputs are compared as a whole, which makes a chance match of independent seeds
    // practically impossible.
    std::vector<std::uint64_t> va, vb;
    for (int i = 0; i < 4; ++i) {
        va.push_back(a->next_u64());
        vb.push_back(b->next_u64());
    }
    EXPECT_NE(va, vb);
}

}  // namespace

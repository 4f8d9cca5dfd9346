/*
 * A ChaCha generator with 12 rounds that turns a key and a 64-bit stream number into a repeatable
 * sequence of words. Refilling runs the block function on successive counter values, and the draws
 * take words from that buffer through one shared index. The same key and stream therefore give the
 * same results only for the same calls in the same order. Bounded draws reject some words to stay
 * unbiased, so how many they use varies.
 */
#include "chacha12.hpp"

#include <bit>
#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include <fmt/format.h>

namespace {

constexpr std::array<std::uint32_t, 4> kSigma = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};

inline void quarter(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
    x[a] += x[b]; x[d] = std::rotl(x[d] ^ x[a], 16);
    x[c] += x[d]; x[b] = std::rotl(x[b] ^ x[c], 12);
    x[a] += x[b]; x[d] = std::rotl(x[d] ^ x[a], 8);
    x[c] += x[d]; x[b] = std::rotl(x[b] ^ x[c], 7);
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace

std::array<std::uint32_t, 16> ChaCha12::block(const std::array<std::uint32_t, 16>& input, int rounds) {
    std::array<std::uint32_t, 16> x = input;
    // Each pass does two rounds, one down the columns of the 4 x 4 state and one along its
    // diagonals, so 12 rounds take six passes.
    for (int i = 0; i < rounds; i += 2) {
        quarter(x, 0, 4, 8, 12);
        quarter(x, 1, 5, 9, 13);
        quarter(x, 2, 6, 10, 14);
        quarter(x, 3, 7, 11, 15);
        quarter(x, 0, 5, 10, 15);
        quarter(x, 1, 6, 11, 12);
        quarter(x, 2, 7, 8, 13);
        quarter(x, 3, 4, 9, 14);
    }
    // Without adding the input back, the rounds could be run backwards from the output to the key.
    for (int i = 0; i < 16; ++i) x[i] += input[i];
    return x;
}

ChaCha12::ChaCha12(const Key& key, std::uint64_t stream) {
    for (int i = 0; i < 4; ++i) state_[i] = kSigma[i];
    for (int i = 0; i < 8; ++i) state_[4 + i] = load_le32(key.data() + 4 * i);
    // Words 12 and 13 belong to the block counter, which refill sets before each block.
    state_[14] = std::uint32_t(stream);
    state_[15] = std::uint32_t(stream >> 32);
}

ChaCha12 ChaCha12::from_seed_u64(std::uint64_t seed) {
    Key key{};
    for (int i = 0; i < 8; ++i) key[i] = std::uint8_t(seed >> (8 * i));
    return ChaCha12(key);
}

Result<ChaCha12> ChaCha12::from_entropy() {
    Key key{};
    std::size_t got = 0;
    while (got < key.size()) {
        // The call may return fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what it already has.
        ssize_t n = getrandom(key.data() + got, key.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            return make_err(fmt::format("from_entropy failed: {} (os error {})", std::strerror(err), err));
        }
        got += std::size_t(n);
    }
    return ChaCha12(key);
}

void ChaCha12::refill() {
    for (std::size_t b = 0; b < kBufferWords / 16; ++b) {
        state_[12] = std::uint32_t(counter_);
        state_[13] = std::uint32_t(counter_ >> 32);
        auto out = block(state_, 12);
        std::memcpy(buffer_.data() + 16 * b, out.data(), sizeof out);
        ++counter_;
    }
    index_ = 0;
}

std::uint32_t ChaCha12::next_u32() {
    if (index_ >= kBufferWords) refill();
    return buffer_[index_++];
}

std::uint64_t ChaCha12::next_u64() {
    // Two words, low first; a pair split by the end of the buffer takes its high word from the next one.
    if (index_ + 1 < kBufferWords) {
        std::uint64_t lo = buffer_[index_], hi = buffer_[index_ + 1];
        index_ += 2;
        return (hi << 32) | lo;
    }
    if (index_ >= kBufferWords) {
        refill();
        std::uint64_t lo = buffer_[0], hi = buffer_[1];
        index_ = 2;
        return (hi << 32) | lo;
    }
    // The last word must be read before refill overwrites it.
    std::uint64_t lo = buffer_[kBufferWords - 1];
    refill();
    std::uint64_t hi = buffer_[0];
    index_ = 1;
    return (hi << 32) | lo;
}

void ChaCha12::fill_bytes(std::span<std::uint8_t> out) {
    std::size_t i = 0;
    while (i < out.size()) {
        std::uint32_t w = next_u32();
        // Bytes left of the last word are discarded: filling 5 bytes and then 3 uses three words,
        // while filling 8 at once uses two.
        for (int b = 0; b < 4 && i < out.size(); ++b, ++i) out[i] = std::uint8_t(w >> (8 * b));
    }
}

double ChaCha12::next_f64() {
    // The top 53 bits divided by 2^53, as many as a double holds exactly, so the result is at
    // least 0 and below 1.
    return double(next_u64() >> 11) * (1.0 / 9007199254740992.0);
}

std::uint32_t ChaCha12::gen_range_u32(std::uint32_t low, std::uint32_t high) {
    if (high < low) return low;
    const std::uint32_t range = high - low + 1u;
    if (range == 0) return next_u32();  // the whole 32-bit range
    // Accept zone: the largest multiple-of-range boundary approximation that keeps the result unbiased.
    const std::uint32_t zone = (range << std::countl_zero(range)) - 1u;
    for (;;) {
        // The high half of the product is the offset and the low half decides acceptance. For 1 to
        // 6, range is 6 and zone is 6 * 2^29 - 1: each offset 0 to 5 keeps exactly 2^29 words, and
        // a quarter of all words are drawn again.
        std::uint64_t m = std::uint64_t(next_u32()) * range;
        if (std::uint32_t(m) <= zone) return low + std::uint32_t(m >> 32);
    }
}

std::int32_t ChaCha12::gen_range_i32(std::int32_t low, std::int32_t high) {
    if (high < low) return low;
    // Unsigned arithmetic wraps where a signed difference could overflow: -5 to 5 gives span 10,
    // and offset 7 gives 2.
    std::uint32_t span = std::uint32_t(high) - std::uint32_t(low);
    std::uint32_t off = gen_range_u32(0, span);
    return std::int32_t(std::uint32_t(low) + off);
}

std::uint64_t ChaCha12::gen_range_u64(std::uint64_t low, std::uint64_t high) {
    if (high < low) return low;
    const std::uint64_t range = high - low + 1u;
    if (range == 0) return next_u64();
    const std::uint64_t zone = (range << std::countl_zero(range)) - 1u;
    for (;;) {
        // The product needs 128 bits. Every try takes two words even for a small range, so
        // swapping this for the 32-bit draw changes all later results.
        unsigned __int128 m = (unsigned __int128)next_u64() * range;
        if (std::uint64_t(m) <= zone) return low + std::uint64_t(m >> 64);
    }
}

std::int64_t ChaCha12::gen_range_i64(std::int64_t low, std::int64_t high) {
    if (high < low) return low;
    std::uint64_t span = std::uint64_t(high) - std::uint64_t(low);
    std::uint64_t off = gen_range_u64(0, span);
    return std::int64_t(std::uint64_t(low) + off);
}

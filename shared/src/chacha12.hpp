#pragma once
// ChaCha with 12 rounds as a random number generator: a 256-bit key, a 64-bit block counter and a
// 64-bit stream id, producing four blocks (64 words) at a time. Words are handed out in order; 64-bit
// outputs are two consecutive words, low word first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "result.hpp"

class ChaCha12 {
public:
    using Key = std::array<std::uint8_t, 32>;
    static constexpr std::size_t kBufferWords = 64;

    // Key from the bytes given; counter and stream 0.
    explicit ChaCha12(const Key& key, std::uint64_t stream = 0);
    // Convenience for tests: the key is the little-endian bytes of `seed`, the rest zero.
    static ChaCha12 from_seed_u64(std::uint64_t seed);
    // Key from 32 bytes of operating-system entropy; fails with "from_entropy failed: {os error}".
    static Result<ChaCha12> from_entropy();

    std::uint32_t next_u32();
    std::uint64_t next_u64();
    // Fills `out` from the next words, each word's bytes in little-endian order; a partial last word
    // is used up whole.
    void fill_bytes(std::span<std::uint8_t> out);
    // Uniform in [0, 1): the top 53 bits of a 64-bit output divided by 2^53.
    double next_f64();
    // Uniform integers over the closed range [low, high] without bias (widening multiply with
    // rejection). Precondition low <= high; a reversed range returns low without drawing.
    std::int32_t gen_range_i32(std::int32_t low, std::int32_t high);
    std::uint32_t gen_range_u32(std::uint32_t low, std::uint32_t high);
    std::int64_t gen_range_i64(std::int64_t low, std::int64_t high);
    std::uint64_t gen_range_u64(std::uint64_t low, std::uint64_t high);

    // One block of the ChaCha function with the given number of rounds over a 16-word input state
    // (constants, key, counter, stream/nonce), the input added back in.
    static std::array<std::uint32_t, 16> block(const std::array<std::uint32_t, 16>& input, int rounds);

    std::uint64_t block_counter() const { return counter_; }

private:
    void refill();

    std::array<std::uint32_t, 16> state_{};  // counter words (12, 13) are filled in per block
    std::uint64_t counter_ = 0;
    std::array<std::uint32_t, kBufferWords> buffer_{};
    std::size_t index_ = kBufferWords;  // empty until the first draw
};

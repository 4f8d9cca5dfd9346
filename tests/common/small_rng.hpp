#pragma once
// A small reproducible number source for tests that pick tiles and counts at random.

#include <cstdint>

struct SmallRng {
    std::uint32_t seed;
    // The next number, 0 to 32767.
    std::uint32_t operator()() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    }
};

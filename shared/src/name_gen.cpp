/*
 * Draws first and last names independently from two lists, so the same name can come up again.
 * Each thread has its own generator, and drawing needs no lock.
 */
#include "name_gen.hpp"

#include <cstdint>
#include <random>

namespace name_gen {
namespace {

std::mt19937_64& thread_generator() {
    // Seeded once, on the thread's first draw.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return generator;
}

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& list) {
    // Both bounds are inclusive, hence N - 1; the list must not be empty.
    std::uniform_int_distribution<std::size_t> index(0, N - 1);
    return list[index(thread_generator())];
}

}  // namespace

std::string_view random_first_name() { return pick(FIRST_NAMES); }

std::string_view random_last_name() { return pick(LAST_NAMES); }

GeneratedName random_name() {
    GeneratedName name;
    name.first = std::string(random_first_name());
    name.last = std::string(random_last_name());
    return name;
}

}  // namespace name_gen

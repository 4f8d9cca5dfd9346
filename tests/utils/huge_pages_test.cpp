#include "utils/huge_pages.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

bool kernel_has_huge_pages() { return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"); }

TEST(HugePages, LargeRequestsLieOnHugePageBoundariesAndAreAdvised) {
    for (std::size_t bytes : {utils::huge_pages::kMinBytes, utils::huge_pages::kPageBytes, 3 * utils::huge_pages::kPageBytes + 17}) {
        void* p = utils::huge_pages::allocate(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % utils::huge_pages::kPageBytes, 0u) << bytes;
        // Every byte asked for is there to write and read back.
        std::memset(p, 0x5a, bytes);
        EXPECT_EQ(static_cast<unsigned char*>(p)[bytes - 1], 0x5a);
        if (kernel_has_huge_pages()) {
            EXPECT_TRUE(utils::huge_pages::advised_for_huge_pages(p)) << bytes;
        }
        utils::huge_pages::deallocate(p, bytes);
    }
}

TEST(HugePages, GivenBackMappingsAreGone) {
    if (!kernel_has_huge_pages()) GTEST_SKIP() << "no transparent huge pages here";
    void* p = utils::huge_pages::allocate(2 * utils::huge_pages::kPageBytes);
    ASSERT_TRUE(utils::huge_pages::advised_for_huge_pages(p));
    utils::huge_pages::deallocate(p, 2 * utils::huge_pages::kPageBytes);
    EXPECT_FALSE(utils::huge_pages::advised_for_huge_pages(p));
}

TEST(HugePages, SmallRequestsStayOnTheHeap) {
    void* p = utils::huge_pages::allocate(64);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(utils::huge_pages::advised_for_huge_pages(p));
    utils::huge_pages::deallocate(p, 64);
}

// A vector keeps its values while it grows from the heap into huge pages and back down on a copy.
TEST(HugePages, VectorGrowsAcrossTheThreshold) {
    std::vector<std::string, utils::huge_pages::Allocator<std::string>> v;
    const std::size_t n = 3 * utils::huge_pages::kMinBytes / sizeof(std::string);
    for (std::size_t i = 0; i < n; ++i) v.push_back("value " + std::to_string(i));
    if (kernel_has_huge_pages()) {
        EXPECT_TRUE(utils::huge_pages::advised_for_huge_pages(v.data()));
    }
    for (std::size_t i = 0; i < n; i += 997) EXPECT_EQ(v[i], "value " + std::to_string(i));
    v.resize(10);
    v.shrink_to_fit();
    EXPECT_EQ(v.back(), "value 9");
    EXPECT_FALSE(utils::huge_pages::advised_for_huge_pages(v.data()));

    std::vector<std::uint32_t, utils::huge_pages::Allocator<std::uint32_t>> slots(utils::huge_pages::kPageBytes, 7);
    std::iota(slots.begin(), slots.begin() + 100, 0u);
    auto copy = slots;
    EXPECT_EQ(copy, slots);
    EXPECT_NE(copy.data(), slots.data());
}

std::uintptr_t heap_end() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

// Blocks of the heap that are large (so that few of them move its end far) but below the size from
// which they would be mapped on their own; their bytes are never touched.
struct HeapBlocks {
    static constexpr std::size_t kBytes = std::size_t{16} << 20;
    HeapBlocks() {
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * kBytes));
        // Room for every block taken: a list growing on the heap would land above the blocks and
        // hold the heap's end up when they are given back.
        taken.reserve(1024);
    }
    ~HeapBlocks() {
        for (void* p : taken) std::free(p);
    }
    void* take() {
        void* p = std::malloc(kBytes);
        taken.push_back(p);
        return p;
    }
    std::vector<void*> taken;
};

// The heap is marked for huge pages from the first call on, what it grows by is marked by the next
// call, what is freed at its end stays until it is given back, and what it takes again is marked
// again.
TEST(HugePages, TheHeapIsMarkedAsItGrows) {
    if (!utils::huge_pages::kHeapIsMalloc) GTEST_SKIP() << "the sanitizer's allocator is not the heap";
    if (!kernel_has_huge_pages()) GTEST_SKIP() << "no transparent huge pages here";
    utils::huge_pages::advise_heap();
    HeapBlocks blocks;
    // The first call left room marked at the heap's end: a block taken from there is marked (the
    // first block may begin in the free end the heap had before).
    blocks.take();
    EXPECT_TRUE(utils::huge_pages::advised_for_huge_pages(blocks.take()));

    // Past the marked room the heap grows, and the new part is marked at the next call.
    const std::uintptr_t marked_end = heap_end();
    void* beyond = nullptr;
    while (heap_end() == marked_end) beyond = blocks.take();
    beyond = blocks.take();
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(beyond), marked_end);
    EXPECT_FALSE(utils::huge_pages::advised_for_huge_pages(beyond));
    utils::huge_pages::advise_heap();
    EXPECT_TRUE(utils::huge_pages::advised_for_huge_pages(beyond));

    // What is freed at the heap's end stays there, marked, for the world to grow into, until the
    // free end is given back (as the network does after connections close).
    for (void* p : blocks.taken) std::free(p);
    blocks.taken.clear();
    EXPECT_GT(heap_end(), reinterpret_cast<std::uintptr_t>(beyond));
    malloc_trim(0);
    ASSERT_LT(heap_end(), reinterpret_cast<std::uintptr_t>(beyond));

    // Given back and taken again: marked again.
    utils::huge_pages::advise_heap();
    const std::uintptr_t trimmed_end = heap_end();
    void* again = nullptr;
    while (heap_end() == trimmed_end) again = blocks.take();
    again = blocks.take();
    utils::huge_pages::advise_heap();
    EXPECT_TRUE(utils::huge_pages::advised_for_huge_pages(again));

    // The blocks are memory like any other.
    std::memset(again, 0x5a, 4096);
    EXPECT_EQ(static_cast<unsigned char*>(again)[4095], 0x5a);
}

}  // namespace

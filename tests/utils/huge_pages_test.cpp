#include "utils/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

bool kernel_has_huge_pages() { return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"); }

TEST(HugePages, LargeRequestsLieOnHugePageBoundariesAndAreAdvised) {
    for (std::size_t bytes : {huge_pages::kMinBytes, huge_pages::kPageBytes, 3 * huge_pages::kPageBytes + 17}) {
        void* p = huge_pages::allocate(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % huge_pages::kPageBytes, 0u) << bytes;
        // Every byte asked for is there to write and read back.
        std::memset(p, 0x5a, bytes);
        EXPECT_EQ(static_cast<unsigned char*>(p)[bytes - 1], 0x5a);
        if (kernel_has_huge_pages()) {
            EXPECT_TRUE(huge_pages::advised_for_huge_pages(p)) << bytes;
        }
        huge_pages::deallocate(p, bytes);
    }
}

TEST(HugePages, GivenBackMappingsAreGone) {
    if (!kernel_has_huge_pages()) GTEST_SKIP() << "no transparent huge pages here";
    void* p = huge_pages::allocate(2 * huge_pages::kPageBytes);
    ASSERT_TRUE(huge_pages::advised_for_huge_pages(p));
    huge_pages::deallocate(p, 2 * huge_pages::kPageBytes);
    EXPECT_FALSE(huge_pages::advised_for_huge_pages(p));
}

TEST(HugePages, SmallRequestsStayOnTheHeap) {
    void* p = huge_pages::allocate(64);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(huge_pages::advised_for_huge_pages(p));
    huge_pages::deallocate(p, 64);
}

// A vector keeps its values while it grows from the heap into huge pages and back down on a copy.
TEST(HugePages, VectorGrowsAcrossTheThreshold) {
    std::vector<std::string, huge_pages::Allocator<std::string>> v;
    const std::size_t n = 3 * huge_pages::kMinBytes / sizeof(std::string);
    for (std::size_t i = 0; i < n; ++i) v.push_back("value " + std::to_string(i));
    if (kernel_has_huge_pages()) {
        EXPECT_TRUE(huge_pages::advised_for_huge_pages(v.data()));
    }
    for (std::size_t i = 0; i < n; i += 997) EXPECT_EQ(v[i], "value " + std::to_string(i));
    v.resize(10);
    v.shrink_to_fit();
    EXPECT_EQ(v.back(), "value 9");
    EXPECT_FALSE(huge_pages::advised_for_huge_pages(v.data()));

    std::vector<std::uint32_t, huge_pages::Allocator<std::uint32_t>> slots(huge_pages::kPageBytes, 7);
    std::iota(slots.begin(), slots.begin() + 100, 0u);
    auto copy = slots;
    EXPECT_EQ(copy, slots);
    EXPECT_NE(copy.data(), slots.data());
}

}  // namespace

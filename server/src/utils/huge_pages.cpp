#include "utils/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace huge_pages {
namespace {

std::size_t mapped_bytes(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes < kMinBytes) return ::operator new(bytes);
    if (bytes > std::size_t(-1) - 2 * kPageBytes) throw std::bad_alloc();
    const std::size_t size = mapped_bytes(bytes);
    // One huge page more than asked, so that an aligned start lies inside; the ends are given back.
    const std::size_t span = size + kPageBytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kPageBytes - 1) & ~(std::uintptr_t{kPageBytes} - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = start + span;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    void* p = reinterpret_cast<void*>(aligned);
    // A refusal (no transparent huge pages here) leaves ordinary pages, which work the same.
    (void)madvise(p, size, MADV_HUGEPAGE);
    return p;
}

void deallocate(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kMinBytes) {
        ::operator delete(p);
        return;
    }
    munmap(p, mapped_bytes(bytes));
}

bool advised_for_huge_pages(const void* p) {
    std::FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    bool inside = false, advised = false;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long lo = 0, hi = 0;
        // A mapping's header line: "lo-hi perms offset dev inode path".
        if (std::sscanf(line, "%lx-%lx ", &lo, &hi) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
            if (inside) break;
            inside = at >= lo && at < hi;
            continue;
        }
        if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            advised = std::strstr(line, " hg") != nullptr;
            break;
        }
    }
    std::fclose(f);
    return advised;
}

}  // namespace huge_pages

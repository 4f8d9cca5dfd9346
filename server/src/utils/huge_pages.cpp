#include "utils/huge_pages.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace utils::huge_pages {
namespace {

std::size_t mapped_bytes(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

// The heap grows by at least kHeapStep beyond a request, so that a step holds whole huge pages not
// yet touched. Larger steps would leave more of what a burst of allocations (a flood of large
// messages) touched resident (several times more from 32 MiB on).
constexpr std::size_t kHeapStep = std::size_t{8} << 20;
// The first step, taken at once and kept: room for the world, built at start-up and grown as players
// embark, in memory marked before it is touched. The heap's free end goes back to the system only
// past twice this (or when the network gives freed memory back after connections close).
constexpr std::size_t kHeapFirstStep = std::size_t{256} << 20;

std::uintptr_t heap_end() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

std::uintptr_t page_floor(std::uintptr_t at) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return at & ~(page - 1);
}

// Grows the heap by kHeapFirstStep now: one block that large taken from the heap itself (the
// system's own mappings for large blocks are refused while it is taken) and given back to the
// heap's free end, where it stays (the trim threshold is above it).
void take_first_step() {
    mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapFirstStep));
    mallopt(M_MMAP_MAX, 0);
    void* volatile block = std::malloc(kHeapFirstStep);
    std::free(block);
    // glibc's own default: large blocks are mapped on their own again.
    mallopt(M_MMAP_MAX, 65536);
}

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

void advise_heap() {
    if constexpr (!kHeapIsMalloc) return;
    // Where the marked part of the heap ends; 0 before the first call. What the heap held before
    // it (what the start-up had allocated so far) is left as it is.
    static std::uintptr_t marked_to = 0;
    if (marked_to == 0) {
        marked_to = page_floor(heap_end());
        take_first_step();
    }
    const std::uintptr_t end = heap_end();
    // The heap gave memory back at its end: what it takes again is not marked yet.
    if (end < marked_to) marked_to = page_floor(end);
    if (end == marked_to) return;
    // A refusal (no transparent huge pages here) leaves ordinary pages, which work the same.
    const std::uintptr_t from = page_floor(marked_to);
    (void)madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
    marked_to = end;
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

}  // namespace utils::huge_pages

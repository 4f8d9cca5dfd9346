#pragma once
// Memory for large hot tables backed by huge pages where the system allows it.
//
// The tick walks the entity store's slot and value arrays by slot, one or two cache lines per
// component, so at a hundred thousand entities most of its time is spent on TLB and cache misses;
// with 2 MiB pages one TLB entry covers what 512 small pages need. Large requests are mapped on a
// 2 MiB boundary and marked with madvise(MADV_HUGEPAGE); where the kernel refuses (transparent huge
// pages off, or an old kernel), the memory is used as it is, in ordinary pages. Small requests go to
// the ordinary heap: rounding them up to a huge page would waste more than it saves.
//
//   std::vector<std::uint32_t, utils::huge_pages::Allocator<std::uint32_t>> slots;

#include <cstddef>
#include <new>

namespace utils::huge_pages {

inline constexpr std::size_t kPageBytes = std::size_t{2} << 20;
// Requests from this size on are mapped in huge pages; below it they are not worth the rounding.
inline constexpr std::size_t kMinBytes = std::size_t{1} << 20;

// `bytes` of memory aligned for any object (on a huge-page boundary from kMinBytes on); throws
// std::bad_alloc when none is left.
void* allocate(std::size_t bytes);
// Gives back what allocate(bytes) returned, with the same `bytes`.
void deallocate(void* p, std::size_t bytes) noexcept;

// Whether the heap below is where this build's blocks live: sanitizer builds bring an allocator of
// their own, and advise_heap then does nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kHeapIsMalloc = false;
#elif defined(__has_feature)
inline constexpr bool kHeapIsMalloc =
    !(__has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer));
#else
inline constexpr bool kHeapIsMalloc = true;
#endif

// The heap: marks the main heap (the one the process's first thread allocates from) for huge pages
// up to its current end. The first call, at start-up before the world is built, also makes the heap
// grow in steps of whole huge pages and takes a large first one at once, kept for good, so that what
// the start-up builds and what the world grows by later land in memory marked before it is touched.
// Later calls mark what the heap grew by past it, most of which is still untouched when a step is
// taken between two calls, and mark again what it takes after giving its free end back
// (malloc_trim). Cheap when the heap has not grown: a caller may call it after every tick, from one
// thread (the game loop's). Does nothing unless kHeapIsMalloc.
void advise_heap();

// True when the mapping that holds p is marked for huge pages (the "hg" flag in /proc/self/smaps):
// what the kernel was asked, not what it could give. For tests and diagnostics; it reads a file.
bool advised_for_huge_pages(const void* p);

template <class T>
struct Allocator {
    using value_type = T;

    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned values need their own allocator");
        return static_cast<T*>(utils::huge_pages::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { utils::huge_pages::deallocate(p, n * sizeof(T)); }

    template <class U>
    friend bool operator==(const Allocator&, const Allocator<U>&) noexcept {
        return true;
    }
};

}  // namespace utils::huge_pages

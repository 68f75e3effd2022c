#include "platform/process_heap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lc {

void prepare_heap(std::size_t bytes) {
#if defined(__GLIBC__)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    // One arena: the download's worker threads build records in the prepared heap too.
    mallopt(M_ARENA_MAX, 1);
    // Blocks below twice the reserve (a large list's index tables) come from the heap, and
    // the heap is not given back when a list is freed, so the reserve stays.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * bytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * bytes));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* block = std::malloc(bytes);
    if (block == nullptr)
        return;
    std::free(block);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t from = (before + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t to = after & ~(kLargePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); // a hint only
#else
    (void)bytes;
#endif
}

} // namespace lc

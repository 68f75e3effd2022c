// The process's heap, made ready for the follower lists before the first one is built.
#pragma once

#include <cstddef>

namespace lc {

// Grows the heap by `bytes` at once and asks the system to back that part with large pages.
// A sync builds two lists of many small records and their index tables within a fraction of
// a second; on small pages each 4 KB touched for the first time costs a page fault, and
// those faults were a third of the program's time. Every thread allocates from this one
// heap, and freed memory stays in it for the next list. Where the C library or the system
// cannot do this, nothing changes.
void prepare_heap(std::size_t bytes);

// Two follower lists of about 60,000 records with their indexes fit, with room to spare.
inline constexpr std::size_t kHeapForLists = std::size_t{48} << 20;

} // namespace lc

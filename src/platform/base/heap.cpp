/*
 * Adjusts the process-wide allocator through mallopt and malloc_trim; where the platform's macros
 * are not defined, the calls do nothing.
 */
#include "platform/base/heap.h"

#include <malloc.h>

namespace vt {

void limitHeapArenas(int arenas) {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, arenas);
#else
  (void)arenas;
#endif
}

void mapLargeBlocks(std::size_t bytes) {
#ifdef M_MMAP_THRESHOLD
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

void releaseFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace vt

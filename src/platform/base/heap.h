#pragma once
// The process's heap under glibc's allocator. Left alone, each of the many threads of a busy
// server gets an allocation arena of its own (up to eight per core), and memory freed in one
// arena is kept for that arena: a read renewed on one worker and dropped on another leaves both
// arenas at their high mark, so the resident size climbs with writes although nothing leaks.
#include <cstddef>

namespace vt {

// Caps the number of arenas; call before the first thread starts.
void limitHeapArenas(int arenas);
// Blocks of `bytes` and more get pages of their own, given back when freed. glibc would raise
// this bound each time such a block is freed, after which renewed large values (page bodies,
// lists of the catalogue) come from the arenas and leave them fragmented; call before the first
// thread starts.
void mapLargeBlocks(std::size_t bytes);
// Gives the free pages of every arena back to the system; takes each arena's lock briefly.
void releaseFreeHeap();

}  // namespace vt

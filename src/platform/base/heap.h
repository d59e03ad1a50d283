#pragma once
// The process's heap under glibc's allocator. Left alone, each of the many threads of a busy
// server gets an allocation arena of its own (up to eight per core), and memory freed in one
// arena is kept for that arena: a read renewed on one worker and dropped on another leaves both
// arenas at their high mark, so the resident size climbs with writes although nothing leaks.
#include <cstddef>

namespace vt {

// Caps the number of arenas; call before the first thread starts.
void limitHeapArenas(int arenas);
// Gives the free pages of every arena back to the system; takes each arena's lock briefly.
void releaseFreeHeap();

}  // namespace vt

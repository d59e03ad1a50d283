// The server allocates with jemalloc (linked into this binary only): a page build makes and frees
// many small values on many threads, which glibc's allocator served from a few locked arenas at
// about twice the cost. Left at its defaults (four arenas per core, freed pages kept ten seconds)
// jemalloc held twice the resident memory of glibc under a write trickle, as each renewal frees
// large page bodies; four arenas and a one-second decay hold it at glibc's level for the same CPU.
// A background thread gives freed pages back while the site is idle.
extern "C" {
// Read by jemalloc at its start.
const char* malloc_conf = "background_thread:true,narenas:4,dirty_decay_ms:1000,muzzy_decay_ms:0";
}

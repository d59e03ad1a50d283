// The server allocates with jemalloc (linked into this binary only): a page build makes and frees
// many small values on many threads, which glibc's allocator served from a few locked arenas at
// about twice the cost, and its arenas kept what renewed values freed. A background thread gives
// freed pages back to the system while the site is idle, as allocation would otherwise only do
// when it next runs.
extern "C" {
// Read by jemalloc at its start.
const char* malloc_conf = "background_thread:true";
}

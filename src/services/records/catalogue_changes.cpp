#include "services/records/catalogue_changes.h"

#include <atomic>

namespace vt {

namespace {
std::atomic<uint64_t> writes{0};
}

void noteCatalogueWrite() { writes.fetch_add(1, std::memory_order_acq_rel); }

uint64_t catalogueWriteCount() { return writes.load(std::memory_order_acquire); }

}  // namespace vt

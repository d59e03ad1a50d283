/*
 * Keeps three independent counters, so a write noted on one does not make caches following only
 * another read afresh.
 */
#include "services/records/catalogue_changes.h"

#include <atomic>

namespace vt::services {

namespace {
std::atomic<uint64_t> writes{0};
std::atomic<uint64_t> counterWrites{0};
std::atomic<uint64_t> articleWrites{0};
}  // namespace

// The release here pairs with the acquire in the load: a thread that sees the new count also sees
// what the writer did before it.
void noteCatalogueWrite() { writes.fetch_add(1, std::memory_order_acq_rel); }

uint64_t catalogueWriteCount() { return writes.load(std::memory_order_acquire); }

void noteCatalogueCounterWrite() { counterWrites.fetch_add(1, std::memory_order_acq_rel); }

uint64_t catalogueCounterWriteCount() { return counterWrites.load(std::memory_order_acquire); }

void noteArticleWrite() { articleWrites.fetch_add(1, std::memory_order_acq_rel); }

uint64_t articleWriteCount() { return articleWrites.load(std::memory_order_acquire); }

}  // namespace vt::services

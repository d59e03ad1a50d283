/*
 * Keeps one running total per thread, which needs no lock and is never reset.
 */
#include "platform/base/changes_made.h"

namespace vt {

namespace {
thread_local uint64_t changesMade = 0;
}  // namespace

void noteChangesMade(uint64_t count) { changesMade += count; }

uint64_t changesMadeOnThisThread() { return changesMade; }

}  // namespace vt

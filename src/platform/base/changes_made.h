#pragma once
// Changes of stored state made by the current thread: rows its committed statements changed and
// files it replaced. Work that must tell whether a request changed anything (the back office,
// which reports a change whose action record was lost) compares the count before and after.
#include <cstdint>

namespace vt {

void noteChangesMade(uint64_t count);
uint64_t changesMadeOnThisThread();

}  // namespace vt

#pragma once
// The wall clock in Unix seconds, as the database, state files and JSON replies store time.
#include <cstdint>
#include <ctime>

namespace vt {

inline int64_t unixNow() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace vt

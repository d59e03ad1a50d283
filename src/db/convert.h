#pragma once
// The two readers with which handlers take values out of row maps.
#include <cstdint>
#include <string>

#include "platform/base/value.h"

namespace vt::db {

// Null: ""; text as it is; other values in their default printed form (a time as
// "2006-01-02 15:04:05 -0700 MST" in the local zone).
std::string toString(const Value& v);
// Null: 0; text parsed whole as a base-10 integer with optional sign (no trimming; not a
// number: 0; beyond the range: the nearest limit); floating point truncated toward zero.
int64_t toInt64(const Value& v);

// Text parsed as toInt64 parses it.
int64_t parseInt64Clamped(std::string_view text);

}  // namespace vt::db

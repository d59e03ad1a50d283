#pragma once
#include <cstdint>

#include "db/sql_runner.h"

namespace vt {

// The item exists and is published (status 2); a failed query counts as not.
bool isPublishedItem(SqlRunner* db, int64_t itemID);

}  // namespace vt

#pragma once
// How many published items carry each of a list of tags.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/sql_runner.h"

namespace vt {

// Distinct published items per tag key, in one statement. Keys are trimmed and compared as
// given (pass them in their normal form); blank and repeated keys are asked for once. Keys
// without items are absent. Never fails: no database, no usable key or a failed statement give
// an empty map.
std::map<std::string, int64_t, std::less<>> publishedDistinctItemCountByTagKeys(SqlRunner* db,
                                                                                const std::vector<std::string>& keys);

}  // namespace vt

#pragma once
// How many published items carry each of a list of tags.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::services {

using TagKeyCounts = std::map<std::string, int64_t, std::less<>>;

// Distinct published items per tag key, in one statement. Keys are trimmed and compared as
// given (pass them in their normal form); blank and repeated keys are asked for once. Keys
// without items are absent. No usable key gives an empty map; a failed statement is an error.
[[nodiscard]] Result<TagKeyCounts> publishedDistinctItemCountByTagKeys(db::SqlRunner& db,
                                                                       const std::vector<std::string>& keys);

}  // namespace vt::services

#pragma once
// The tags of the browse page's tag cloud: the 40 most used tags of published items, kept
// between requests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::catalogue {

struct CloudTag {
  std::string key;    // trimmed, never blank
  std::string label;  // the smallest text written for the key, or the key
  int64_t count = 0;  // published item tag rows
};

// Most used first, kept between requests (see KeptReads); an error when the read failed.
Result<std::vector<CloudTag>> browseTagCloudTags(SqlRunner* db);

}  // namespace vt::catalogue

#pragma once
// Card rows kept between requests by item id (see KeptReads): the lists page through kept ids,
// so a page's cards are mostly read already.
#include <cstdint>
#include <span>
#include <vector>

#include "db/sql_runner.h"

namespace vt::catalogue {

// The card rows of the ids that exist, in the order of `ids`; the ones not kept are read in one
// statement. A card shows the like and download figures, so noted counter writes renew it too.
Result<std::vector<Row>> keptCardsByIDs(SqlRunner& db, std::span<const int64_t> ids);

}  // namespace vt::catalogue

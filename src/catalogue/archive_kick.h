#pragma once
// What the item page needs of archive indexing: the item's primary archive, its index state,
// and the request that puts a never-indexed archive in line for the indexing worker (which
// picks up "pending" rows).
#include <cstdint>
#include <string>

#include "core/db/sql_runner.h"
#include "platform/base/value.h"

namespace vt {

struct ArchiveIndexMeta {
  std::string status;  // trimmed, lower-cased; "" when never indexed or unknown
  std::string error;   // trimmed
};
ArchiveIndexMeta archiveIndexMeta(SqlRunner* db, int64_t fileID);

// The first ready archive of the item's download rows, else its ready archive_file_id; 0 for
// none. Files bound to another item never count.
int64_t resolvePrimaryArchiveFileID(SqlRunner* db, int64_t itemID, const Row& item);

// Marks a never-indexed archive "pending". A failed one is marked again only when
// `retryFailed` (the owner or an administrator is looking), so that anonymous page views do
// not restart a failing index over and over. Ready, running and pending archives are left alone.
void requestArchiveIndex(SqlRunner* db, int64_t fileID, bool retryFailed);

}  // namespace vt

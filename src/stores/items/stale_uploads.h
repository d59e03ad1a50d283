#pragma once
// Item uploads nothing has bound: pending ones past their upload's grace time, finished ones
// past theirs. Article images and attachments belong to articles and are never stale here.
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

struct StaleUploadCutoffs {
  int64_t pendingBefore = 0;   // created before this and still pending
  int64_t finishedBefore = 0;  // created before this, ready or failed
};

struct StaleUpload {
  int64_t fileID = 0;
  std::string bucket;     // as stored
  std::string objectKey;  // as stored
};
// The oldest ones, by id.
[[nodiscard]] Result<std::vector<StaleUpload>> staleUploads(db::SqlRunner& db, const StaleUploadCutoffs& cutoffs,
                                                            int64_t limit);
// Deletes the row while it is still stale (the same condition guards it, so a row bound in the
// meantime stays), and then its archive entries. Whether the row went.
[[nodiscard]] Result<bool> deleteStaleUpload(db::SqlRunner& db, int64_t fileID, const StaleUploadCutoffs& cutoffs);

}  // namespace vt::stores

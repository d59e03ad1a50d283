#pragma once
// What removing a member's own upload reads and writes.
#include <cstdint>
#include <optional>
#include <string>

#include "db/sql_runner.h"

namespace vt::stores {

// The user's upload with the owner and status of the item it is bound to.
struct OwnUpload {
  int64_t fileID = 0;
  int64_t itemID = 0;       // 0 when unbound
  std::string kind;         // as stored
  std::string status;       // as stored
  std::string objectKey;    // as stored
  int64_t itemOwnerID = 0;  // 0 when unbound or the item is gone
  int64_t itemStatus = -1;  // the stored code; -1 when unbound or the item is gone
};
[[nodiscard]] Result<std::optional<OwnUpload>> ownUpload(db::SqlRunner& db, int64_t fileID, int64_t userID);

// A published item offers the file: as a download row, a screenshot or its video.
[[nodiscard]] Result<bool> fileNamedByPublishedItem(db::SqlRunner& db, int64_t fileID);

// Drops every reference the user's own items hold to the file (screenshots, video, archive,
// cover, download rows), then the file row and, when it went, its archive entries. Whether the
// row was deleted. The caller commits.
[[nodiscard]] Result<bool> releaseOwnUploadTx(db::SqlRunner& tx, int64_t fileID, int64_t userID);

}  // namespace vt::stores

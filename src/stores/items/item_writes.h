#pragma once
// Writes of item rows and stored-file rows outside the submission.
#include <cstdint>
#include <string>

#include "db/sql_runner.h"

namespace vt::stores {

// A new upload of the user, pending until the browser reports it complete; the new id.
struct PendingUpload {
  int64_t userID = 0;
  std::string kind;
  std::string bucket;
  std::string objectKey;
  std::string originalFilename;
  int64_t sizeBytes = 0;
  std::string contentType;
  int64_t createdAt = 0;
};
[[nodiscard]] Result<int64_t> insertPendingUpload(db::SqlRunner& db, const PendingUpload& upload);
// The user's uploads to the object store still pending, created at or after `since`.
[[nodiscard]] Result<int64_t> countPendingUploads(db::SqlRunner& db, int64_t userID, int64_t since);
// The user's pending upload becomes ready, kept under objectKey with the stored object's tag and
// size; rows changed (0: it was not pending).
struct CompletedUpload {
  std::string objectKey;
  std::string etag;
  int64_t sizeBytes = 0;
  int64_t at = 0;
};
[[nodiscard]] Result<int64_t> completePendingUpload(db::SqlRunner& db, int64_t fileID, int64_t userID,
                                                    const CompletedUpload& upload);

// The file belongs to the item from now on; rows changed.
[[nodiscard]] Result<int64_t> bindFileToItem(db::SqlRunner& db, int64_t fileID, int64_t itemID);
// The item's own archive column; rows changed.
[[nodiscard]] Result<int64_t> setItemArchiveFile(db::SqlRunner& db, int64_t itemID, int64_t fileID, int64_t at);

// The texts and price the back office edits.
struct ItemMeta {
  std::string title;
  std::string version;
  std::string intro;
  std::string detailHTML;
  std::string releaseLog;
  std::string downloadURL;
  std::string relatedURL;
  std::string demoURL;
  int64_t accessMode = 0;
  int64_t priceCents = 0;
  std::string priceCurrency;
};
// Rows changed.
[[nodiscard]] Result<int64_t> updateItemMeta(db::SqlRunner& db, int64_t itemID, const ItemMeta& meta, int64_t at);

}  // namespace vt::stores

#pragma once
// Stored-file rows (vt_item_files) by id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

// A stored file. Texts are as stored (not trimmed); ids are 0 where the column is NULL.
struct ItemFile {
  int64_t id = 0;
  int64_t itemID = 0;  // the item the file is bound to; 0 while unbound
  int64_t articleID = 0;
  int64_t userID = 0;
  std::string kind;
  std::string storage;
  std::string bucket;
  std::string objectKey;
  std::string originalFilename;
  int64_t sizeBytes = 0;
  std::string contentType;
  std::string status;
  int64_t createdAt = 0;
  std::string etag;
  std::string indexStatus;
  std::string indexSourceEtag;
};

// The file; none when absent.
[[nodiscard]] Result<std::optional<ItemFile>> itemFileByID(SqlRunner& db, int64_t fileID);
// The files among the ids that exist, in no particular order, in one statement.
[[nodiscard]] Result<std::vector<ItemFile>> itemFilesByIDs(SqlRunner& db, const std::vector<int64_t>& fileIDs);
// The file when its kind matches as the column's collation compares; none otherwise.
[[nodiscard]] Result<std::optional<ItemFile>> itemFileOfKind(SqlRunner& db, int64_t fileID, std::string_view kind);
// The same, and only when the user uploaded it.
[[nodiscard]] Result<std::optional<ItemFile>> userFileOfKind(SqlRunner& db, int64_t fileID, int64_t userID,
                                                             std::string_view kind);

// The files bound to the item and its archive and cover files, for the back office's list: id,
// kind, storage, bucket, object_key, size_bytes, content_type, status, created_at, completed_at;
// by kind, then id.
[[nodiscard]] Result<std::vector<Row>> itemFileListing(SqlRunner& db, int64_t itemID, int64_t archiveFileID,
                                                       int64_t coverFileID);

}  // namespace vt::stores

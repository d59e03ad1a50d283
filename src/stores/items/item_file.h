#pragma once
// One stored-file row (vt_item_files), the one record for every reader of the table: an item's
// archive, cover, screenshots and video, and an article's file-host images and attachments.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::stores {

// Texts are as stored (not trimmed); ids are 0 where the column is NULL. On the outside file host,
// bucket holds the file's detail slug and etag its id there.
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

// "SELECT <every column itemFileFromRow reads> FROM vt_item_files ", for a WHERE clause to follow.
extern const std::string_view kItemFileSelect;
ItemFile itemFileFromRow(const Row& row);

}  // namespace vt::stores

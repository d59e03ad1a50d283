#pragma once
// An item's screenshots (vt_item_screenshots) with their stored files.
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

struct ItemScreenshot {
  int64_t id = 0;
  int64_t itemID = 0;
  int64_t fileID = 0;
  int64_t sortOrder = 0;
  int64_t createdAt = 0;
  std::string objectKey;   // empty when the file row is gone
  std::string fileStatus;  // as stored; empty when the file row is gone
};

// In display order.
[[nodiscard]] Result<std::vector<ItemScreenshot>> itemScreenshots(db::SqlRunner& db, int64_t itemID);

}  // namespace vt::stores

#pragma once
// The download buttons of an item (vt_item_download_rows).
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

struct DownloadRow {
  int64_t fileID = 0;  // vt_item_files id; 0 or less: a mirror link only
  std::string mirrorURL;
  std::string buttonLabel;  // empty for the page's default caption
  bool operator==(const DownloadRow&) const = default;
};

// The stored rows in order, texts as stored.
[[nodiscard]] Result<std::vector<DownloadRow>> itemDownloadRows(db::SqlRunner& db, int64_t itemID);
// Rewrites the item's rows (sort_order from 0); the first failure is returned.
[[nodiscard]] Status replaceItemDownloadRows(db::SqlRunner& tx, int64_t itemID, const std::vector<DownloadRow>& rows);
// The rows of an item that has none yet: inserts only, no delete and so no gap locks.
[[nodiscard]] Status insertItemDownloadRows(db::SqlRunner& tx, int64_t itemID, const std::vector<DownloadRow>& rows);
// A row of the item names the file.
[[nodiscard]] Result<bool> downloadRowsNameFile(db::SqlRunner& db, int64_t itemID, int64_t fileID);
// The first file among the item's download rows; 0 when none has one.
[[nodiscard]] Result<int64_t> firstDownloadRowFileID(db::SqlRunner& db, int64_t itemID);

}  // namespace vt::stores

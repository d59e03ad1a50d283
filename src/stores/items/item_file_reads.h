#pragma once
// Stored-file rows (vt_item_files) by id, and with the download rows that name them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "stores/items/download_rows.h"
#include "stores/items/item_file.h"

namespace vt::stores {

// The file; none when absent.
[[nodiscard]] Result<std::optional<ItemFile>> itemFileByID(db::SqlRunner& db, int64_t fileID);
// The files among the ids that exist, in no particular order, in one statement.
[[nodiscard]] Result<std::vector<ItemFile>> itemFilesByIDs(db::SqlRunner& db, const std::vector<int64_t>& fileIDs);
struct DownloadRowFile {
  DownloadRow row;               // as stored
  std::optional<ItemFile> file;  // the file the row names, when it exists
};
// The item's stored download rows in order, each with its file, in one statement.
[[nodiscard]] Result<std::vector<DownloadRowFile>> itemDownloadRowsWithFiles(db::SqlRunner& db, int64_t itemID);
// The file when its kind matches as the column's collation compares; none otherwise.
[[nodiscard]] Result<std::optional<ItemFile>> itemFileOfKind(db::SqlRunner& db, int64_t fileID, std::string_view kind);
// The same, and only when the user uploaded it.
[[nodiscard]] Result<std::optional<ItemFile>> userFileOfKind(db::SqlRunner& db, int64_t fileID, int64_t userID,
                                                             std::string_view kind);

// The files bound to the item and its archive and cover files, for the back office's list; by
// kind, then id.
[[nodiscard]] Result<std::vector<ItemFile>> itemFileListing(db::SqlRunner& db, int64_t itemID, int64_t archiveFileID,
                                                            int64_t coverFileID);

}  // namespace vt::stores

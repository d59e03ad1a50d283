#pragma once
// The download buttons of an item (vt_item_download_rows): reading them, with the legacy
// archive_file_id and download_url columns as a fallback for items saved before rows existed,
// and writing them together with the legacy columns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "stores/items/download_rows.h"
#include "stores/items/item_record.h"

namespace vt::services::downloads {

inline constexpr std::size_t kMaxDownloadRows = 12;

using DownloadRow = stores::DownloadRow;
using DownloadRows = std::vector<DownloadRow>;

// A file's status column, as stored, equals "ready" ignoring case.
bool fileReadyAsStored(const Value& status);

// The archive file, then each mirror line of download_url; not cut at 12.
DownloadRows legacyDownloadRowsFromItem(const stores::ItemRecord& item);
// The row's mirror URL and caption trimmed, as the rows are read.
void trimDownloadRowTexts(DownloadRow& row);
// The stored rows in order (trimmed); none when the item has none.
Result<std::optional<DownloadRows>> loadStoredDownloadRows(db::SqlRunner& db, int64_t itemID);
// The stored rows when there are any, else the legacy rows.
Result<DownloadRows> itemDownloadRowsResolved(db::SqlRunner& db, int64_t itemID, const stores::ItemRecord& item);
// The rows an edit form and the audit start from: as above, with the item's archive_file_id
// placed in the first row without a file when no row has one. No rows for an id below 1.
Result<DownloadRows> itemDownloadRowsForEdit(db::SqlRunner& db, int64_t itemID, const stores::ItemRecord& item);

struct LegacyDownloadColumns {
  int64_t archiveFileID = 0;  // the first row's file, 0 when none
  std::string downloadURL;    // non-blank mirror URLs, at most 12, one per line
};
LegacyDownloadColumns syncLegacyDownloadColumnsFromRows(const DownloadRows& rows);

}  // namespace vt::services::downloads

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

namespace vt::downloads {

inline constexpr std::size_t kMaxDownloadRows = 12;

struct DownloadRow {
  int64_t fileID = 0;  // vt_item_files id; 0 or less: a mirror link only
  std::string mirrorURL;
  std::string buttonLabel;  // empty for the page's default caption
  bool operator==(const DownloadRow&) const = default;
};
using DownloadRows = std::vector<DownloadRow>;

// A file's status column, as stored, equals "ready" ignoring case.
bool fileReadyAsStored(const Value& status);

// The archive file, then each mirror line of download_url; not cut at 12.
DownloadRows legacyDownloadRowsFromItem(const Row& item);
// The stored rows in order (trimmed); none when the item has none or the query fails.
std::optional<DownloadRows> loadStoredDownloadRows(SqlRunner& db, int64_t itemID);
// The stored rows when there are any, else the legacy rows.
DownloadRows itemDownloadRowsResolved(SqlRunner& db, int64_t itemID, const Row& item);
// The rows an edit form and the audit start from: as above, with the item's archive_file_id
// placed in the first row without a file when no row has one. No rows for an id below 1.
DownloadRows itemDownloadRowsForEdit(SqlRunner& db, int64_t itemID, const Row& item);

struct LegacyDownloadColumns {
  int64_t archiveFileID = 0;  // the first row's file, 0 when none
  std::string downloadURL;    // non-blank mirror URLs, at most 12, one per line
};
LegacyDownloadColumns syncLegacyDownloadColumnsFromRows(const DownloadRows& rows);
// Rewrites the item's rows (sort_order from 0) on the caller's transaction; the first failure
// is returned.
Status replaceItemDownloadRowsTx(SqlRunner& tx, int64_t itemID, const DownloadRows& rows);
// The rows of an item that has none yet: inserts only, no delete and so no gap locks.
Status insertItemDownloadRowsTx(SqlRunner& tx, int64_t itemID, const DownloadRows& rows);

}  // namespace vt::downloads

#pragma once
// An item's download buttons: the stored rows of vt_item_download_rows (or, for items saved
// before rows existed, the rows the legacy columns archive_file_id and download_url describe),
// the public views of them and the download paths they link to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt {

inline constexpr size_t kMaxDownloadRows = 12;
inline constexpr size_t kDownloadLabelMaxRunes = 128;
inline constexpr size_t kMirrorURLMaxBytes = 512;

struct DownloadRowInput {
  int64_t FileID = 0;        // vt_item_files id; 0 for none
  std::string MirrorURL;     // empty for none
  std::string ButtonLabel;   // empty for the page's default caption
  bool operator==(const DownloadRowInput&) const = default;
};
using DownloadRows = std::vector<DownloadRowInput>;

// A file's status column, as stored, equals "ready" ignoring case.
bool fileReadyAsStored(const Value& status);
// Empty, or at most `limit` bytes beginning with http:// or https:// (any case).
bool httpURLOK(std::string_view text, size_t limit);

// The archive file, then each mirror line of download_url; not cut at 12.
DownloadRows legacyDownloadRowsFromItem(const Row& item);
// The stored rows in order; none when the item has none or the query fails.
std::optional<DownloadRows> loadStoredDownloadRows(SqlRunner* db, int64_t itemID);
// The stored rows when there are any, else the legacy rows.
DownloadRows itemDownloadRowsResolved(SqlRunner* db, int64_t itemID, const Row& item);
// The resolved rows with the item's archive_file_id put in when no row has a file.
DownloadRows itemDownloadRowsForEdit(SqlRunner* db, int64_t itemID, const Row* item);

struct LegacyDownloadColumns {
  int64_t archiveFileID = 0;
  std::string downloadURL;
};
LegacyDownloadColumns syncLegacyDownloadColumnsFromRows(const DownloadRows& rows);
// Rewrites the item's stored rows on the caller's transaction; the first failure is returned.
Status replaceItemDownloadRowsTx(SqlRunner& tx, int64_t itemID, const DownloadRows& rows);

// The row a download without a row number uses: the first ready file of this item, else the
// first mirror; -1 when neither exists.
int downloadRowAutoPick(SqlRunner* db, int64_t itemID, const DownloadRows& rows);

struct PublicDownloadRowViews {
  List views;               // RowNum, RowIndex, MirrorURL, HasMirror, HasFile, FileReady, ...
  int64_t readyBytes = 0;   // sizes of the ready files
  bool anyReady = false;
};
PublicDownloadRowViews buildPublicDownloadRowViews(SqlRunner* db, int64_t itemID, const Row& item);

// "/item/<ref>/download" ("/item/<id>/download" without a reference), and with "?row=<index>".
std::string downloadPathForItem(int64_t itemID);
std::string downloadPathForItemRow(int64_t itemID, int64_t index);
// "-", "1023 B", "1.5 KiB" ... "TiB".
std::string formatByteSize(int64_t n);

}  // namespace vt

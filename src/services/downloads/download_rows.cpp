/*
 * Produces an item's download rows from the stored table or, when that has none, from the item's
 * older archive and mirror columns. Edit forms get a variant that also makes sure the archive file
 * appears in some row. The reverse step folds rows back into the two older columns.
 */
#include "services/downloads/download_rows.h"

#include <algorithm>

#include "db/convert.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "services/tags/mirror_lines.h"

namespace vt::services::downloads {

using namespace vt::db;

bool fileReadyAsStored(const Value& status) { return equalFoldAscii(toString(status), "ready"); }

DownloadRows legacyDownloadRowsFromItem(const stores::ItemRecord& item) {
  DownloadRows rows;
  if (item.archiveFileID > 0) rows.push_back({item.archiveFileID, "", ""});
  // Mirror rows carry file id 0: an archive 7 with two mirror lines gives three rows, with file
  // ids 7, 0 and 0.
  for (std::string& url : SplitItemMirrorURLs(item.downloadURL)) {
    rows.push_back({0, std::move(url), ""});
  }
  return rows;
}

Result<std::optional<DownloadRows>> loadStoredDownloadRows(SqlRunner& db, int64_t itemID) {
  auto rows = stores::itemDownloadRows(db, itemID);
  if (!rows) return std::unexpected(rows.error());
  // Having no rows is told apart from a failed read, because it is what sends the caller to the
  // legacy columns.
  if (rows->empty()) return std::nullopt;
  for (DownloadRow& row : *rows) trimDownloadRowTexts(row);
  return std::move(*rows);
}

void trimDownloadRowTexts(DownloadRow& row) {
  row.mirrorURL = utf8::trimmedCopy(row.mirrorURL);
  row.buttonLabel = utf8::trimmedCopy(row.buttonLabel);
}

Result<DownloadRows> itemDownloadRowsResolved(SqlRunner& db, int64_t itemID, const stores::ItemRecord& item) {
  auto stored = loadStoredDownloadRows(db, itemID);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  return legacyDownloadRowsFromItem(item);
}

Result<DownloadRows> itemDownloadRowsForEdit(SqlRunner& db, int64_t itemID, const stores::ItemRecord& item) {
  if (itemID <= 0) return DownloadRows{};
  auto resolved = itemDownloadRowsResolved(db, itemID, item);
  if (!resolved) return std::unexpected(resolved.error());
  DownloadRows rows = std::move(*resolved);
  const int64_t archive = item.archiveFileID;
  bool anyFile = std::any_of(rows.begin(), rows.end(), [](const DownloadRow& r) { return r.fileID > 0; });
  // A row that already names a file, even a different one, means the archive is not added.
  if (anyFile || archive <= 0) return rows;
  auto empty = std::find_if(rows.begin(), rows.end(), [](const DownloadRow& r) { return r.fileID <= 0; });
  if (empty != rows.end()) {
    // The row keeps its mirror and caption. With archive 9 and two mirror rows, the first becomes
    // file 9 plus its mirror. As no row has a file at this point, the other branch is reached only
    // when there are no rows.
    empty->fileID = archive;
  } else {
    rows.insert(rows.begin(), DownloadRow{archive, "", ""});
  }
  return rows;
}

LegacyDownloadColumns syncLegacyDownloadColumnsFromRows(const DownloadRows& rows) {
  LegacyDownloadColumns out;
  std::vector<std::string> mirrors;
  for (const DownloadRow& row : rows) {
    // The first file wins; the files of later rows have no place in the legacy columns.
    if (out.archiveFileID == 0 && row.fileID > 0) out.archiveFileID = row.fileID;
    if (!row.mirrorURL.empty()) mirrors.push_back(row.mirrorURL);
  }
  out.downloadURL = JoinItemMirrorLines(mirrors);
  return out;
}

}  // namespace vt::services::downloads

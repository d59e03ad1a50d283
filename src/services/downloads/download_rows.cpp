#include "services/downloads/download_rows.h"

#include <algorithm>

#include "db/convert.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "services/tags/mirror_lines.h"

namespace vt::downloads {

namespace {

std::string trimmedText(const Value& v) { return utf8::trimmedCopy(toString(v)); }

}  // namespace

bool fileReadyAsStored(const Value& status) { return equalFoldAscii(toString(status), "ready"); }

DownloadRows legacyDownloadRowsFromItem(const Row& item) {
  DownloadRows rows;
  if (int64_t archive = toInt64(rowField(item, "archive_file_id")); archive > 0) rows.push_back({archive, "", ""});
  for (std::string& url : SplitItemMirrorURLs(toString(rowField(item, "download_url")))) {
    rows.push_back({0, std::move(url), ""});
  }
  return rows;
}

std::optional<DownloadRows> loadStoredDownloadRows(SqlRunner& db, int64_t itemID) {
  auto rows = db.GetAllPrepared(
      "SELECT file_id, mirror_url, button_label FROM vt_item_download_rows WHERE item_id = ? "
      "ORDER BY sort_order ASC, id ASC",
      {itemID});
  if (!rows || rows->empty()) return std::nullopt;
  DownloadRows out;
  for (const Row& r : *rows) {
    out.push_back({toInt64(rowField(r, "file_id")), trimmedText(rowField(r, "mirror_url")),
                   trimmedText(rowField(r, "button_label"))});
  }
  return out;
}

DownloadRows itemDownloadRowsResolved(SqlRunner& db, int64_t itemID, const Row& item) {
  if (auto stored = loadStoredDownloadRows(db, itemID)) return std::move(*stored);
  return legacyDownloadRowsFromItem(item);
}

DownloadRows itemDownloadRowsForEdit(SqlRunner& db, int64_t itemID, const Row& item) {
  if (itemID <= 0) return {};
  DownloadRows rows = itemDownloadRowsResolved(db, itemID, item);
  const int64_t archive = toInt64(rowField(item, "archive_file_id"));
  bool anyFile = std::any_of(rows.begin(), rows.end(), [](const DownloadRow& r) { return r.fileID > 0; });
  if (anyFile || archive <= 0) return rows;
  auto empty = std::find_if(rows.begin(), rows.end(), [](const DownloadRow& r) { return r.fileID <= 0; });
  if (empty != rows.end()) {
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
    if (out.archiveFileID == 0 && row.fileID > 0) out.archiveFileID = row.fileID;
    if (!row.mirrorURL.empty()) mirrors.push_back(row.mirrorURL);
  }
  out.downloadURL = JoinItemMirrorLines(mirrors);
  return out;
}

Status replaceItemDownloadRowsTx(SqlRunner& tx, int64_t itemID, const DownloadRows& rows) {
  if (auto del = tx.DeletePrepared("DELETE FROM vt_item_download_rows WHERE item_id = ?", {itemID}); !del) {
    return std::unexpected(del.error());
  }
  return insertItemDownloadRowsTx(tx, itemID, rows);
}

Status insertItemDownloadRowsTx(SqlRunner& tx, int64_t itemID, const DownloadRows& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DownloadRow& row = rows[i];
    auto ins = tx.InsertPrepared(
        "INSERT INTO vt_item_download_rows (item_id, sort_order, file_id, mirror_url, button_label) VALUES (?,?,?,?,?)",
        {itemID, static_cast<int64_t>(i), row.fileID > 0 ? Value(row.fileID) : Value(),
         row.mirrorURL.empty() ? Value() : Value(row.mirrorURL), row.buttonLabel});
    if (!ins) return std::unexpected(ins.error());
  }
  return {};
}

}  // namespace vt::downloads

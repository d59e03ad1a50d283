/*
 * Reads, saves and presents the download rows of an item. Stored rows win, and the legacy columns
 * are translated into rows only when no stored ones come back; saving goes the other way, through
 * replaceItemDownloadRowsTx and syncLegacyDownloadColumnsFromRows. A row's position in the
 * resolved list is its public number: the views put it into "?row=" links, so whatever answers
 * such a link must resolve the rows in the same order.
 */
#include "catalogue/download_rows.h"


#include "catalogue/row_column.h"
#include "core/brand/text_util.h"
#include "core/db/convert.h"
#include "core/refs/public_ref.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/tags/mirror_lines.h"

namespace vt {

namespace {

std::string trimmedText(const Value& v) { return std::string(utf8::trimSpace(toString(v))); }

// The file's row when it exists and belongs to the item.
std::optional<Row> itemFileRow(SqlRunner* db, std::string_view columns, int64_t fileID, int64_t itemID) {
  auto row = db->GetRowPrepared("SELECT " + std::string(columns) + " FROM vt_item_files WHERE id = ? AND item_id = ?",
                                {fileID, itemID});
  // A failed query and a missing row look the same here, so callers treat both as a file that is
  // not ready.
  if (!row || !*row) return std::nullopt;
  return std::move(**row);
}

}  // namespace

bool fileReadyAsStored(const Value& status) { return equalFoldAscii(toString(status), "ready"); }

bool httpURLOK(std::string_view text, size_t limit) {
  // Empty text passes, so a caller that requires an address must test for that itself.
  if (text.empty()) return true;
  if (text.size() > limit) return false;
  std::string lower = lowerAscii(text.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

DownloadRows legacyDownloadRowsFromItem(const Row& item) {
  DownloadRows rows;
  // The file gets a row of its own ahead of the mirrors: archive file 7 with two mirror lines
  // gives three rows, the first holding only the file.
  if (int64_t fileID = toInt64(column(item, "archive_file_id")); fileID > 0) rows.push_back({fileID, "", ""});
  for (std::string& url : SplitItemMirrorURLs(toString(column(item, "download_url")))) {
    rows.push_back({0, std::move(url), ""});
  }
  return rows;
}

std::optional<DownloadRows> loadStoredDownloadRows(SqlRunner* db, int64_t itemID) {
  if (!db) return std::nullopt;
  auto rows = db->GetAllPrepared(
      "SELECT file_id, mirror_url, button_label FROM vt_item_download_rows WHERE item_id = ? "
      "ORDER BY sort_order ASC, id ASC",
      {itemID});
  // An empty result is returned as "none" and not as an empty list, because that is what sends
  // itemDownloadRowsResolved to the legacy columns.
  if (!rows || rows->empty()) return std::nullopt;
  DownloadRows out;
  for (const Row& r : *rows) {
    out.push_back({toInt64(column(r, "file_id")), trimmedText(column(r, "mirror_url")),
                   trimmedText(column(r, "button_label"))});
  }
  return out;
}

DownloadRows itemDownloadRowsResolved(SqlRunner* db, int64_t itemID, const Row& item) {
  if (auto stored = loadStoredDownloadRows(db, itemID)) return std::move(*stored);
  return legacyDownloadRowsFromItem(item);
}

DownloadRows itemDownloadRowsForEdit(SqlRunner* db, int64_t itemID, const Row* item) {
  if (itemID <= 0) return {};
  // Stands in for a missing item, since the resolver takes a reference; its legacy columns then
  // yield no rows.
  static const Row kNoItem;
  DownloadRows rows = itemDownloadRowsResolved(db, itemID, item ? *item : kNoItem);
  // One row with a file is enough to leave the list untouched. Legacy rows already include the
  // archive file, so only stored rows get past this point with an archive file to place.
  for (const DownloadRowInput& r : rows) {
    if (r.FileID > 0) return rows;
  }
  int64_t archive = item ? toInt64(column(*item, "archive_file_id")) : 0;
  if (archive <= 0) return rows;
  // The file joins the first row without one, keeping its mirror and label: archive file 7 with
  // rows A and B gives 7 with A, then B.
  for (DownloadRowInput& r : rows) {
    if (r.FileID == 0) {
      r.FileID = archive;
      return rows;
    }
  }
  rows.insert(rows.begin(), DownloadRowInput{archive, "", ""});
  return rows;
}

// The legacy columns hold one file and a list of mirrors, so only the first file is kept and
// labels are left out. Rows (7, A), (9, none) and (0, B) give archive file 7 and the mirrors A and
// B.
LegacyDownloadColumns syncLegacyDownloadColumnsFromRows(const DownloadRows& rows) {
  LegacyDownloadColumns out;
  std::vector<std::string> mirrors;
  for (const DownloadRowInput& r : rows) {
    if (out.archiveFileID == 0 && r.FileID > 0) out.archiveFileID = r.FileID;
    if (!r.MirrorURL.empty()) mirrors.push_back(r.MirrorURL);
  }
  out.downloadURL = JoinItemMirrorLines(mirrors);
  return out;
}

// The old rows are deleted first, so after a failed insert the caller must roll back or the item
// keeps only part of its rows.
Status replaceItemDownloadRowsTx(SqlRunner& tx, int64_t itemID, const DownloadRows& rows) {
  if (auto r = tx.DeletePrepared("DELETE FROM vt_item_download_rows WHERE item_id = ?", {itemID}); !r) {
    return std::unexpected(r.error());
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const DownloadRowInput& row = rows[i];
    // The position in the list becomes sort_order, which loadStoredDownloadRows sorts by. A
    // missing file or mirror is stored as NULL, a missing label as an empty string.
    auto r = tx.InsertPrepared(
        "INSERT INTO vt_item_download_rows (item_id, sort_order, file_id, mirror_url, button_label) VALUES (?,?,?,?,?)",
        {itemID, static_cast<int64_t>(i), row.FileID > 0 ? Value(row.FileID) : Value(),
         row.MirrorURL.empty() ? Value() : Value(row.MirrorURL), row.ButtonLabel});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

// Files are searched through the whole list before any mirror, so a ready file in row 1 beats a
// mirror in row 0. Without a database the file pass is skipped.
int downloadRowAutoPick(SqlRunner* db, int64_t itemID, const DownloadRows& rows) {
  for (size_t i = 0; i < rows.size() && db; ++i) {
    if (rows[i].FileID <= 0) continue;
    auto file = itemFileRow(db, "status", rows[i].FileID, itemID);
    if (file && fileReadyAsStored(column(*file, "status"))) return static_cast<int>(i);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!utf8::trimSpace(rows[i].MirrorURL).empty()) return static_cast<int>(i);
  }
  return -1;
}

PublicDownloadRowViews buildPublicDownloadRowViews(SqlRunner* db, int64_t itemID, const Row& item) {
  PublicDownloadRowViews out;
  DownloadRows rows = itemDownloadRowsResolved(db, itemID, item);
  for (size_t i = 0; i < rows.size(); ++i) {
    const DownloadRowInput& row = rows[i];
    std::string mirror(utf8::trimSpace(row.MirrorURL));
    bool ready = false;
    std::string fileLink;
    if (row.FileID > 0 && db) {
      auto file = itemFileRow(db, "object_key, status, size_bytes", row.FileID, itemID);
      if (file && fileReadyAsStored(column(*file, "status"))) {
        ready = true;
        out.anyReady = true;
        out.readyBytes += toInt64(column(*file, "size_bytes"));
        fileLink = downloadPathForItemRow(itemID, static_cast<int64_t>(i));
      }
    }
    // A mirror is also linked through the site's own download path, so its click passes the
    // download route's checks and is logged; that is why PrimaryExternal is false.
    std::string primary = ready ? fileLink : (!mirror.empty() ? downloadPathForItemRow(itemID, static_cast<int64_t>(i)) : "");
    bool hasPrimary = !primary.empty();
    // RowNum counts from 1 for display, while RowIndex counts from 0 and matches the "?row=" link.
    // HasMirror is false beside a ready file even when MirrorURL is filled.
    out.views.push_back(Map{
        {"RowNum", static_cast<int64_t>(i + 1)},
        {"RowIndex", static_cast<int64_t>(i)},
        {"MirrorURL", mirror},
        {"HasMirror", !mirror.empty() && !ready},
        {"HasFile", row.FileID > 0},
        {"FileReady", ready},
        {"FileDownloadHref", fileLink},
        {"PrimaryHref", std::move(primary)},
        {"PrimaryExternal", false},
        {"HasPrimary", hasPrimary},
        {"ZipPendingNoMirror", row.FileID > 0 && !ready && mirror.empty()},
        {"PrimaryButtonLabel", std::string(utf8::trimSpace(row.ButtonLabel))},
    });
  }
  return out;
}

std::string downloadPathForItem(int64_t itemID) {
  auto ref = EncodePublicItemRef(itemID);
  // When no reference can be made, the plain id keeps the link usable.
  if (ref && !ref->empty()) return "/item/" + *ref + "/download";
  return strf("/item/%lld/download", static_cast<long long>(itemID));
}

std::string downloadPathForItemRow(int64_t itemID, int64_t index) {
  return downloadPathForItem(itemID) + strf("?row=%lld", static_cast<long long>(index));
}

std::string formatByteSize(int64_t n) {
  if (n <= 0) return "-";
  if (n < 1024) return strf("%lld B", static_cast<long long>(n));
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n);
  int divisions = 0;
  // Sizes under 1024 have returned above, so at least one division happens and the unit index
  // below is never negative. 1536 is divided once and gives "1.5 KiB"; the limit of four keeps
  // larger sizes in TiB, so 1 PiB reads "1024.0 TiB".
  while (v >= 1024 && divisions < 4) {
    v /= 1024;
    ++divisions;
  }
  return strf("%.1f %s", v, kUnits[divisions - 1]);
}

}  // namespace vt

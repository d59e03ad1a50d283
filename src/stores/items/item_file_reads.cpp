/*
 * Reads stored-file rows by id, by kind and owner, by item, and joined to an item's download rows.
 * The queries build on kItemFileSelect and end in itemFileFromRow, so every path fills the same
 * ItemFile fields. Lookups of one file share oneFile and lists collect their rows in a vector.
 * Only the download rows go through kept values, and only when the runner offers them.
 */
#include "stores/items/item_file_reads.h"

#include <string>

#include "db/convert.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "stores/items/item_record.h"
#include "stores/sql_text.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Appends the condition to the shared select. A failed read stays an error, while an absent row
// becomes an empty optional, so callers can tell the two apart.
Result<std::optional<ItemFile>> oneFile(SqlRunner& db, std::string_view where, const SqlArgs& args) {
  auto row = db.GetRowPrepared(std::string(kItemFileSelect) + std::string(where), args);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return itemFileFromRow(**row);
}

}  // namespace

Result<std::optional<ItemFile>> itemFileByID(SqlRunner& db, int64_t fileID) {
  return oneFile(db, "WHERE id = ?", {fileID});
}

Result<std::vector<ItemFile>> itemFilesByIDs(SqlRunner& db, const std::vector<int64_t>& fileIDs) {
  std::vector<ItemFile> out;
  // An empty list would produce "IN ()", which MariaDB rejects as a syntax error.
  if (fileIDs.empty()) return out;
  // One placeholder per id, so the arguments must be the same list. An id given twice still yields
  // one row.
  auto rows = db.GetAllPrepared(std::string(kItemFileSelect) + "WHERE id IN (" + sqlPlaceholders(fileIDs) + ")",
                                SqlArgs(fileIDs.begin(), fileIDs.end()));
  if (!rows) return std::unexpected(rows.error());
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(itemFileFromRow(row));
  return out;
}

namespace {

// The LEFT JOIN keeps download rows that have no file, such as those with only a mirror URL. The
// row's file id gets an alias because f.* brings its own id column; item_id in the result is
// likewise the file's binding, not the row's item.
Result<std::vector<DownloadRowFile>> readDownloadRowsWithFiles(SqlRunner& db, int64_t itemID) {
  // The file columns come from a derived table, which MariaDB merges into the join.
  auto rows = db.GetAllPrepared(
      "SELECT r.file_id AS row_file_id, r.mirror_url, r.button_label, f.* FROM vt_item_download_rows r "
      "LEFT JOIN (" +
          std::string(kItemFileSelect) +
          ") f ON f.id = r.file_id WHERE r.item_id = ? "
          "ORDER BY r.sort_order ASC, r.id ASC",
      {itemID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<DownloadRowFile> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    DownloadRowFile entry{DownloadRow{toInt64(rowColumn(row, "row_file_id")), toString(rowColumn(row, "mirror_url")),
                                      toString(rowColumn(row, "button_label"))},
                          std::nullopt};
    // A null file id means the join found no file, so file stays empty even when row_file_id names
    // one.
    if (!rowColumn(row, "id").isNull()) entry.file = itemFileFromRow(row);
    out.push_back(std::move(entry));
  }
  return out;
}

// An item's download rows by its id, renewed when rows or files change.
struct KeptDownloadRows {
  explicit KeptDownloadRows(KeptValues& kept)
      : reads(kept.changes(), 4096, groupBit(ChangeGroup::ItemFiles), kept.offPathReads(KeptKind::DownloadRows)) {}
  KeptReads<std::vector<DownloadRowFile>> reads;
};

}  // namespace

Result<std::vector<DownloadRowFile>> itemDownloadRowsWithFiles(SqlRunner& db, int64_t itemID) {
  KeptDownloadRows* kept = keptOf<KeptDownloadRows>(db);
  if (!kept) return readDownloadRowsWithFiles(db, itemID);
  // The key is the item id alone, so the value read here must not depend on anything else, such as
  // the viewer.
  return kept->reads.getOrError(std::to_string(itemID),
                                [&db, itemID] { return readDownloadRowsWithFiles(db, itemID); });
}

Result<std::optional<ItemFile>> itemFileOfKind(SqlRunner& db, int64_t fileID, std::string_view kind) {
  return oneFile(db, "WHERE id = ? AND kind = ?", {fileID, kind});
}

Result<std::optional<ItemFile>> userFileOfKind(SqlRunner& db, int64_t fileID, int64_t userID, std::string_view kind) {
  return oneFile(db, "WHERE id = ? AND user_id = ? AND kind = ?", {fileID, userID, kind});
}

// The archive and cover are asked for by id because they may be bound to another item, as when a
// new version shares the files of the item it replaces.
Result<std::vector<ItemFile>> itemFileListing(SqlRunner& db, int64_t itemID, int64_t archiveFileID,
                                              int64_t coverFileID) {
  const std::string select(kItemFileSelect);
  // UNION drops equal rows: if archive 12 is also bound to the item, both halves find it but it is
  // listed once. The ORDER BY applies to the combined result.
  auto rows = db.GetAllPrepared(select + "WHERE item_id = ? UNION " + select + "WHERE id IN (?, ?) ORDER BY kind, id",
                                {itemID, archiveFileID, coverFileID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<ItemFile> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(itemFileFromRow(row));
  return out;
}

}  // namespace vt::stores

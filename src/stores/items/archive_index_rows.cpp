/*
 * Keeps the listing of an archive file and the state of its indexing. The entries are rows of
 * their own, written and deleted in batches, while the state lives in columns of the file's row
 * and moves between 'pending', 'indexing', 'ready' and 'failed' through the mark functions.
 * Replacing a listing takes a clear, an insert and a mark as indexed, and none of these opens a
 * transaction, so the caller supplies the one that holds them together. The query for archives
 * awaiting an index picks up whatever the marks have left in a state other than 'ready'.
 */
#include "stores/items/archive_index_rows.h"

#include <algorithm>

#include "db/convert.h"
#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Bounds the size of one statement: a full insert batch binds 100 rows of 8 values, 800 arguments.
constexpr std::size_t kEntriesPerStatement = 100;

}  // namespace

// Reads the ids first and then deletes exactly those rows. A file without entries runs no DELETE
// and succeeds.
Status clearArchiveEntries(SqlRunner& tx, int64_t fileID) {
  auto rows = tx.GetAllPrepared("SELECT id FROM vt_item_archive_entries WHERE file_id = ?", {fileID});
  if (!rows) return std::unexpected(rows.error());
  // With 250 ids the batches are 0 to 99, 100 to 199 and 200 to 249; min cuts the last one short.
  // The loop body runs only while ids remain, so the IN list is never empty.
  for (std::size_t start = 0; start < rows->size(); start += kEntriesPerStatement) {
    std::size_t end = std::min(rows->size(), start + kEntriesPerStatement);
    std::string sql = "DELETE FROM vt_item_archive_entries WHERE id IN (";
    SqlArgs ids;
    for (std::size_t i = start; i < end; ++i) {
      sql += i == start ? "?" : ", ?";
      ids.push_back(rowColumn((*rows)[i], "id"));
    }
    // A failure stops here with the earlier batches already deleted; only a rollback by the caller
    // brings them back.
    if (auto del = tx.DeletePrepared(sql + ")", ids); !del) return std::unexpected(del.error());
  }
  return {};
}

Result<std::vector<ArchiveEntry>> archiveEntries(SqlRunner& db, int64_t fileID) {
  // sort_order holds the position each entry had in the list given to insertArchiveEntries, so the
  // listing comes back in that order.
  auto rows = db.GetAllPrepared(
      "SELECT rel_path, is_dir, size_bytes, compressed_size FROM vt_item_archive_entries WHERE file_id = ? "
      "ORDER BY sort_order ASC",
      {fileID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<ArchiveEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back(ArchiveEntry{toString(rowColumn(row, "rel_path")), toInt64(rowColumn(row, "is_dir")) == 1,
                               toInt64(rowColumn(row, "size_bytes")), toInt64(rowColumn(row, "compressed_size"))});
  }
  return out;
}

// An empty list runs no statement and succeeds. As with the delete, a failing batch leaves the
// earlier ones to the caller's rollback.
Status insertArchiveEntries(SqlRunner& tx, int64_t fileID, int64_t itemID, const std::vector<ArchiveEntry>& entries,
                            int64_t createdAt) {
  // A default Value is bound as NULL, which marks entries whose file belongs to no item yet.
  const Value item = itemID > 0 ? Value(itemID) : Value();
  for (std::size_t start = 0; start < entries.size(); start += kEntriesPerStatement) {
    std::size_t end = std::min(entries.size(), start + kEntriesPerStatement);
    std::string sql =
        "INSERT INTO vt_item_archive_entries (file_id, item_id, rel_path, is_dir, size_bytes, compressed_size, "
        "sort_order, created_at) VALUES ";
    SqlArgs args;
    for (std::size_t i = start; i < end; ++i) {
      const ArchiveEntry& e = entries[i];
      sql += i == start ? "(?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?)";
      // The values follow the column list of the INSERT. The sort order is i, the position in the
      // whole list and not in the batch, so the second statement goes on at 100 instead of
      // starting again at 0.
      for (Value v : {Value(fileID), item, Value(e.relPath), Value(e.isDir ? 1 : 0), Value(e.sizeBytes),
                      Value(e.compressedSize), Value(static_cast<int64_t>(i)), Value(createdAt)}) {
        args.push_back(std::move(v));
      }
    }
    if (auto ins = tx.UpdatePrepared(sql, args); !ins) return std::unexpected(ins.error());
  }
  return {};
}

Result<int64_t> setArchiveEntriesItem(SqlRunner& db, int64_t fileID, int64_t itemID) {
  return db.UpdatePrepared("UPDATE vt_item_archive_entries SET item_id = ? WHERE file_id = ?",
                           {itemID > 0 ? Value(itemID) : Value(), fileID});
}

Result<std::optional<ArchiveIndexColumns>> archiveIndexColumns(SqlRunner& db, int64_t fileID) {
  auto row = db.GetRowPrepared("SELECT index_status, index_error FROM vt_item_files WHERE id = ?", {fileID});
  if (!row) return std::unexpected(row.error());
  // The outer result reports a failed query, the inner optional a file that does not exist.
  if (!*row) return std::nullopt;
  return ArchiveIndexColumns{toString(rowColumn(**row, "index_status")), toString(rowColumn(**row, "index_error"))};
}

Result<int64_t> markArchivePending(SqlRunner& db, int64_t fileID) {
  return db.UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'pending', index_error = NULL, index_source_etag = NULL, "
      "indexed_at = 0 WHERE id = ? AND kind = 'archive'",
      {fileID});
}

// The state is tested inside the UPDATE itself, so a file that another run has moved on since the
// caller read it stays untouched and the result is 0 rows.
Result<int64_t> markArchivePendingFrom(SqlRunner& db, int64_t fileID, std::string_view fromState) {
  return db.UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'pending', index_error = NULL, index_source_etag = NULL, "
      "indexed_at = 0 WHERE id = ? AND kind = 'archive' AND index_status = ?",
      {fileID, fromState});
}

// Clears an earlier error but keeps the source ETag and time of the last finished index.
Result<int64_t> markArchiveIndexing(SqlRunner& db, int64_t fileID) {
  return db.UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'indexing', index_error = NULL WHERE id = ? AND kind = 'archive'",
      {fileID});
}

// Stores the reason next to the state; the ETag and time of an earlier index stay as they are.
Result<int64_t> markArchiveFailed(SqlRunner& db, int64_t fileID, std::string_view error) {
  return db.UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'failed', index_error = ? WHERE id = ? AND kind = 'archive'",
      {error, fileID});
}

// State, ETag and time change in one statement, so no reader finds 'ready' beside the ETag of an
// earlier run.
Result<int64_t> markArchiveIndexed(SqlRunner& tx, int64_t fileID, std::string_view sourceEtag, int64_t indexedAt) {
  return tx.UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'ready', index_error = NULL, index_source_etag = ?, indexed_at = ? "
      "WHERE id = ?",
      {sourceEtag, indexedAt, fileID});
}

// Here status is the state of the file itself and index_status that of its index. Files in
// 'indexing' are included, so a run that was cut off is found again; the stored state goes along
// so that the caller can tell the cases apart.
Result<std::vector<ArchiveAwaitingIndex>> archivesAwaitingIndex(SqlRunner& db) {
  auto rows = db.GetAllPrepared(
      "SELECT id, index_status FROM vt_item_files WHERE kind = 'archive' AND status = 'ready' AND "
      "(index_status = '' OR index_status = 'pending' OR index_status = 'failed' OR index_status = 'indexing') "
      "ORDER BY id ASC");
  if (!rows) return std::unexpected(rows.error());
  std::vector<ArchiveAwaitingIndex> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back({toInt64(rowColumn(row, "id")), toString(rowColumn(row, "index_status"))});
  }
  return out;
}

}  // namespace vt::stores

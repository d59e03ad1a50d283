/*
 * Finds the archive file that stands for an item, reads its index state and puts it in line for
 * indexing. resolvePrimaryArchiveFileID yields the id that the other two functions take, and the
 * state lives in the file's vt_item_files row. Failed reads are not reported: they come back as 0
 * or as empty fields.
 */
#include "catalogue/archive_kick.h"

#include "catalogue/download_rows.h"
#include "catalogue/row_column.h"
#include "core/brand/text_util.h"
#include "core/db/convert.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

// A failed query and a missing row both count as not ready, so the caller moves on to its next
// candidate.
bool readyArchiveOfItem(SqlRunner* db, int64_t fileID, int64_t itemID) {
  if (fileID <= 0) return false;
  auto file = db->GetRowPrepared("SELECT status, kind, item_id FROM vt_item_files WHERE id = ?", {fileID});
  if (!file || !*file) return false;
  const Row& f = **file;
  return toInt64(column(f, "item_id")) == itemID && equalFoldAscii(toString(column(f, "kind")), "archive") &&
         fileReadyAsStored(column(f, "status"));
}

}  // namespace

ArchiveIndexMeta archiveIndexMeta(SqlRunner* db, int64_t fileID) {
  if (!db || fileID <= 0) return {};
  auto row = db->GetRowPrepared("SELECT index_status, index_error FROM vt_item_files WHERE id = ?", {fileID});
  if (!row || !*row) return {};
  return {lowerAscii(utf8::trimSpace(toString(column(**row, "index_status")))),
          std::string(utf8::trimSpace(toString(column(**row, "index_error"))))};
}

int64_t resolvePrimaryArchiveFileID(SqlRunner* db, int64_t itemID, const Row& item) {
  if (!db || itemID <= 0) return 0;
  // The order of the download rows decides which archive wins; the search stops at the first ready
  // one.
  for (const DownloadRowInput& row : itemDownloadRowsResolved(db, itemID, item)) {
    if (readyArchiveOfItem(db, row.FileID, itemID)) return row.FileID;
  }
  int64_t legacy = toInt64(column(item, "archive_file_id"));
  return readyArchiveOfItem(db, legacy, itemID) ? legacy : 0;
}

void requestArchiveIndex(SqlRunner* db, int64_t fileID, bool retryFailed) {
  if (!db || fileID < 1) return;
  std::string status = archiveIndexMeta(db, fileID).status;
  // A "failed" row with `retryFailed` false falls through untouched; with true it becomes
  // "pending" and its old error and etag are cleared in the same statement.
  if (status == "" || (retryFailed && status == "failed")) {
    // The state is re-checked in the statement so a run that started meanwhile is not reset.
    (void)db->UpdatePrepared(
        "UPDATE vt_item_files SET index_status = ?, index_error = NULL, index_source_etag = NULL, indexed_at = 0 "
        "WHERE id = ? AND kind = 'archive' AND index_status = ?",
        {"pending", fileID, status});
  }
}

}  // namespace vt

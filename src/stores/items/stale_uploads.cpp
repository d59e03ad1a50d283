/*
 * Finds abandoned uploads and deletes their rows one at a time. The caller lists a batch, then
 * passes each id back with the same cutoffs. Bucket and object key are returned with the listing
 * because they are lost once the row is deleted; the stored object itself is not touched here.
 */
#include "stores/items/stale_uploads.h"

#include "db/convert.h"
#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Takes pendingBefore first, then finishedBefore. With 900 and 500, a pending upload created at
// 800 is stale but a ready one from 800 is not; one created exactly at its cutoff stays. The OR is
// bracketed, so the text can follow another AND.
constexpr const char* kStaleCondition =
    "(item_id IS NULL OR item_id = 0) AND (article_id IS NULL OR article_id = 0) AND "
    "kind IN ('screenshot', 'video', 'archive') AND "
    "((status = 'pending' AND created_at < ?) OR (status IN ('ready', 'failed') AND created_at < ?))";

}  // namespace

Result<std::vector<StaleUpload>> staleUploads(SqlRunner& db, const StaleUploadCutoffs& cutoffs, int64_t limit) {
  auto rows = db.GetAllPrepared(std::string("SELECT id, bucket, object_key FROM vt_item_files WHERE ") +
                                    kStaleCondition + " ORDER BY id LIMIT " + std::to_string(limit),
                                {cutoffs.pendingBefore, cutoffs.finishedBefore});
  if (!rows) return std::unexpected(rows.error());
  std::vector<StaleUpload> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back(
        {toInt64(rowColumn(row, "id")), toString(rowColumn(row, "bucket")), toString(rowColumn(row, "object_key"))});
  }
  return out;
}

Result<bool> deleteStaleUpload(SqlRunner& db, int64_t fileID, const StaleUploadCutoffs& cutoffs) {
  auto deleted = db.DeletePrepared(std::string("DELETE FROM vt_item_files WHERE id = ? AND ") + kStaleCondition,
                                   {fileID, cutoffs.pendingBefore, cutoffs.finishedBefore});
  if (!deleted) return std::unexpected(deleted.error());
  // The row is gone already, or was bound or changed since the listing. Its archive entries must
  // then stay.
  if (*deleted == 0) return false;
  if (auto entries = db.DeletePrepared("DELETE FROM vt_item_archive_entries WHERE file_id = ?", {fileID}); !entries) {
    return std::unexpected(entries.error());
  }
  return true;
}

}  // namespace vt::stores

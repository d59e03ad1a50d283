/*
 * Finds, binds and frees the stored-file rows used by articles. Shared SQL fragments define what
 * counts as ready, as a host file and as an offered download, and the queries join them with
 * ownership conditions. A null article_id marks a row as free: inserting creates it free, binding
 * claims it for an article, and releasing makes it free again. The binding statement repeats the
 * ownership and readiness tests itself, so it does not depend on an earlier lookup still being
 * true.
 */
#include "stores/articles/article_files.h"

#include <unordered_set>

#include "db/convert.h"
#include "stores/sql_text.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// A stored ' Ready ' also matches: trimming gives 'Ready' and lowering gives 'ready'.
constexpr const char* kReady = "LOWER(TRIM(status)) = 'ready'";
constexpr const char* kHostKinds = "storage = 'drelmo' AND kind IN ('article_image', 'article_attachment')";
constexpr const char* kOfferedDownload = "kind = 'article_attachment' AND is_article_download = 1";
Result<std::vector<ItemFile>> files(SqlRunner& db, const std::string& where, const SqlArgs& args) {
  auto rows = db.GetAllPrepared(std::string(kItemFileSelect) + where, args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<ItemFile> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(itemFileFromRow(row));
  return out;
}

// Only the presence of an id matters, so one row is enough; a null value means nothing matched.
Result<bool> exists(SqlRunner& db, const std::string& where, const SqlArgs& args) {
  auto found = db.GetOnePrepared("SELECT id FROM vt_item_files " + where + " LIMIT 1", args);
  if (!found) return std::unexpected(found.error());
  return !found->isNull();
}

}  // namespace

Result<std::vector<ItemFile>> listArticleDownloads(SqlRunner& db, int64_t articleID) {
  return files(db, std::string("WHERE article_id = ? AND ") + kOfferedDownload + " AND " + kReady + " ORDER BY id ASC",
               {articleID});
}

Result<std::vector<ItemFile>> listArticleHostFiles(SqlRunner& db, const ArticleHostFileQuery& query, int64_t limit) {
  // userID belongs to the first question mark. The optional conditions below add their text and
  // their argument together, which keeps the two in step.
  std::string where = std::string("WHERE user_id = ? AND storage = 'drelmo' AND ") +
                      (query.downloadsOnly ? kOfferedDownload : "kind IN ('article_image', 'article_attachment')") +
                      " AND " + kReady;
  SqlArgs args{query.userID};
  // Free rows need IS NULL, because comparing a column with NULL by = is never true in SQL.
  if (query.articleID <= 0) {
    where += " AND article_id IS NULL";
  } else {
    where += " AND article_id = ?";
    args.emplace_back(query.articleID);
  }
  where += " ORDER BY id ASC";
  if (limit > 0) {
    where += " LIMIT ?";
    args.emplace_back(limit);
  }
  return files(db, where, args);
}

Result<std::vector<int64_t>> usableArticleHostFiles(SqlRunner& db, const std::vector<int64_t>& fileIDs, int64_t userID,
                                                    int64_t articleID, bool attachmentOnly) {
  std::vector<int64_t> usable;
  // An empty list would produce "IN ()", which MySQL rejects as a syntax error.
  if (fileIDs.empty()) return usable;
  // The ids fill the IN list first, then come the user and the article, in the order of the
  // placeholders.
  SqlArgs args(fileIDs.begin(), fileIDs.end());
  args.emplace_back(userID);
  args.emplace_back(articleID);
  auto rows = db.GetAllPrepared(std::string("SELECT id FROM vt_item_files WHERE id IN (") + sqlPlaceholders(fileIDs) +
                                    ") AND user_id = ? AND " + kHostKinds +
                                    (attachmentOnly ? " AND kind = 'article_attachment'" : "") + " AND " + kReady +
                                    " AND (article_id IS NULL OR article_id = ?)",
                                args);
  if (!rows) return std::unexpected(rows.error());
  // The query has no ORDER BY, so the caller's order is restored by walking fileIDs against a set.
  // With fileIDs {9, 4, 7, 4} and rows 4 and 9 found, the result is {9, 4, 4}: 7 drops out and the
  // repeated 4 stays.
  std::unordered_set<int64_t> found;
  for (const Row& row : *rows) found.insert(toInt64(row.at("id")));
  for (int64_t id : fileIDs) {
    if (found.contains(id)) usable.push_back(id);
  }
  return usable;
}

Result<bool> isReadyFileOfUser(SqlRunner& db, int64_t fileID, int64_t userID) {
  return exists(db, std::string("WHERE id = ? AND user_id = ? AND ") + kReady, {fileID, userID});
}

Result<std::optional<ItemFile>> findCoverFileOfUser(SqlRunner& db, int64_t fileID, int64_t userID) {
  // No status condition here, so a file that is not ready is returned too; callers that need a
  // ready one must check the status.
  auto found = files(db, "WHERE id = ? AND user_id = ? AND kind IN ('article_cover', 'screenshot')", {fileID, userID});
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return std::optional<ItemFile>();
  return found->front();
}

Result<int64_t> releaseArticleHostFiles(SqlRunner& db, int64_t articleID, int64_t userID) {
  // The download flag is cleared with the binding, so a freed file is not still marked as offered.
  // Readiness is not tested, so bound rows in other states are freed as well, while covers are
  // left alone by the kind condition.
  return db.UpdatePrepared(std::string("UPDATE vt_item_files SET article_id = NULL, is_article_download = 0 "
                                       "WHERE article_id = ? AND user_id = ? AND ") +
                               kHostKinds,
                           {articleID, userID});
}

Result<int64_t> bindArticleHostFile(SqlRunner& db, int64_t fileID, int64_t articleID, int64_t userID, bool download) {
  // articleID is bound twice, as the new value and as the allowed current owner. A file held by
  // article 8 does not match a call for article 5, so it is not taken over.
  return db.UpdatePrepared(std::string("UPDATE vt_item_files SET article_id = ?, is_article_download = ? "
                                       "WHERE id = ? AND user_id = ? AND ") +
                               kHostKinds + " AND " + kReady + " AND (article_id IS NULL OR article_id = ?)",
                           {articleID, download ? 1 : 0, fileID, userID, articleID});
}

Result<int64_t> insertHostFile(SqlRunner& db, int64_t userID, const std::string& kind, const ItemFile& file,
                               int64_t createdAt) {
  // createdAt fills both created_at and completed_at. The row can be bound later only if kind is
  // one of the two host kinds.
  return db.InsertPrepared(
      "INSERT INTO vt_item_files (item_id, article_id, user_id, kind, storage, bucket, object_key, "
      "original_filename, etag, size_bytes, content_type, status, created_at, completed_at) "
      "VALUES (NULL, NULL, ?, ?, 'drelmo', ?, ?, ?, ?, ?, ?, 'ready', ?, ?)",
      {userID, kind, file.bucket, file.objectKey, file.originalFilename, file.etag, file.sizeBytes, file.contentType,
       createdAt, createdAt});
}

}  // namespace vt::stores

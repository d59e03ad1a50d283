#pragma once
// The stored-file rows (vt_item_files) that belong to articles: images and attachments kept on
// the outside file host and bound to an article when it is saved, and the cover picked for it.
// Ready rows compare their status trimmed and in any case.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "stores/items/item_file.h"

namespace vt::stores {

// The ready attachments the article offers for download, by id.
[[nodiscard]] Result<std::vector<ItemFile>> listArticleDownloads(db::SqlRunner& db, int64_t articleID);

// The user's ready file-host images and attachments that are free (articleID 0 or less) or bound
// to the article, by id; at most limit rows (0: all). downloadsOnly keeps the offered attachments.
struct ArticleHostFileQuery {
  int64_t userID = 0;
  int64_t articleID = 0;
  bool downloadsOnly = false;
};
[[nodiscard]] Result<std::vector<ItemFile>> listArticleHostFiles(db::SqlRunner& db, const ArticleHostFileQuery& query,
                                                                 int64_t limit);

// Those of the ids that are the user's ready file-host images or attachments (only attachments
// when attachmentOnly), free or bound to the article; in one statement, in the order given.
[[nodiscard]] Result<std::vector<int64_t>> usableArticleHostFiles(db::SqlRunner& db,
                                                                  const std::vector<int64_t>& fileIDs, int64_t userID,
                                                                  int64_t articleID, bool attachmentOnly);
// The file is a ready file of the user, of any kind: a cover the editor may keep.
[[nodiscard]] Result<bool> isReadyFileOfUser(db::SqlRunner& db, int64_t fileID, int64_t userID);
// The user's cover or screenshot file, in any status.
[[nodiscard]] Result<std::optional<ItemFile>> findCoverFileOfUser(db::SqlRunner& db, int64_t fileID, int64_t userID);

// Frees every file-host image and attachment of the author's article; the rows changed.
[[nodiscard]] Result<int64_t> releaseArticleHostFiles(db::SqlRunner& db, int64_t articleID, int64_t userID);
// Binds the author's ready file-host file when it is free or already the article's, offered for
// download or not; the rows changed.
[[nodiscard]] Result<int64_t> bindArticleHostFile(db::SqlRunner& db, int64_t fileID, int64_t articleID, int64_t userID,
                                                  bool download);

// A ready, free file-host row of the uploader (kind, slug as bucket, link as object key, host id
// as etag) completed at createdAt; its id.
[[nodiscard]] Result<int64_t> insertHostFile(db::SqlRunner& db, int64_t userID, const std::string& kind,
                                             const ItemFile& file, int64_t createdAt);

}  // namespace vt::stores

#pragma once
// Writes of articles by their author, and the counters that only ever move by one.
#include <cstdint>

#include "db/sql_runner.h"
#include "stores/articles/article_record.h"

namespace vt::stores {

// The author's texts, cover and status as a new article created and changed at createdAt, with
// counters at 0; its id.
[[nodiscard]] Result<int64_t> insertArticle(db::SqlRunner& db, const ArticleRecord& article);
// The author's texts, cover and status over their article (id and userID of the record), the
// reject reason cleared; the rows changed.
[[nodiscard]] Result<int64_t> updateAuthorArticle(db::SqlRunner& db, const ArticleRecord& article, int64_t now);
// The author deletes their article while it is a draft or pending; the rows changed (0 when it
// is someone else's, missing or in any other status).
[[nodiscard]] Result<int64_t> deleteAuthorArticle(db::SqlRunner& db, int64_t articleID, int64_t userID, int64_t now);

enum class ArticleCounter { Views, Likes, Dislikes };
// One statement adds 1, or takes 1 away without going below 0; the rows changed.
[[nodiscard]] Result<int64_t> adjustArticleCounter(db::SqlRunner& db, int64_t articleID, ArticleCounter counter,
                                                   bool increment);

}  // namespace vt::stores

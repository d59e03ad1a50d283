#pragma once
// Reads of single comments on items and articles.
#include <cstdint>
#include <optional>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/comments/comment_record.h"

namespace vt::stores {

// The comment is visible, belongs to the item, and the item is published.
[[nodiscard]] Result<bool> visibleCommentOnPublishedItem(db::SqlRunner& db, int64_t itemID, int64_t commentID);

// The status of the article's comment; none when the article holds no such comment.
[[nodiscard]] Result<std::optional<CommentStatus>> readArticleCommentStatus(db::SqlRunner& db, int64_t articleID,
                                                                            int64_t commentID);

}  // namespace vt::stores

#pragma once
// The back office's hold on item and article comments: the moderation lists, status changes and
// deletion.
#include <cstdint>
#include <optional>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/comments/comment_record.h"
#include "stores/moderation_page.h"

namespace vt::stores {

// Rows: id, item_id, user_id, content, status, is_spam_flag, created_at, item_title, author_name.
[[nodiscard]] Result<ModerationPage> listItemCommentsForModeration(db::SqlRunner& db, std::optional<int64_t> status,
                                                                   int64_t limit, int64_t offset);
// Rows: id, article_id, user_id, content, status, created_at, article_title, author_name.
[[nodiscard]] Result<ModerationPage> listArticleCommentsForModeration(db::SqlRunner& db, std::optional<int64_t> status,
                                                                      int64_t limit, int64_t offset);
// Rows changed: 0 when the comment is missing or already so. Only item comments carry the spam
// flag; `spam` is ignored for article comments.
[[nodiscard]] Result<int64_t> moderateComment(db::SqlRunner& db, CommentTarget target, int64_t commentID,
                                              int64_t status, int64_t spam, int64_t now);
[[nodiscard]] Result<int64_t> hideItemComment(db::SqlRunner& db, int64_t commentID, int64_t now);
[[nodiscard]] Result<bool> commentExists(db::SqlRunner& db, CommentTarget target, int64_t commentID);
// The comment row only; its votes go first (deleteAllVotesOn).
[[nodiscard]] Result<int64_t> deleteComment(db::SqlRunner& db, CommentTarget target, int64_t commentID);

}  // namespace vt::stores

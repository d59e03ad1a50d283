#pragma once
// The back office's hold on item and article comments: the moderation lists, status changes and
// deletion.
#include <cstdint>
#include <optional>
#include <string>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/comments/comment_record.h"
#include "stores/moderation_page.h"

namespace vt::stores {

// A comment as the back office lists it, with the title of what it is on and its author's name
// (empty when gone); `on` is the item's or the article's id.
struct CommentForModeration {
  int64_t id = 0;
  int64_t on = 0;
  int64_t userID = 0;
  std::string content;
  int64_t status = 0;
  bool spamFlag = false;  // item comments only
  int64_t createdAt = 0;
  std::string title;
  std::string authorName;
};
[[nodiscard]] Result<ModerationPage<CommentForModeration>> listItemCommentsForModeration(db::SqlRunner& db,
                                                                                         std::optional<int64_t> status,
                                                                                         int64_t limit, int64_t offset);
[[nodiscard]] Result<ModerationPage<CommentForModeration>> listArticleCommentsForModeration(
    db::SqlRunner& db, std::optional<int64_t> status, int64_t limit, int64_t offset);
// Rows changed: 0 when the comment is missing or already so. Only item comments carry the spam
// flag; `spam` is ignored for article comments.
[[nodiscard]] Result<int64_t> moderateComment(db::SqlRunner& db, CommentTarget target, int64_t commentID,
                                              int64_t status, int64_t spam, int64_t now);
[[nodiscard]] Result<int64_t> hideItemComment(db::SqlRunner& db, int64_t commentID, int64_t now);
[[nodiscard]] Result<bool> commentExists(db::SqlRunner& db, CommentTarget target, int64_t commentID);
// The comment row only; its votes go first (deleteAllVotesOn).
[[nodiscard]] Result<int64_t> deleteComment(db::SqlRunner& db, CommentTarget target, int64_t commentID);

}  // namespace vt::stores

#pragma once
// Lists of comments as pages show them, with their authors' names.
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/comments/comment_record.h"
#include "stores/shared/day_counts.h"

namespace vt::stores {

struct ArticleCommentEntry {
  int64_t id = 0;
  std::string content;
  CommentStatus status = CommentStatus::Visible;
  int64_t createdAt = 0;
  int64_t likeCount = 0;
  int64_t dislikeCount = 0;
  int64_t behaviorScore = 0;
  std::string username;  // empty when the author is gone
  int64_t userID = 0;
};

// The article's visible comments and those of `viewerID` held for review, newest first.
[[nodiscard]] Result<std::vector<ArticleCommentEntry>> listArticlePageComments(db::SqlRunner& db, int64_t articleID,
                                                                               int64_t viewerID, int64_t limit);
// The article's comments of one status, newest first (the order of the page).
[[nodiscard]] Result<std::vector<ArticleCommentEntry>> listArticleCommentsOfStatus(db::SqlRunner& db, int64_t articleID,
                                                                                   CommentStatus status, int64_t limit);

struct ItemCommentEntry {
  int64_t id = 0;
  std::string content;
  int64_t createdAt = 0;
  int64_t behaviorScore = 0;
  std::string username;  // empty when the author is gone
};

// The item's visible comments (at most 30), the best scored first, then the newest.
[[nodiscard]] Result<std::vector<ItemCommentEntry>> readItemPageComments(db::SqlRunner& db, int64_t itemID);

struct UserCommentEntry {
  int64_t id = 0;
  std::string content;
  CommentStatus status = CommentStatus::Visible;
  int64_t createdAt = 0;
  std::string createdHuman;  // "YYYY-MM-DD HH:MM" in the server's zone
  int64_t itemID = 0;
  std::string itemTitle;  // empty when the item is gone
  int64_t itemStatus = 0;
};

// Item comments created in [from, to).
[[nodiscard]] Result<int64_t> countItemCommentsCreatedBetween(db::SqlRunner& db, int64_t from, int64_t to);

// Item comments per day created within [start, end].
[[nodiscard]] Result<std::vector<DayCount>> countItemCommentsPerDay(db::SqlRunner& db, int64_t start, int64_t end);

// A member's item comments, newest first.
[[nodiscard]] Result<int64_t> countUserItemComments(db::SqlRunner& db, int64_t userID);
[[nodiscard]] Result<std::vector<UserCommentEntry>> listUserItemComments(db::SqlRunner& db, int64_t userID,
                                                                         int64_t limit, int64_t offset);
[[nodiscard]] Result<bool> userOwnsItemComment(db::SqlRunner& db, int64_t userID, int64_t commentID);
// Rows removed: 0 when the comment is not the member's.
[[nodiscard]] Result<int64_t> deleteUserItemComment(db::SqlRunner& db, int64_t userID, int64_t commentID);

}  // namespace vt::stores

#include "stores/votes/viewer_marks.h"

#include <string>

#include "stores/shared/row_fields.h"
#include "stores/users/user_follows.h"

namespace vt::stores {

using namespace vt::db;

namespace {

enum Mark : int { kLike = 1, kDislike, kCommentLike, kCommentDislike, kFavorite, kFollowing };

}  // namespace

Result<ViewerMarks> readViewerMarks(SqlRunner& db, const ViewerMarksQuery& query) {
  std::vector<MarkRows> parts;
  if (auto votes = voteMarkRows(query.target, query.voter, {query.targetID}, kLike, kDislike)) {
    parts.push_back(std::move(*votes));
  }
  if (auto votes = voteMarkRows(query.commentTarget, query.voter, query.commentIDs, kCommentLike, kCommentDislike)) {
    parts.push_back(std::move(*votes));
  }
  if (!query.voter.guest() && query.favorite) {
    parts.push_back(favoriteMarkRows(*query.favorite, query.voter.userID, query.targetID, kFavorite));
  }
  if (!query.voter.guest() && query.authorID > 0) {
    parts.push_back(followMarkRows(query.voter.userID, query.authorID, kFollowing));
  }
  ViewerMarks marks;
  if (parts.empty()) return marks;
  std::string sql;
  SqlArgs args;
  for (const MarkRows& part : parts) {
    if (!sql.empty()) sql += " UNION ALL ";
    sql += part.sql;
    args.insert(args.end(), part.args.begin(), part.args.end());
  }
  auto rows = db.GetAllPrepared(sql, args);
  if (!rows) return std::unexpected(rows.error());
  for (const Row& row : *rows) {
    const int64_t target = intField(row, "target");
    switch (intField(row, "mark")) {
      case kLike:
        marks.votes.liked = true;
        break;
      case kDislike:
        marks.votes.disliked = true;
        break;
      case kCommentLike:
        marks.commentVotes[target].liked = true;
        break;
      case kCommentDislike:
        marks.commentVotes[target].disliked = true;
        break;
      case kFavorite:
        marks.favorite = true;
        break;
      case kFollowing:
        marks.followingAuthor = true;
        break;
    }
  }
  return marks;
}

}  // namespace vt::stores

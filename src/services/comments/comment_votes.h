#pragma once
// The votes members and guests cast on one comment, removed before the comment itself.
#include <cstdint>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt {

// Deletes the likes and dislikes of members and guests on the item comment; the first failure
// stops it.
Status DeleteItemCommentVotes(SqlRunner& db, int64_t commentID);
// The same for an article comment.
Status DeleteArticleCommentVotes(SqlRunner& db, int64_t commentID);

}  // namespace vt

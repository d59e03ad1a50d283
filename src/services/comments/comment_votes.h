#pragma once
// The votes members and guests cast on one item comment, removed before the comment itself.
#include <cstdint>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt {

// Deletes the comment's likes and dislikes of members and guests; the first failure stops it.
Status DeleteItemCommentVotes(SqlRunner& db, int64_t commentID);

}  // namespace vt
